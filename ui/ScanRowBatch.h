#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QTimer>

#include <optional>

class QTreeWidget;
class QTreeWidgetItem;

// What the item slots change during a scan: new rows at the end of the item
// list, folder texts with their counts, the folder made current. Outside a
// batch each change is made at once. The worker hands its reports over in
// batches, and inside one the changes are kept and made together when the
// batch ends (or before the list is cleared), ending as the views would
// after each change alone: the window paints nothing in between, and a view
// takes one change of many rows far faster than many changes of one row.
// The folders of a batch join the tree with the other changes, each
// parent's in one step, and the tree's view lays its rows out once, after
// the batch: nothing in between asks it where a row is (the current
// folder's changes do not).
class ScanRowBatch {
public:
    ScanRowBatch();
    ScanRowBatch(const ScanRowBatch &) = delete;
    ScanRowBatch &operator=(const ScanRowBatch &) = delete;
    ~ScanRowBatch();

    // A batch starts; the tree's new folders wait to join it until the
    // changes are made (FolderItemIndex).
    void begin(QTreeWidget *tree);
    // Makes the kept changes and leaves the batch.
    void end(QTreeWidget *list, QTreeWidget *tree);
    // Makes the kept changes; a batch goes on.
    void show(QTreeWidget *list, QTreeWidget *tree);

    // A folder has one more row, count in all: its text shows the count (a
    // mail's count as FolderTextWithMailCount puts it, with suffixState,
    // another's as FolderTextWithEntryCount), and it becomes the tree's
    // current item.
    void countRow(QTreeWidget *tree, QTreeWidgetItem *folder, qint32 &suffixState, bool mail, quint32 count);
    // A new row at the end of the list; the list takes it.
    void appendRow(QTreeWidget *list, QTreeWidgetItem *row);

private:
    // Counts of one kind in a row make one change: each replaces the count
    // the one before put.
    struct CountRun {
        bool mail;
        qint32 suffixState;   // before the first count of the run
        quint32 count;        // the last
    };
    struct FolderCounts {
        QTreeWidgetItem *folder;
        QList<CountRun> runs;
    };

    bool m_holding = false;
    QList<QTreeWidgetItem *> m_rows;   // not in the list yet: owned here
    QList<FolderCounts> m_counts;
    // The last folder made current. Only it is made current when the batch
    // is shown: nothing is drawn in between, and each change of the current
    // item has the tree open every folder above it, which in a chain of
    // thousands of folders costs as much as the whole chain.
    QTreeWidgetItem *m_currentFolder = nullptr;
    // Within a batch the current folder changes without the tree's view
    // hearing of it (it would lay out every row to scroll to it, at each of
    // thousands of folders side by side); set: the view's current folder
    // since (gone when its folder leaves the tree), which it hears changed
    // only once, when the batches waiting have been made as well
    // (m_tellView).
    std::optional<QPersistentModelIndex> m_viewCurrent;
    QTreeWidget *m_viewTree = nullptr;
    QTimer m_tellView;
    void tellView(QTreeWidget *tree);
};
