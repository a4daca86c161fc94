#include "ui/FolderTreeItems.h"

#include "browse/FolderRecords.h"
#include "engine/RunState.h"
#include "ui/DisplayText.h"
#include "ui/FolderItemIndex.h"
#include "ui/ProgramIcons.h"
#include "writers/TextHelpers.h"

#include <QFont>
#include <QIcon>
#include <QTreeWidget>

namespace {

const QString kRootIcon = QStringLiteral(":/images/img_PstIcon.png");
const QString kFolderIcon = QStringLiteral(":/images/img_Folder.png");

// Column 0 of every item: size, font, an unchecked box and its mirror.
void SetUpItem(QTreeWidgetItem *item, const QString &iconPath)
{
    item->setSizeHint(FolderTreeColumn::Name, QSize(22, 22));
    item->setFont(FolderTreeColumn::Name, QFont(QStringLiteral("Lucida Grande"), 11));
    if (!iconPath.isEmpty())
        item->setIcon(FolderTreeColumn::Name, ProgramIcon(iconPath));
    item->setCheckState(FolderTreeColumn::Name, Qt::Unchecked);
    item->setText(FolderTreeColumn::CheckMirror, QStringLiteral("3"));
}

// A new child of parent with its texts, whole before it joins the tree
// (FolderItemIndex puts it there, open, as the whole tree is).
QTreeWidgetItem *NewFolderItem(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &text, quint64 nodeId,
                               quint64 parentId, qint32 kind, bool lostAndFound, const QString &iconPath)
{
    auto *item = new QTreeWidgetItem;
    SetUpItem(item, iconPath);
    item->setText(FolderTreeColumn::LostAndFound, lostAndFound ? QStringLiteral("1") : QStringLiteral("0"));
    item->setText(FolderTreeColumn::Name, text);
    item->setText(FolderTreeColumn::NodeId, QString::number(nodeId));
    item->setText(FolderTreeColumn::ParentId, QString::number(parentId));
    item->setText(FolderTreeColumn::Kind, QString::number(kind));
    FolderItemIndex::of(tree).add(parent, item);
    return item;
}

QString PstFileName()
{
    return g_strSelectedPstPath.mid(g_strSelectedPstPath.lastIndexOf(QLatin1Char('/')) + 1);
}

// Links a report's record to the item made for it (null for none).
template <class F>
void LinkRecord(const FolderReport<F> &report, QTreeWidgetItem *item)
{
    if (report.record)
        report.record->treeItem = item;
}

} // namespace

QString FolderIconPath(qint32 kind, quint64 parentId, const QString &decodedName)
{
    static const QHash<QString, QString> kSpecialFolders = {
        {QStringLiteral("Inbox"), QStringLiteral(":/images/img_InboxFolderIcon.png")},
        {QStringLiteral("Outbox"), QStringLiteral(":/images/img_OutboxFolderIcon.png")},
        {QStringLiteral("Sent Items"), QStringLiteral(":/images/img_SentFolderIcon.png")},
        {QStringLiteral("Deleted Items"), QStringLiteral(":/images/img_DeletedFolderIcon.png")},
        {QStringLiteral("Drafts"), QStringLiteral(":/images/img_DraftFolderIcon.png")},
    };
    const qint32 k = IconKind(kind);
    if (k == 1 && parentId == kSpecialFoldersParentId) {
        const auto special = kSpecialFolders.constFind(decodedName);
        if (special != kSpecialFolders.constEnd())
            return *special;
    }
    switch (k) {
    case 8:
        return QStringLiteral(":/images/img_Calender.png");
    case 9:
        return QStringLiteral(":/images/img_AddressBookIcon.png");
    case 1:
    case 10:
    case 11:
    case 12:
        return kFolderIcon;
    default:
        return QString();
    }
}

QTreeWidgetItem *FindFolderItem(QTreeWidget *tree, quint64 nodeId)
{
    return FolderItemIndex::of(tree).find(nodeId);
}

// A store whose folders have no names gets a root from the walk all the
// same, named after the file, so that what the walk placed under it
// (Lost&Found) can be seen and checked.
template <class F>
void FolderTreeItems<F>::AddRoot(QTreeWidget *tree, const Report &report)
{
    auto *item = new QTreeWidgetItem;
    SetUpItem(item, kRootIcon);
    item->setText(FolderTreeColumn::Name, PstFileName());
    item->setText(FolderTreeColumn::NodeId, QString::number(report.nodeId));
    item->setText(FolderTreeColumn::ParentId, QString::number(report.parentId));
    FolderItemIndex::of(tree).add(nullptr, item);
    LinkRecord(report, item);
}

template <class F>
void FolderTreeItems<F>::AddFolder(QTreeWidget *tree, const Report &report)
{
    DecodeFolderName(report.name.constData());
    const QString decodedName = g_strDecodedFolderName;
    const quint64 nodeId = quint64(report.nodeId);
    const quint64 parentId = quint64(report.parentId);
    QTreeWidgetItem *item = nullptr;
    if (report.place == Report::Place::UnderParent) {
        if (QTreeWidgetItem *parent = FindFolderItem(tree, parentId)) {
            // An ANSI name is shown whole; the decoder keeps its first bytes only.
            const QString text = F::kUnicode ? decodedName : EightBitText(report.name, g_nStoreCodePage);
            item = NewFolderItem(tree, parent, text, nodeId, parentId, report.kind, report.lostAndFound,
                                 FolderIconPath(report.kind, parentId, decodedName));
        }
    } else if (report.place == Report::Place::UnderRoot) {
        if (QTreeWidgetItem *root = tree->topLevelItem(0))
            item = NewFolderItem(tree, root, decodedName, nodeId, parentId, 1, false, QString());
    }
    LinkRecord(report, item);
}

// The item is not the record's: the record keeps the item of the last
// Lost&Found folder placed below a parent item, if any.
template <class F>
void FolderTreeItems<F>::AddLostAndFound(QTreeWidget *tree, const Report &report)
{
    QTreeWidgetItem *root = tree->topLevelItem(0);
    if (!root || !report.record)
        return;
    const QString text = QStringLiteral("Lost&Found(%1)").arg(report.record->itemCount);
    NewFolderItem(tree, root, text, kLostFoundRecordNodeId, kLostFoundRecordParentId, 1, true, QString());
}

template struct FolderTreeItems<Format2002>;
template struct FolderTreeItems<Format2003>;
