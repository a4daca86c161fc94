#include "ui/QMboxPstPreviewWindow.h"

#include "ui/UiGlobals.h"

void QMboxPstPreviewWindow::OpenAboutProduct() {}
void QMboxPstPreviewWindow::OnCheckUpdate() {}
void QMboxPstPreviewWindow::NoUpdateAvailable() {}

// Called by the constructor; writes the first-run record when the version
// preferences do not exist yet.
void QMboxPstPreviewWindow::InitVersionRecord() {}
