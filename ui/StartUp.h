#pragma once

#include "ui/AgreementMarker.h"

#include <QString>

class QApplication;

// Before the application object: the forms were laid out for Mac OS X,
// which draws one pixel per point (72 dpi); at the 96 dpi of Linux their
// texts would not fit. Font sizes follow 72 dpi unless QT_FONT_DPI is set.
void UseMacFontResolution();

// The application-wide set-up before any window: interface font and image
// formats.
void PrepareApplication();

// The licence gate: passes at once when the marker says "Agree", otherwise
// shows the agreement. "I Agree" writes the marker and passes; "Disagree",
// Escape and the close control decline.
bool PassAgreementGate(const QString &markerPath);

// The program after the application object exists: bundle paths, the
// agreement gate, the main window and the event loop. Returns the exit
// status: 0 when the agreement is declined.
int RunTarnwick(QApplication &app, const QString &markerPath = kAgreementMarkerPath);
