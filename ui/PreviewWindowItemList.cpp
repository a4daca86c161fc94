#include "ui/QMboxPstPreviewWindow.h"

#include "ui/UiGlobals.h"

#include <QResizeEvent>

void QMboxPstPreviewWindow::ShowindivisualMailItemsInfo(QTreeWidgetItem *item, int)
{
    if (!HandleFolderClick(item))
        return;
}

void QMboxPstPreviewWindow::OnFolderSelectionChanged() {}

void QMboxPstPreviewWindow::OnAcceptDptrPointer(FolderRecord2003 *, MailListEntry2003 *) {}
void QMboxPstPreviewWindow::OnAcceptCalData(FolderRecord2003 *, AppointmentListEntry2003 *) {}
void QMboxPstPreviewWindow::OnAcceptContData(FolderRecord2003 *, ContactListEntry2003 *) {}
void QMboxPstPreviewWindow::OnParentChangeClearRTree(bool) {}
void QMboxPstPreviewWindow::OnAcceptDptrPointer2(FolderRecord2002 *, MailListEntry2002 *) {}
void QMboxPstPreviewWindow::OnAcceptCalData2(FolderRecord2002 *, AppointmentListEntry2002 *) {}
void QMboxPstPreviewWindow::OnAcceptContData2(FolderRecord2002 *, ContactListEntry2002 *) {}
void QMboxPstPreviewWindow::OnParentChangeClearRTree2(bool) {}

void QMboxPstPreviewWindow::OnMessageSubjectChanged() {}
void QMboxPstPreviewWindow::OnMessageSubjectClicked(QTreeWidgetItem *, int) {}
void QMboxPstPreviewWindow::OnIndexChange(int) {}

void QMboxPstPreviewWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
}
