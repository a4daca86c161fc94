#pragma once

#include <QHash>
#include <QList>
#include <QObject>

class QTreeWidget;
class QTreeWidgetItem;

// The folder tree's items by node identifier, so that a new folder finds its
// parent's item without a walk over the whole tree (a walk per folder makes
// a deep or wide tree quadratic). Kept as a child of the tree. Items added
// through add() are indexed as they come; any other change of the tree's
// rows makes the index build itself again from the tree at its next use, so
// it never holds an item the tree has dropped.
class FolderItemIndex : public QObject {
    Q_OBJECT

public:
    static FolderItemIndex &of(QTreeWidget *tree);

    // Puts item, whose node identifier column is filled in, under parent
    // (at the top level when parent is null) and indexes it.
    void add(QTreeWidgetItem *parent, QTreeWidgetItem *item);

    // The first item in pre-order whose node identifier column holds nodeId;
    // null when none.
    QTreeWidgetItem *find(quint64 nodeId);

private:
    explicit FolderItemIndex(QTreeWidget *tree);
    void rebuild();

    QTreeWidget *m_tree;
    QHash<quint64, QList<QTreeWidgetItem *>> m_items;   // in the order they were indexed
    bool m_stale = true;
    bool m_adding = false;
};
