#pragma once

#include "ui/AgreementMarker.h"

#include <QString>

class QApplication;

// g_strResourcesPath and g_strLinkPlistPath from the executable's folder:
// one level up, then into "Resources" (a step whose folder is missing is
// skipped).
void SetBundlePaths(const QString &executableFolder);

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
