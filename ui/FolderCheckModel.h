#pragma once

#include "store/PstFormat.h"

class QTreeWidget;
class QTreeWidgetItem;

// The check boxes of the folder tree kept in step with the check states of
// the folder records, which the save reads. Each folder's state is held
// three times: the box, the record, and the mirror column, which holds the
// box as it stood after the last check handling so that a click on a name
// can be told from a click on a box. States are FolderCheckState numbers:
// 1 checked, 2 partially checked, 3 unchecked.
//
// Run on the window's thread while no pass runs.

// Whether a click on the item found its box changed since the last check
// handling (a partially checked box never counts).
bool ClickToggledCheckBox(const QTreeWidgetItem *item);

template <class F>
struct FolderCheckModel {
    using Id = typename F::Id;

    // The check handling of one toggled box: the folder's record, all its
    // descendants and its ancestors follow; the root item checks or
    // unchecks everything.
    static void HandleFolderCheck(QTreeWidget *tree, QTreeWidgetItem *item);

    // 1 checks every folder and its record, any other state unchecks them.
    static void SetAllFoldersChecked(QTreeWidget *tree, int state);

    // Gives every descendant of the item's folder the state (1 or 3), by
    // the parent identifiers the records hold; loops in them end the walk.
    static void PropagateCheckToChildren(QTreeWidget *tree, QTreeWidgetItem *item, int state);

    // Recomputes the item's ancestors from their children, up to the root.
    static void UpdateParentCheckState(QTreeWidget *tree, QTreeWidgetItem *item);

    // Writes every item's box into its mirror, and the Lost&Found item's box
    // into the Lost&Found record.
    static void RefreshCheckMirror(QTreeWidget *tree);
};

// The state of the root record of the scanned format, for the save start:
// 1 (sets g_bSaveCheckedOnly to 0), 2 (sets it to 1), else the state as it
// is (3, or 0 when nothing set it or there is no root record).
int GetRootFolderCheckState();

extern template struct FolderCheckModel<Format2002>;
extern template struct FolderCheckModel<Format2003>;
