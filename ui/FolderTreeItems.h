#pragma once

#include "store/PstFormat.h"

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

// The kind a folder's icon and record go by: mail for the kinds that have
// no icon of their own (0 and above 12).
qint32 IconKind(qint32 kind);

// The icon resource of a folder placed under its parent; empty for none.
QString FolderIconPath(qint32 kind, quint64 parentId, const QString &decodedName);

// The first item in pre-order (top-level items in order, each followed by
// its descendants) whose node identifier column holds nodeId; null when none.
QTreeWidgetItem *FindFolderItem(QTreeWidget *tree, quint64 nodeId);

// The builders of one store format, run on the window's thread while the
// walk waits. A builder owns nothing: the items belong to the tree, the
// records to their lists.
template <class F>
struct FolderTreeItems {
    using Id = typename F::Id;

    // The root item, named after g_strSelectedPstPath, and the root record.
    static void AddRoot(QTreeWidget *tree, Id parentId, Id nodeId, qint32 kind);

    // The item and record of one reported folder; nothing for a folder that
    // has its record already. name is as the walk's folder list holds it.
    static void AddFolder(QTreeWidget *tree, Id parentId, Id nodeId, const QByteArray &name, qint32 kind);

    // The one Lost&Found item under the root item, when the walk met items
    // that belong to no known folder.
    static void AddLostAndFound(QTreeWidget *tree);
};

extern template struct FolderTreeItems<Format2002>;
extern template struct FolderTreeItems<Format2003>;
