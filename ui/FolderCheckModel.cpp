/*
 * Keeps three things in step: the folder tree's boxes, the folder records' check states and the
 * mirror column. HandleFolderCheck handles one toggled box. Below the root level it stores the
 * state in the item's record, pushes a full check or uncheck down to every descendant record by
 * their parent identifiers, then recomputes the ancestors. At the root level it sets every record
 * and item at once. RefreshCheckMirror runs at the end of every handling, so that
 * ClickToggledCheckBox can compare a box with its state after the previous one.
 */
#include "ui/FolderCheckModel.h"

#include "browse/FolderRecords.h"
#include "engine/RunState.h"
#include "ui/FolderTreeItems.h"

#include <QHash>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <vector>

namespace {

int StateOfBox(Qt::CheckState box)
{
    // Any box that is neither checked nor partially checked reads as 3.
    switch (box) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 3;
    }
}

Qt::CheckState BoxOfState(int state)
{
    // 0 and any number other than 1 or 2 give an unchecked box.
    switch (state) {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

Qt::CheckState Box(const QTreeWidgetItem *item)
{
    return item->checkState(FolderTreeColumn::Name);
}

// Identifiers are parsed back as the format's unsigned numbers; text that
// is not one reads as 0.
template <class F>
typename F::Id ItemId(const QTreeWidgetItem *item, int column)
{
    const QString text = item->text(column);
    // A Unicode format's identifiers parse with toULongLong, the other format's with toUInt.
    if constexpr (F::kUnicode)
        return text.toULongLong();
    else
        return text.toUInt();
}

// The root item is the one item whose parent identifier is the root item's.
bool AtRootLevel(QTreeWidget *tree, const QTreeWidgetItem *item)
{
    const QTreeWidgetItem *root = tree->topLevelItem(0);
    // With an empty tree, the items whose parent column reads "0" count as root level. Example: if
    // the root's parent column holds "5", every item with parent "5" counts as root level.
    const QString rootParent = root ? root->text(FolderTreeColumn::ParentId) : QStringLiteral("0");
    return item->text(FolderTreeColumn::ParentId) == rootParent;
}

bool IsLostAndFoundItem(const QTreeWidgetItem *item)
{
    // All three columns must match; an item flagged "1" with other identifiers is not the
    // Lost&Found item.
    return item->text(FolderTreeColumn::LostAndFound) == QLatin1String("1")
        && item->text(FolderTreeColumn::NodeId) == QString::number(kLostFoundRecordNodeId)
        && item->text(FolderTreeColumn::ParentId) == QString::number(kLostFoundRecordParentId);
}

} // namespace

bool ClickToggledCheckBox(const QTreeWidgetItem *item)
{
    // A missing mirror reads 0, so a checked or unchecked box then counts as toggled. Example: a
    // checked box with mirror "3" gives true; a checked box with mirror "1" gives false, a click
    // on the name.
    const uint mirror = item->text(FolderTreeColumn::CheckMirror).toUInt();
    switch (Box(item)) {
    case Qt::Checked:
        return mirror != 1;
    case Qt::Unchecked:
        return mirror != 3;
    default:
        return false;
    }
}

template <class F>
void FolderCheckModel<F>::HandleFolderCheck(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (!item)
        return;
    if (!AtRootLevel(tree, item)) {
        const int state = StateOfBox(Box(item));
        SetFolderCheckState<F>(ItemId<F>(item, FolderTreeColumn::NodeId), quint8(state));
        // A partially checked box changes only its own record; the descendants keep theirs.
        if (state != 2)
            PropagateCheckToChildren(tree, item, state);
        UpdateParentCheckState(tree, item);
    } else if (Box(item) != Qt::PartiallyChecked) {
        // A partially checked root box changes nothing, but the mirror is still refreshed below.
        SetAllFoldersChecked(tree, Box(item) == Qt::Checked ? 1 : 3);
    }
    RefreshCheckMirror(tree);
}

template <class F>
void FolderCheckModel<F>::SetAllFoldersChecked(QTreeWidget *tree, int state)
{
    // Any state other than 1 becomes 3, so 2 unchecks everything.
    const auto recordState = FolderCheckState(state == 1 ? 1 : 3);
    for (FolderRecord<F> *record = FolderRecordsOf<F>(); record; record = record->next)
        record->checkState = recordState;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        (*it)->setCheckState(FolderTreeColumn::Name, BoxOfState(int(recordState)));
}

template <class F>
void FolderCheckModel<F>::PropagateCheckToChildren(QTreeWidget *tree, QTreeWidgetItem *item, int state)
{
    if (!item)
        return;
    // The first item of each node identifier, in pre-order.
    QHash<QString, QTreeWidgetItem *> items;
    // Iterates in pre-order, so the first item of an identifier is its first in pre-order.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QString nodeId = (*it)->text(FolderTreeColumn::NodeId);
        if (!items.contains(nodeId))
            items.insert(nodeId, *it);
    }

    // Breadth first over the records; an identifier is taken once, so
    // parent identifiers that form a loop end the walk.
    std::vector<Id> work{ItemId<F>(item, FolderTreeColumn::NodeId)};
    QSet<Id> listed{work.front()};
    const Qt::CheckState box = state == 1 ? Qt::Checked : Qt::Unchecked;
    // work grows while it is read, so an index is used: push_back may move the vector's storage
    // and break an iterator.
    for (size_t next = 0; next < work.size(); ++next) {
        const Id parentId = work[next];
        // Each queued identifier scans the whole record list, so the cost is records times
        // descendants.
        for (FolderRecord<F> *record = FolderRecordsOf<F>(); record; record = record->next) {
            if (record->parentId != parentId)
                continue;
            if (QTreeWidgetItem *child = items.value(QString::number(record->nodeId)))
                child->setCheckState(FolderTreeColumn::Name, box);
            // Example: records A under B and B under A, starting at A: B is queued, and A, already
            // listed, is not queued again.
            if (!listed.contains(record->nodeId)) {
                listed.insert(record->nodeId);
                work.push_back(record->nodeId);
            }
            // Set for every matching record, including records with no item and records met a
            // second time.
            record->checkState = FolderCheckState(state);
        }
    }
}

template <class F>
void FolderCheckModel<F>::UpdateParentCheckState(QTreeWidget *tree, QTreeWidgetItem *item)
{
    // The root item is recomputed from its children when reached, but nothing above it is.
    while (item && item->parent() && !AtRootLevel(tree, item)) {
        QTreeWidgetItem *parent = item->parent();
        // A partially checked item is compared as checked. Example: children checked and checked
        // give a checked parent; checked and unchecked give a partially checked one; a partially
        // checked child always makes its parent partially checked.
        const Qt::CheckState uniform = Box(item) == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
        Qt::CheckState state = uniform;
        for (int i = 0; i < parent->childCount(); ++i) {
            if (Box(parent->child(i)) != uniform) {
                state = Qt::PartiallyChecked;
                break;
            }
        }
        parent->setCheckState(FolderTreeColumn::Name, state);
        // The ancestors' mirrors are written here too; RefreshCheckMirror writes them again
        // afterwards.
        parent->setText(FolderTreeColumn::CheckMirror, QString::number(StateOfBox(state)));
        SetFolderCheckState<F>(ItemId<F>(parent, FolderTreeColumn::NodeId), quint8(StateOfBox(state)));
        item = parent;
    }
}

template <class F>
void FolderCheckModel<F>::RefreshCheckMirror(QTreeWidget *tree)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const int state = StateOfBox(Box(*it));
        (*it)->setText(FolderTreeColumn::CheckMirror, QString::number(state));
        // The save goes by the records: a checked Lost&Found item must
        // check the record that stands for every Lost&Found folder.
        if (IsLostAndFoundItem(*it)) {
            // Each item that passes IsLostAndFoundItem writes the one Lost&Found record, so with
            // several such items the last in pre-order decides.
            if (FolderRecord<F> *record = LostFoundRecordsOf<F>())
                record->checkState = FolderCheckState(state);
        }
    }
}

int GetRootFolderCheckState()
{
    int state = 0;
    // The first record of the format g_nPstType names is taken as the root: 1 reads Format2002's
    // records, 2 Format2003's.
    if (g_nPstType == 1 && FolderRecordsOf<Format2002>())
        state = int(FolderRecordsOf<Format2002>()->checkState);
    else if (g_nPstType == 2 && FolderRecordsOf<Format2003>())
        state = int(FolderRecordsOf<Format2003>()->checkState);
    // A state of 3 or 0 leaves g_bSaveCheckedOnly as it was.
    if (state == 1)
        g_bSaveCheckedOnly = false;
    else if (state == 2)
        g_bSaveCheckedOnly = true;
    return state;
}

template struct FolderCheckModel<Format2002>;
template struct FolderCheckModel<Format2003>;
