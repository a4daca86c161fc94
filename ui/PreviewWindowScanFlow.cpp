#include "ui/QMboxPstPreviewWindow.h"

#include "ui/UiGlobals.h"

void QMboxPstPreviewWindow::OnStartScanning() {}
void QMboxPstPreviewWindow::OnSavingFiles() {}
void QMboxPstPreviewWindow::OnFinishScaning() {}
void QMboxPstPreviewWindow::OnDisableToSave() {}
void QMboxPstPreviewWindow::OnEnableToOpenFind() {}

void QMboxPstPreviewWindow::ShowScanningProgBar() {}
void QMboxPstPreviewWindow::SetInitialSettingsForPrgBarPB2(int, QString) {}
void QMboxPstPreviewWindow::SetInitialSettingsForPrgBarPB22002(int, QString) {}
void QMboxPstPreviewWindow::SetProgressValueForMailPB2(QString) {}
void QMboxPstPreviewWindow::SetProgressValueForMailPB22002(QString) {}
void QMboxPstPreviewWindow::SetInitialSettingsForPrgBar(int) {}
void QMboxPstPreviewWindow::SetInitialSettingsForPrgBar2002(int) {}
void QMboxPstPreviewWindow::SettingsForPrgBarToSave(uint, QString) {}
void QMboxPstPreviewWindow::SettingsForPrgBarToSave2002(uint, QString) {}
void QMboxPstPreviewWindow::SetCurrentValueForSave() {}
void QMboxPstPreviewWindow::SetCurrentValueForSave2002() {}
void QMboxPstPreviewWindow::SetProgressValueForMail() {}
void QMboxPstPreviewWindow::SetProgressValueForMail2002() {}
