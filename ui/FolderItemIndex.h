#pragma once

#include <QHash>
#include <QList>
#include <QObject>

#include <utility>

class QModelIndex;
class QTreeWidget;
class QTreeWidgetItem;

// The folder tree's items by node identifier, so that a new folder finds its
// parent's item without a walk over the whole tree (a walk per folder makes
// a deep or wide tree quadratic). Kept as a child of the tree. Items added
// through add() are indexed as they come; any other change of the tree's
// rows makes the index build itself again from the tree at its next use, so
// it never holds an item the tree has dropped.
//
// It also puts the folders into the tree, open, as the whole tree is shown.
// A tree view lays out all its rows again when a row joins an open item,
// and in a deep chain that layout costs the square of the depth: a folder's
// first children join while the folder is closed (opening it lays out those
// alone). While held, as during a batch of a scan's reports, a folder whose
// parent is in the tree waits, and one whose parent waits goes below it at
// once, out of the view's sight: join() then adds the waiting ones, each
// parent's in one step, so that a batch of thousands of folders costs the
// view a layout or two instead of one per folder.
class FolderItemIndex : public QObject {
    Q_OBJECT

public:
    static FolderItemIndex &of(QTreeWidget *tree);
    ~FolderItemIndex() override;

    // Puts item, whose node identifier column is filled in, under parent
    // (at the top level when parent is null), open, and indexes it.
    void add(QTreeWidgetItem *parent, QTreeWidgetItem *item);

    // The first item in pre-order whose node identifier column holds nodeId;
    // null when none. Waiting folders count as in the tree.
    QTreeWidgetItem *find(quint64 nodeId);

    // Folders wait for join() from now on, or, set false, join at once
    // again (those waiting join now).
    void hold(bool holding);
    // Adds the waiting folders to the tree.
    void join();

private:
    explicit FolderItemIndex(QTreeWidget *tree);
    void rebuild();
    // Puts items under parent, which is in the tree, all open.
    void joinTree(QTreeWidgetItem *parent, const QList<QTreeWidgetItem *> &items);
    void dropWaiting();
    void dropWaitingBelow(const QModelIndex &parent, int first, int last);

    QTreeWidget *m_tree;
    QHash<quint64, QList<QTreeWidgetItem *>> m_items;   // in the order they were indexed
    bool m_stale = true;
    bool m_adding = false;
    bool m_holding = false;
    // Folders waiting to join their parents, which are in the tree; each
    // owns the folders added below it meanwhile.
    QList<std::pair<QTreeWidgetItem *, QTreeWidgetItem *>> m_waiting;
};
