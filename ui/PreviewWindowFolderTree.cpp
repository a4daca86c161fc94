#include "ui/QMboxPstPreviewWindow.h"

#include "ui/UiGlobals.h"

void QMboxPstPreviewWindow::AddRootFolderItem2003(quint64, quint64, const QByteArray &, qint32) {}
void QMboxPstPreviewWindow::AddFolderItem2003(quint64, quint64, const QByteArray &, qint32) {}
void QMboxPstPreviewWindow::AddLostAndFoundItem2003() {}
void QMboxPstPreviewWindow::AddRootFolderItem2002(quint32, quint32, const QByteArray &, qint32) {}
void QMboxPstPreviewWindow::AddFolderItem2002(quint32, quint32, const QByteArray &, qint32) {}
void QMboxPstPreviewWindow::AddLostAndFoundItem2002() {}

void QMboxPstPreviewWindow::DecodePropertyText(const char *, qint64) {}
void QMboxPstPreviewWindow::DecodeFolderName(const char *) {}

bool QMboxPstPreviewWindow::HandleFolderClick(QTreeWidgetItem *)
{
    return false;
}

void QMboxPstPreviewWindow::HandleFolderCheck2003(QTreeWidgetItem *) {}
void QMboxPstPreviewWindow::HandleFolderCheck2002(QTreeWidgetItem *) {}
void QMboxPstPreviewWindow::SetAllFoldersChecked2003(quint8) {}
void QMboxPstPreviewWindow::SetAllFoldersChecked2002(quint8) {}
void QMboxPstPreviewWindow::PropagateCheckToChildren2003(QTreeWidgetItem *, quint8) {}
void QMboxPstPreviewWindow::PropagateCheckToChildren2002(QTreeWidgetItem *, quint8) {}
void QMboxPstPreviewWindow::UpdateParentCheckState2003(QTreeWidgetItem *) {}
void QMboxPstPreviewWindow::UpdateParentCheckState2002(QTreeWidgetItem *) {}
void QMboxPstPreviewWindow::RefreshCheckMirror2003() {}
void QMboxPstPreviewWindow::RefreshCheckMirror2002() {}

int QMboxPstPreviewWindow::GetRootFolderCheckState()
{
    return 0;
}
