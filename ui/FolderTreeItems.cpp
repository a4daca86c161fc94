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

// A new child of parent with its texts; expanded, as the whole tree is.
//
// A tree view lays out all its rows again when a row joins an open item, and
// that layout costs the square of the depth in a deep chain: once per folder,
// a chain of thousands of folders would take minutes. So the item is whole
// before it joins, and a folder's first child joins while the folder is
// closed: opening it then lays out that child alone.
QTreeWidgetItem *NewFolderItem(QTreeWidgetItem *parent, const QString &text, quint64 nodeId, quint64 parentId,
                               qint32 kind, bool lostAndFound, const QString &iconPath)
{
    auto *item = new QTreeWidgetItem;
    SetUpItem(item, iconPath);
    item->setText(FolderTreeColumn::LostAndFound, lostAndFound ? QStringLiteral("1") : QStringLiteral("0"));
    item->setText(FolderTreeColumn::Name, text);
    item->setText(FolderTreeColumn::NodeId, QString::number(nodeId));
    item->setText(FolderTreeColumn::ParentId, QString::number(parentId));
    item->setText(FolderTreeColumn::Kind, QString::number(kind));
    const bool firstChild = parent->childCount() == 0 && parent->isExpanded();
    if (firstChild)
        parent->setExpanded(false);
    FolderItemIndex::of(parent->treeWidget()).add(parent, item);
    item->setExpanded(true);
    if (firstChild)
        parent->setExpanded(true);
    return item;
}

QString PstFileName()
{
    return g_strSelectedPstPath.mid(g_strSelectedPstPath.lastIndexOf(QLatin1Char('/')) + 1);
}

template <class F>
QTreeWidgetItem *MakeRoot(QTreeWidget *tree, typename F::Id parentId, typename F::Id nodeId, qint32 kind)
{
    auto *item = new QTreeWidgetItem;
    SetUpItem(item, kRootIcon);
    item->setText(FolderTreeColumn::Name, PstFileName());
    item->setText(FolderTreeColumn::NodeId, QString::number(nodeId));
    item->setText(FolderTreeColumn::ParentId, QString::number(parentId));
    FolderItemIndex::of(tree).add(nullptr, item);
    item->setExpanded(true);
    AddRootFolderRecord<F>(parentId, nodeId, kind, item);
    return item;
}

// The root item. A store whose folders have no names gets none from the
// walk; it is made here, named after the file, so that what the walk placed
// under it (Lost&Found) can be seen and checked.
template <class F>
QTreeWidgetItem *RootItem(QTreeWidget *tree)
{
    if (QTreeWidgetItem *root = tree->topLevelItem(0))
        return root;
    return MakeRoot<F>(tree, 0, 0, 0);
}

} // namespace

qint32 IconKind(qint32 kind)
{
    return kind == 0 || kind > 12 ? 1 : kind;
}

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

template <class F>
void FolderTreeItems<F>::AddRoot(QTreeWidget *tree, Id parentId, Id nodeId, qint32 kind)
{
    MakeRoot<F>(tree, parentId, nodeId, kind);
}

template <class F>
void FolderTreeItems<F>::AddFolder(QTreeWidget *tree, Id parentId, Id nodeId, const QByteArray &name, qint32 kind)
{
    DecodeFolderName(name.constData());
    const QString decodedName = g_strDecodedFolderName;
    if (FolderRecordExists<F>(parentId, nodeId))
        return;

    QTreeWidgetItem *item = nullptr;
    qint32 storedKind = kind;
    if (QTreeWidgetItem *parent = FindFolderItem(tree, parentId)) {
        // An ANSI name is shown whole; the decoder keeps its first bytes only.
        const QString text = F::kUnicode ? decodedName : EightBitText(name, g_nStoreCodePage);
        storedKind = IconKind(kind);
        item = NewFolderItem(parent, text, nodeId, parentId, kind, g_bLostAndFoundItem,
                             FolderIconPath(kind, parentId, decodedName));
    } else if (F::kUnicode && !g_bLostAndFoundItem) {
        item = NewFolderItem(RootItem<F>(tree), decodedName, nodeId, parentId, 1, false, QString());
    }
    AddFolderRecord<F>(parentId, nodeId, storedKind, item);
}

template <class F>
void FolderTreeItems<F>::AddLostAndFound(QTreeWidget *tree)
{
    const FolderRecord<F> *record = LostFoundRecordsOf<F>();
    if (!record)
        return;
    const QString text = QStringLiteral("Lost&Found(%1)").arg(record->itemCount);
    NewFolderItem(RootItem<F>(tree), text, kLostFoundRecordNodeId, kLostFoundRecordParentId, 1, true, QString());
}

template struct FolderTreeItems<Format2002>;
template struct FolderTreeItems<Format2003>;
