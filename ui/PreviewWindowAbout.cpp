#include "ui/QMboxPstPreviewWindow.h"

#include "about/AboutDlg.h"
#include "about/QCheckUpdate.h"
#include "about/VersionRecord.h"
#include "ui/UiGlobals.h"

void QMboxPstPreviewWindow::OpenAboutProduct()
{
    AboutDlg::Open(this);
}

void QMboxPstPreviewWindow::OnCheckUpdate()
{
    if (QCheckUpdate *check = QCheckUpdate::StartCheck(this))
        connect(check, &QCheckUpdate::NoUpdates, this, &QMboxPstPreviewWindow::NoUpdateAvailable);
}

void QMboxPstPreviewWindow::NoUpdateAvailable()
{
    QCheckUpdate::ShowNoUpdateMessage(this);
}

// Called by the constructor; writes the first-run record when the version
// preferences do not exist yet.
void QMboxPstPreviewWindow::InitVersionRecord()
{
    ::InitVersionRecord();
}
