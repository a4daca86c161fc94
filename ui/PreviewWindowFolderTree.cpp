/*
 * Window members that forward folder-tree work to the format-generic builders and check model,
 * always on m_pLeftTreeWidget. The method suffix picks Format2002 or Format2003. HandleFolderClick
 * is the entry for a click in the tree: it ignores the click while the worker runs or when
 * g_nPstType is neither 1 nor 2. Otherwise it routes a toggled check box to the check handler of
 * the current format (1 for 2002, 2 for 2003). The scan flow calls SetAllFoldersChecked and
 * RefreshCheckMirror together after a save.
 */
#include "ui/QMboxPstPreviewWindow.h"

#include "engine/RunState.h"
#include "ui/DisplayText.h"
#include "ui/FolderCheckModel.h"
#include "ui/FolderTreeItems.h"
#include "ui/UiGlobals.h"

// The window's folder tree: the builders and the check model are written
// once over the format (ui/FolderTreeItems.h, ui/FolderCheckModel.h); these
// members give them the window's tree.

void QMboxPstPreviewWindow::AddRootFolderItem2003(const FolderReport2003 &report)
{
    FolderTreeItems<Format2003>::AddRoot(m_pLeftTreeWidget, report);
}

void QMboxPstPreviewWindow::AddFolderItem2003(const FolderReport2003 &report)
{
    FolderTreeItems<Format2003>::AddFolder(m_pLeftTreeWidget, report);
}

void QMboxPstPreviewWindow::AddLostAndFoundItem2003(const FolderReport2003 &report)
{
    FolderTreeItems<Format2003>::AddLostAndFound(m_pLeftTreeWidget, report);
}

void QMboxPstPreviewWindow::AddRootFolderItem2002(const FolderReport2002 &report)
{
    FolderTreeItems<Format2002>::AddRoot(m_pLeftTreeWidget, report);
}

void QMboxPstPreviewWindow::AddFolderItem2002(const FolderReport2002 &report)
{
    FolderTreeItems<Format2002>::AddFolder(m_pLeftTreeWidget, report);
}

void QMboxPstPreviewWindow::AddLostAndFoundItem2002(const FolderReport2002 &report)
{
    FolderTreeItems<Format2002>::AddLostAndFound(m_pLeftTreeWidget, report);
}

void QMboxPstPreviewWindow::DecodePropertyText(const char *text, qint64 length)
{
    // A Unicode store's texts are UTF-16LE; the other encodings go through
    // the free function with what the record says.
    ::DecodePropertyText(text, length, TextEncoding::utf16Le());
}

void QMboxPstPreviewWindow::DecodeFolderName(const char *name)
{
    ::DecodeFolderName(name);
}

bool QMboxPstPreviewWindow::HandleFolderClick(QTreeWidgetItem *item)
{
    // false means the click was refused; ShowindivisualMailItemsInfo calls this but goes on to
    // list the folder whatever it returns.
    if (g_bThreadRunning || (g_nPstType != 1 && g_nPstType != 2) || !item)
        return false;
    // When ClickToggledCheckBox reports false, the click still counts as taken and returns true,
    // with check states left as they are.
    if (ClickToggledCheckBox(item)) {
        // The guard above leaves only 1 or 2 here, so the else branch is always the 2003 format.
        if (g_nPstType == 1)
            HandleFolderCheck2002(item);
        else
            HandleFolderCheck2003(item);
    }
    return true;
}

void QMboxPstPreviewWindow::HandleFolderCheck2003(QTreeWidgetItem *item)
{
    FolderCheckModel<Format2003>::HandleFolderCheck(m_pLeftTreeWidget, item);
}

void QMboxPstPreviewWindow::HandleFolderCheck2002(QTreeWidgetItem *item)
{
    FolderCheckModel<Format2002>::HandleFolderCheck(m_pLeftTreeWidget, item);
}

// state is handed on unchanged; OnFinishScaning passes 3 after a completed save and then refreshes
// the mirror.
void QMboxPstPreviewWindow::SetAllFoldersChecked2003(quint8 state)
{
    FolderCheckModel<Format2003>::SetAllFoldersChecked(m_pLeftTreeWidget, state);
}

void QMboxPstPreviewWindow::SetAllFoldersChecked2002(quint8 state)
{
    FolderCheckModel<Format2002>::SetAllFoldersChecked(m_pLeftTreeWidget, state);
}

void QMboxPstPreviewWindow::PropagateCheckToChildren2003(QTreeWidgetItem *item, quint8 state)
{
    FolderCheckModel<Format2003>::PropagateCheckToChildren(m_pLeftTreeWidget, item, state);
}

void QMboxPstPreviewWindow::PropagateCheckToChildren2002(QTreeWidgetItem *item, quint8 state)
{
    FolderCheckModel<Format2002>::PropagateCheckToChildren(m_pLeftTreeWidget, item, state);
}

void QMboxPstPreviewWindow::UpdateParentCheckState2003(QTreeWidgetItem *item)
{
    FolderCheckModel<Format2003>::UpdateParentCheckState(m_pLeftTreeWidget, item);
}

void QMboxPstPreviewWindow::UpdateParentCheckState2002(QTreeWidgetItem *item)
{
    FolderCheckModel<Format2002>::UpdateParentCheckState(m_pLeftTreeWidget, item);
}

// Called by OnFinishScaning right after SetAllFoldersChecked2003, so the mirror follows the bulk
// change.
void QMboxPstPreviewWindow::RefreshCheckMirror2003()
{
    FolderCheckModel<Format2003>::RefreshCheckMirror(m_pLeftTreeWidget);
}

void QMboxPstPreviewWindow::RefreshCheckMirror2002()
{
    FolderCheckModel<Format2002>::RefreshCheckMirror(m_pLeftTreeWidget);
}

// OnSavingFiles reads 1 or 2 as some folder selected and refuses the save for any other value.
int QMboxPstPreviewWindow::GetRootFolderCheckState()
{
    return ::GetRootFolderCheckState();
}
