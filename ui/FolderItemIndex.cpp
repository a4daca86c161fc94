#include "ui/FolderItemIndex.h"

#include "ui/FolderTreeItems.h"

#include <QAbstractItemModel>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

quint64 NodeIdOf(const QTreeWidgetItem *item)
{
    return item->text(FolderTreeColumn::NodeId).toULongLong();
}

// The node identifier column as FindFolderItem compares it: the decimal text.
bool HoldsNodeId(const QTreeWidgetItem *item, quint64 nodeId)
{
    return item->text(FolderTreeColumn::NodeId) == QString::number(nodeId);
}

} // namespace

FolderItemIndex::FolderItemIndex(QTreeWidget *tree) : QObject(tree), m_tree(tree)
{
    QAbstractItemModel *model = tree->model();
    const auto inserted = [this] {
        if (!m_adding)
            m_stale = true;
    };
    const auto dropped = [this] {
        m_stale = true;
        m_items.clear();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, inserted);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, dropped);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, dropped);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, dropped);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, dropped);
    // A node identifier written into an item already in the tree.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (topLeft.column() <= FolderTreeColumn::NodeId && bottomRight.column() >= FolderTreeColumn::NodeId)
                    m_stale = true;
            });
}

FolderItemIndex &FolderItemIndex::of(QTreeWidget *tree)
{
    if (auto *index = tree->findChild<FolderItemIndex *>(QString(), Qt::FindDirectChildrenOnly))
        return *index;
    return *new FolderItemIndex(tree);
}

void FolderItemIndex::add(QTreeWidgetItem *parent, QTreeWidgetItem *item)
{
    m_adding = true;
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    m_adding = false;
    if (!m_stale)
        m_items[NodeIdOf(item)].append(item);
}

void FolderItemIndex::rebuild()
{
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
    if (items.size() == 1)
        return HoldsNodeId(items.front(), nodeId) ? items.front() : nullptr;
    // Several items of one identifier (copies of a folder under other
    // parents) are rare: which comes first in pre-order takes a walk.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (HoldsNodeId(*it, nodeId))
            return *it;
    }
    return nullptr;
}
