/*
 * Indexes the folder tree's items by node identifier and adds folders to the tree, optionally
 * holding them back. The index lives as a direct child of the tree, found or made by of(). It
 * listens to the tree's model, so any row change it did not make itself marks it stale, and find()
 * rebuilds it before its next answer. While held, add() queues parent and item pairs in m_waiting.
 * That list owns the queued items until join() adds them, a removal of their parent or a model
 * reset deletes them, or the index is destroyed.
 */
#include "ui/FolderItemIndex.h"

#include "ui/FolderTreeItems.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

quint64 NodeIdOf(const QTreeWidgetItem *item)
{
    // Text that is not a number reads 0, so such items are indexed under 0; find checks the text
    // again.
    return item->text(FolderTreeColumn::NodeId).toULongLong();
}

// The node identifier column as FindFolderItem compares it: the decimal text.
bool HoldsNodeId(const QTreeWidgetItem *item, quint64 nodeId)
{
    // Example: an item whose column holds "007" is indexed under 7 but does not hold 7, as
    // QString::number(7) is "7".
    return item->text(FolderTreeColumn::NodeId) == QString::number(nodeId);
}

// Opens item and every item below it, in pre-order.
void ExpandAll(QTreeWidgetItem *item)
{
    // An explicit list instead of recursion keeps a deep chain off the call stack; children go in
    // reversed, so the first child comes out first.
    QList<QTreeWidgetItem *> open{item};
    while (!open.isEmpty()) {
        QTreeWidgetItem *next = open.takeLast();
        next->setExpanded(true);
        for (int i = next->childCount() - 1; i >= 0; --i)
            open.append(next->child(i));
    }
}

} // namespace

FolderItemIndex::FolderItemIndex(QTreeWidget *tree) : QObject(tree), m_tree(tree)
{
    QAbstractItemModel *model = tree->model();
    const auto inserted = [this] {
        // m_adding marks insertions add() makes itself, which it indexes at once, so they need no
        // rebuild.
        if (!m_adding)
            m_stale = true;
    };
    const auto dropped = [this] {
        // The map is cleared at once, so it holds no pointer to an item about to go.
        m_stale = true;
        m_items.clear();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, inserted);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, dropped](const QModelIndex &parent, int first, int last) {
                dropped();
                // Runs before the rows go, while their items can still be looked up.
                dropWaitingBelow(parent, first, last);
            });
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, dropped);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this, dropped] {
        dropped();
        // A reset takes every parent, so every waiting folder is deleted.
        dropWaiting();
    });
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, dropped);
    // A node identifier written into an item already in the tree.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // The key of an item may have changed, so the index builds itself again.
                if (topLeft.column() <= FolderTreeColumn::NodeId && bottomRight.column() >= FolderTreeColumn::NodeId)
                    m_stale = true;
            });
}

FolderItemIndex::~FolderItemIndex()
{
    // Waiting items are not in the tree, so the tree would not delete them.
    dropWaiting();
}

FolderItemIndex &FolderItemIndex::of(QTreeWidget *tree)
{
    // An empty name matches any object name, so any direct FolderItemIndex child of the tree is
    // returned.
    if (auto *index = tree->findChild<FolderItemIndex *>(QString(), Qt::FindDirectChildrenOnly))
        return *index;
    // The tree, as its QObject parent, owns it.
    return *new FolderItemIndex(tree);
}

void FolderItemIndex::add(QTreeWidgetItem *parent, QTreeWidgetItem *item)
{
    if (!parent) {
        // Top-level folders join at once even while held.
        m_adding = true;
        m_tree->addTopLevelItem(item);
        m_adding = false;
        item->setExpanded(true);
    } else if (parent->treeWidget() != m_tree) {
        // Its parent waits to join: no view sees this.
        parent->addChild(item);
    } else if (m_holding) {
        // The parent is in the tree, so the item waits.
        m_waiting.append(std::pair(parent, item));
    } else {
        joinTree(parent, {item});
    }
    // Items below a waiting parent are indexed too, so find counts them; when stale, rebuild joins
    // them first and then indexes the whole tree.
    if (!m_stale)
        m_items[NodeIdOf(item)].append(item);
}

void FolderItemIndex::joinTree(QTreeWidgetItem *parent, const QList<QTreeWidgetItem *> &items)
{
    // An open parent with no children is closed while they join and reopened afterwards, so only
    // the new rows are laid out.
    const bool firstChildren = parent->childCount() == 0 && parent->isExpanded();
    if (firstChildren)
        parent->setExpanded(false);
    m_adding = true;
    parent->addChildren(items);
    m_adding = false;
    for (QTreeWidgetItem *item : items)
        ExpandAll(item);
    if (firstChildren)
        parent->setExpanded(true);
}

void FolderItemIndex::hold(bool holding)
{
    if (!holding)
        join();
    m_holding = holding;
}

void FolderItemIndex::join()
{
    // Each parent's in the order they came, one step per run of them.
    const auto waiting = std::exchange(m_waiting, {});
    // Example: waiting (P,a), (P,b), (Q,c), (P,d) gives three joinTree calls: P with a and b, Q
    // with c, then P with d.
    for (qsizetype i = 0; i < waiting.size();) {
        QTreeWidgetItem *parent = waiting[i].first;
        QList<QTreeWidgetItem *> items;
        for (; i < waiting.size() && waiting[i].first == parent; ++i)
            items.append(waiting[i].second);
        joinTree(parent, items);
    }
}

void FolderItemIndex::dropWaiting()
{
    for (const auto &[parent, item] : std::exchange(m_waiting, {}))
        delete item;
}

// The folders waiting to join an item that leaves the tree go with it.
void FolderItemIndex::dropWaitingBelow(const QModelIndex &parent, int first, int last)
{
    if (m_waiting.isEmpty())
        return;
    // An invalid parent index means top-level rows, under the invisible root.
    QTreeWidgetItem *above = parent.isValid() ? m_tree->itemFromIndex(parent) : m_tree->invisibleRootItem();
    QSet<const QTreeWidgetItem *> leaving;
    for (int row = first; row <= last && above; ++row)
        leaving.insert(above->child(row));
    m_waiting.removeIf([&](const std::pair<QTreeWidgetItem *, QTreeWidgetItem *> &waiting) {
        // If the waiting pair's parent or any of its ancestors is among the rows leaving, the
        // waiting item is deleted and its pair dropped.
        for (const QTreeWidgetItem *item = waiting.first; item; item = item->parent()) {
            if (leaving.contains(item)) {
                delete waiting.second;
                return true;
            }
        }
        return false;
    });
}

void FolderItemIndex::rebuild()
{
    // Waiting folders join first, so the walk below indexes them in their places.
    join();
    m_items.clear();
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        m_items[NodeIdOf(*it)].append(*it);
    m_stale = false;
}

QTreeWidgetItem *FolderItemIndex::find(quint64 nodeId)
{
    if (m_stale)
        rebuild();
    const auto found = m_items.constFind(nodeId);
    if (found == m_items.constEnd())
        return nullptr;
    const QList<QTreeWidgetItem *> &items = *found;
    // The text check rejects an item whose column parses to nodeId but reads otherwise, such as
    // "007".
    if (items.size() == 1)
        return HoldsNodeId(items.front(), nodeId) ? items.front() : nullptr;
    // Several items of one identifier (copies of a folder under other
    // parents) are rare: which comes first in pre-order takes a walk, over
    // the whole tree.
    join();
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (HoldsNodeId(*it, nodeId))
            return *it;
    }
    return nullptr;
}
