#pragma once

#include "engine/FolderTreeBuilder.h"

#include <QByteArray>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The items of the folder tree and the folder records behind them. Items
// and records are linked by text in hidden columns: the item's node and
// parent identifiers in decimal, whether it stands for Lost&Found, and the
// check state as it stood after the last check handling.
namespace FolderTreeColumn {
constexpr int Name = 0;
constexpr int NodeId = 1;
constexpr int ParentId = 2;
constexpr int Kind = 3;
constexpr int LostAndFound = 5;
constexpr int CheckMirror = 7;
constexpr int Count = 9;
} // namespace FolderTreeColumn

// The parent identifier of the folders whose names give them a mail icon of
// their own (the top of the store's mail folders).
constexpr quint64 kSpecialFoldersParentId = 0x8022;

// The icon resource of a folder placed under its parent; empty for none.
QString FolderIconPath(qint32 kind, quint64 parentId, const QString &decodedName);

// The first item in pre-order (top-level items in order, each followed by
// its descendants) whose node identifier column holds nodeId; null when none.
QTreeWidgetItem *FindFolderItem(QTreeWidget *tree, quint64 nodeId);

// The builders of one store format, run on the window's thread with the
// walk's folder reports, in walk order: each makes the report's tree item
// and links it to the record the walk made. A builder owns nothing: the
// items belong to the tree, the records to their lists.
template <class F>
struct FolderTreeItems {
    using Report = FolderReport<F>;

    // The root item, named after g_strSelectedPstPath.
    static void AddRoot(QTreeWidget *tree, const Report &report);

    // The item of one reported folder, where the report places it (none for
    // a folder placed nowhere: its record then has no item either).
    static void AddFolder(QTreeWidget *tree, const Report &report);

    // The one Lost&Found item under the root item, with the count of its
    // record; none without a record.
    static void AddLostAndFound(QTreeWidget *tree, const Report &report);
};

extern template struct FolderTreeItems<Format2002>;
extern template struct FolderTreeItems<Format2003>;
