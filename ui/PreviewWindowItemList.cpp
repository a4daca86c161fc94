#include "ui/QMboxPstPreviewWindow.h"

#include "browse/PreviewAttachmentFolder.h"
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "shell/UrlOpener.h"
#include "ui/DefaultApplication.h"
#include "ui/ItemListRows.h"
#include "ui/ItemPreviewFlow.h"
#include "ui/QTextBrowserWindow.h"
#include "ui/UiGlobals.h"

#include <QResizeEvent>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <type_traits>

namespace {

bool StoreScanned()
{
    return g_nPstType == 1 || g_nPstType == 2;
}

// The record list a column names: "0" main, "1" Lost&Found, else none.
std::optional<RecordList> RecordListOf(const QTreeWidgetItem *item, int column)
{
    switch (ColumnNumber(item, column)) {
    case 0:
        return RecordList::Main;
    case 1:
        return RecordList::LostAndFound;
    default:
        return std::nullopt;
    }
}

} // namespace

PreviewPaneViews QMboxPstPreviewWindow::previewPaneViews() const
{
    QTextBrowserWindow *pane = m_pPreviewPane;
    return {pane->frame,
            pane->m_pRightTextEdit,
            {pane->fromBrowser, pane->toBrowser, pane->subjBrowser, pane->dateBrowser, font()},
            pane->comBoxAttch};
}

void QMboxPstPreviewWindow::ShowindivisualMailItemsInfo(QTreeWidgetItem *item, int)
{
    if (!item || g_bThreadRunning || !StoreScanned())
        return;
    // The check part; the list follows whether or not it ran.
    HandleFolderClick(item);

    ClearPreviewAttachmentFolder();
    m_listPreviewAttachmentPaths.clear();
    m_pPreviewPane->frame->hide();
    m_pPreviewPane->m_pRightTextEdit->clear();
    m_pCenterTreeWidget->clear();
    m_listedFolder.reset();
    if (g_nPstType == 2)
        ShowFolderItems<Format2003>(item);
    else
        ShowFolderItems<Format2002>(item);
}

template <class F>
void QMboxPstPreviewWindow::ShowFolderItems(QTreeWidgetItem *folder)
{
    const std::optional<RecordList> list = RecordListOf(folder, 5);
    if (!list)
        return;
    const ListedFolder listed{ColumnNumber(folder, 1), ColumnNumber(folder, 2)};
    const FolderRecord<F> *record = FindRecord<F>(*list, listed.nodeId, listed.parentId);
    if (!record)
        return;
    AppendFolderRows(m_pCenterTreeWidget, *record, *list);
    m_listedFolder = listed;
}

void QMboxPstPreviewWindow::OnFolderSelectionChanged()
{
    QTreeWidgetItemIterator it(m_pLeftTreeWidget, QTreeWidgetItemIterator::Selected);
    if (*it)
        ShowindivisualMailItemsInfo(*it, 0);
}

template <class F, class Entry>
void QMboxPstPreviewWindow::AcceptScanRow(FolderRecord<F> *record, const Entry *entry)
{
    if (!record)
        return;
    // The announced entry and the count so far: the walk may have chained
    // more on this record already.
    const quint32 count = ++record->shownCount;
    if (QTreeWidgetItem *folder = record->treeItem)
        m_scanRows.countRow(m_pLeftTreeWidget, folder, record->countSuffixState,
                            std::is_same_v<Entry, MailListEntry<F>>, count);
    m_scanRows.appendRow(m_pCenterTreeWidget, NewScanRow(entry));
}

void QMboxPstPreviewWindow::OnAcceptDptrPointer(FolderRecord2003 *record, MailListEntry2003 *entry)
{
    AcceptScanRow(record, entry);
}

void QMboxPstPreviewWindow::OnAcceptCalData(FolderRecord2003 *record, AppointmentListEntry2003 *entry)
{
    AcceptScanRow(record, entry);
}

void QMboxPstPreviewWindow::OnAcceptContData(FolderRecord2003 *record, ContactListEntry2003 *entry)
{
    AcceptScanRow(record, entry);
}

void QMboxPstPreviewWindow::OnParentChangeClearRTree(bool changed)
{
    if (!changed)
        return;
    // The rows kept so far go first, as they came.
    m_scanRows.show(m_pCenterTreeWidget, m_pLeftTreeWidget);
    m_pCenterTreeWidget->clear();
}

void QMboxPstPreviewWindow::OnAcceptDptrPointer2(FolderRecord2002 *record, MailListEntry2002 *entry)
{
    AcceptScanRow(record, entry);
}

void QMboxPstPreviewWindow::OnAcceptCalData2(FolderRecord2002 *record, AppointmentListEntry2002 *entry)
{
    AcceptScanRow(record, entry);
}

void QMboxPstPreviewWindow::OnAcceptContData2(FolderRecord2002 *record, ContactListEntry2002 *entry)
{
    AcceptScanRow(record, entry);
}

void QMboxPstPreviewWindow::OnParentChangeClearRTree2(bool changed)
{
    OnParentChangeClearRTree(changed);
}

void QMboxPstPreviewWindow::OnRowBatchBegins()
{
    m_scanRows.begin(m_pLeftTreeWidget);
}

void QMboxPstPreviewWindow::OnRowBatchEnds()
{
    m_scanRows.end(m_pCenterTreeWidget, m_pLeftTreeWidget);
}

void QMboxPstPreviewWindow::OnMessageSubjectChanged()
{
    for (int i = 0; i < m_pCenterTreeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_pCenterTreeWidget->topLevelItem(i);
        if (row->isSelected()) {
            OnMessageSubjectClicked(row, 0);
            return;
        }
    }
}

void QMboxPstPreviewWindow::OnMessageSubjectClicked(QTreeWidgetItem *row, int)
{
    // The preview reads the worker's scan results and the PST file.
    if (g_bThreadRunning)
        return;
    ClearPreviewPane(previewPaneViews());
    m_listPreviewAttachmentPaths.clear();
    ClearPreviewAttachmentFolder();
    if (!row || !StoreScanned())
        return;
    if (g_nPstType == 2)
        ShowItemOfRow<Format2003>(row);
    else
        ShowItemOfRow<Format2002>(row);
}

template <class F>
void QMboxPstPreviewWindow::ShowItemOfRow(QTreeWidgetItem *row)
{
    // The folder whose rows the list shows, not the tree's current item: a
    // click on another folder's check box or a key in the tree moves that
    // without listing the folder.
    if (!m_listedFolder)
        return;
    const std::optional<RecordList> list = RecordListOf(row, ItemListColumn::RecordList);
    if (!list)
        return;
    const FolderRecord<F> *record = FindRecord<F>(*list, m_listedFolder->nodeId, m_listedFolder->parentId);
    if (!record)
        return;
    m_listPreviewAttachmentPaths = ShowRecordEntry<F>(previewPaneViews(), *m_pWorkerThread, *record,
                                                      ColumnNumber(row, ItemListColumn::ItemKind),
                                                      ColumnNumber(row, ItemListColumn::Node));
}

void QMboxPstPreviewWindow::OnIndexChange(int index)
{
    if (index <= 0)
        return;
    // The file the preview made for this entry; a name that was cut or
    // cleaned still names its own file.
    const QString path = m_listPreviewAttachmentPaths.value(index - 1);
    if (path.isEmpty())
        return;
    // No application for the type, or no desktop opener at all (it reports
    // failure when it cannot start one): either way nothing opens.
    if (!DefaultApplication::existsFor(path) || !UrlOpener::open(QUrl::fromLocalFile(path)))
        MessageBoxes::show({nullptr, QMessageBox::Information, QStringLiteral("Tarnwick"),
                            QStringLiteral("Unknown file format."), QMessageBox::Ok});
}

void QMboxPstPreviewWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_pPreviewPane)
        ReElideMailHeader(previewPaneViews().header);
}
