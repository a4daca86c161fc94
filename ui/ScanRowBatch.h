#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// What the item slots change during a scan: new rows at the end of the item
// list, folder texts with their counts, the folder made current. Outside a
// batch each change is made at once. The worker hands its reports over in
// batches, and inside one the changes are kept and made together when the
// batch ends (or before the list is cleared), ending as the views would
// after each change alone: the window paints nothing in between, and a view
// takes one change of many rows far faster than many changes of one row.
class ScanRowBatch {
public:
    ScanRowBatch() = default;
    ScanRowBatch(const ScanRowBatch &) = delete;
    ScanRowBatch &operator=(const ScanRowBatch &) = delete;
    ~ScanRowBatch();

    void begin() { m_holding = true; }
    // Makes the kept changes and leaves the batch.
    void end(QTreeWidget *list, QTreeWidget *tree);
    // Makes the kept changes; a batch goes on.
    void show(QTreeWidget *list, QTreeWidget *tree);

    // A folder's text (column 0) with the change kept for it.
    QString folderText(const QTreeWidgetItem *folder) const;
    // A new text for a folder, which becomes the current item of the tree.
    void setFolderText(QTreeWidget *tree, QTreeWidgetItem *folder, const QString &text);
    // A new row at the end of the list; the list takes it.
    void appendRow(QTreeWidget *list, QTreeWidgetItem *row);

private:
    bool m_holding = false;
    QList<QTreeWidgetItem *> m_rows;   // not in the list yet: owned here
    QHash<QTreeWidgetItem *, QString> m_folderTexts;
    // Each folder made current, in turn: the tree scrolls to each.
    QList<QTreeWidgetItem *> m_currentFolders;
};
