#include "ui/ScanRowBatch.h"

#include <QTreeWidget>

namespace {

void MakeCurrent(QTreeWidget *tree, QTreeWidgetItem *folder)
{
    // Making the current item current again changes nothing but costs a
    // selection change.
    if (tree->currentItem() != folder || !folder->isSelected())
        tree->setCurrentItem(folder);
}

} // namespace

ScanRowBatch::~ScanRowBatch()
{
    qDeleteAll(m_rows);
}

void ScanRowBatch::end(QTreeWidget *list, QTreeWidget *tree)
{
    show(list, tree);
    m_holding = false;
}

void ScanRowBatch::show(QTreeWidget *list, QTreeWidget *tree)
{
    for (auto it = m_folderTexts.cbegin(); it != m_folderTexts.cend(); ++it)
        it.key()->setText(0, it.value());
    m_folderTexts.clear();
    for (QTreeWidgetItem *folder : std::exchange(m_currentFolders, {}))
        MakeCurrent(tree, folder);
    if (!m_rows.isEmpty())
        list->addTopLevelItems(std::exchange(m_rows, {}));
}

QString ScanRowBatch::folderText(const QTreeWidgetItem *folder) const
{
    const auto kept = m_folderTexts.constFind(const_cast<QTreeWidgetItem *>(folder));
    return kept != m_folderTexts.cend() ? *kept : folder->text(0);
}

void ScanRowBatch::setFolderText(QTreeWidget *tree, QTreeWidgetItem *folder, const QString &text)
{
    if (m_holding) {
        m_folderTexts.insert(folder, text);
        if (m_currentFolders.isEmpty() || m_currentFolders.last() != folder)
            m_currentFolders.append(folder);
        return;
    }
    folder->setText(0, text);
    MakeCurrent(tree, folder);
}

void ScanRowBatch::appendRow(QTreeWidget *list, QTreeWidgetItem *row)
{
    if (m_holding)
        m_rows.append(row);
    else
        list->addTopLevelItem(row);
}
