#pragma once

#include <QString>

class QDialog;
class QKeyEvent;
class QTextEdit;

// What the two offer dialogs (QShowUpdate, QMajorUpdate) share.
namespace UpdateOffer {

// The first line of the checked version file, not trimmed; empty when the
// file is missing, unreadable or empty.
QString ReadVersionLine();

// Appends "New version details:" and the offered version to the text edit.
void ShowVersionDetails(QTextEdit *textEdit, const QString &versionLine);

// Escape is ignored, so it never closes the dialog; every other key is taken.
void HandleKey(QKeyEvent *event);

// Update or Install: opens the download dialog (child of the offer, which
// starts the download) and closes the offer.
void StartDownload(QDialog *offer);

// Cancel: removes the version file and closes the offer.
void Cancel(QDialog *offer);

} // namespace UpdateOffer
