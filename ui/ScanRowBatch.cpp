#include "ui/ScanRowBatch.h"

#include "ui/FolderItemIndex.h"
#include "ui/ItemListRows.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The tree's current item changed without the view hearing of it: the
// view would scroll to it, and lay out all its rows first whenever a folder
// joined since the last layout, once per change instead of once a batch.
// The selection stays as the view knows it.
void MakeCurrentQuietly(QTreeWidget *tree, QTreeWidgetItem *folder)
{
    const QSignalBlocker quiet(tree->selectionModel());
    tree->setCurrentItem(folder, 0, QItemSelectionModel::NoUpdate);
}

void MakeCurrent(QTreeWidget *tree, QTreeWidgetItem *folder)
{
    // Making the current item current again changes nothing but costs a
    // selection change.
    if (tree->currentItem() == folder && folder->isSelected())
        return;
    // The tree scrolls to its new current item, and before that opens every
    // folder above it unless its items are fixed: a walk up the whole chain,
    // thousands of folders in a deep store, at every change. A scan keeps
    // every folder open, so the walk is left out.
    const bool expandable = tree->itemsExpandable();
    tree->setItemsExpandable(false);
    tree->setCurrentItem(folder);
    tree->setItemsExpandable(expandable);
}

QString WithCount(const QString &text, bool mail, qint32 suffixState, quint32 count)
{
    return mail ? FolderTextWithMailCount(text, suffixState, count) : FolderTextWithEntryCount(text, count);
}

} // namespace

ScanRowBatch::ScanRowBatch()
{
    m_tellView.setSingleShot(true);
    QObject::connect(&m_tellView, &QTimer::timeout, [this] {
        if (m_viewTree)
            tellView(m_viewTree);
    });
}

ScanRowBatch::~ScanRowBatch()
{
    qDeleteAll(m_rows);
}

void ScanRowBatch::begin(QTreeWidget *tree)
{
    m_holding = true;
    FolderItemIndex::of(tree).hold(true);
}

void ScanRowBatch::end(QTreeWidget *list, QTreeWidget *tree)
{
    show(list, tree);
    m_holding = false;
    FolderItemIndex::of(tree).hold(false);
    // The view hears of the change of folder once the batches waiting
    // behind this one are done as well: it lays its rows out to scroll.
    if (m_viewCurrent) {
        m_viewTree = tree;
        m_tellView.start(0);
    }
}

// The view hears of the change of folder: from the one it knew, put back
// as quietly as it went, to the current one (none when the tree was
// emptied meanwhile).
void ScanRowBatch::tellView(QTreeWidget *tree)
{
    if (!m_viewCurrent)
        return;
    QTreeWidgetItem *current = tree->currentItem();
    {
        const QSignalBlocker quiet(tree->selectionModel());
        tree->selectionModel()->setCurrentIndex(*std::exchange(m_viewCurrent, std::nullopt),
                                                QItemSelectionModel::NoUpdate);
    }
    if (current)
        MakeCurrent(tree, current);
}

void ScanRowBatch::show(QTreeWidget *list, QTreeWidget *tree)
{
    FolderItemIndex::of(tree).join();
    for (const FolderCounts &counts : std::exchange(m_counts, {})) {
        QString text = counts.folder->text(0);
        for (const CountRun &run : counts.runs)
            text = WithCount(text, run.mail, run.suffixState, run.count);
        counts.folder->setText(0, text);
    }
    if (QTreeWidgetItem *folder = std::exchange(m_currentFolder, nullptr)) {
        if (m_holding && folder != tree->currentItem()) {
            if (!m_viewCurrent)
                m_viewCurrent = QPersistentModelIndex(tree->selectionModel()->currentIndex());
            MakeCurrentQuietly(tree, folder);
        } else if (!m_holding) {
            tellView(tree);
            MakeCurrent(tree, folder);
        }
    }
    if (!m_rows.isEmpty())
        list->addTopLevelItems(std::exchange(m_rows, {}));
}

void ScanRowBatch::countRow(QTreeWidget *tree, QTreeWidgetItem *folder, qint32 &suffixState, bool mail,
                            quint32 count)
{
    const qint32 stateBefore = suffixState;
    if (mail)
        suffixState = 2;
    if (!m_holding) {
        folder->setText(0, WithCount(folder->text(0), mail, stateBefore, count));
        tellView(tree);
        MakeCurrent(tree, folder);
        return;
    }
    m_currentFolder = folder;
    // The folder in hand is nearly always the last one counted.
    auto counts = std::find_if(m_counts.rbegin(), m_counts.rend(),
                               [folder](const FolderCounts &c) { return c.folder == folder; });
    if (counts == m_counts.rend()) {
        m_counts.append(FolderCounts{folder, {}});
        counts = m_counts.rbegin();
    }
    QList<CountRun> &runs = counts->runs;
    if (!runs.isEmpty() && runs.last().mail == mail && (!mail || runs.last().suffixState == stateBefore))
        runs.last().count = count;
    else
        runs.append({mail, stateBefore, count});
}

void ScanRowBatch::appendRow(QTreeWidget *list, QTreeWidgetItem *row)
{
    if (m_holding)
        m_rows.append(row);
    else
        list->addTopLevelItem(row);
}
