#include "FolderTreeFixture.h"

#include "ui/FolderItemIndex.h"
#include "ui/ProgramResources.h"
#include "ui/ScanRowBatch.h"

#include <QTest>

class TestFolderTreeItems : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitProgramResources();
        QVERIFY(!QPixmap(":/images/img_InboxFolderIcon.png").isNull());
    }
    void iconRules_data();
    void iconRules();
    void rootItem();
    void folderUnderItsParent_data();
    void folderUnderItsParent();
    void duplicateReportMakesOneItem();
    void lostAndFoundGathersEveryFolder();
    void noLostAndFoundItemWithoutLostItems();
    void unicodeFolderWithoutParentGoesUnderRoot();
    void ansiFolderWithoutParentKeepsRecordOnly();
    void lostFolderMakesNoItem();
    void storeWithoutNamedFoldersGetsRootForLostAndFound();
    void ansiNameInStoreCodePage();
    void parentFoundAsTheTreeStands();
    void deepChainNestsEveryFolderOpen();
    void wideBatchLaysTheTreeOutOnce();
    void batchBeforeAClearedTree();
    void heldFoldersJoinAsTheyWouldOneByOne();
    void heldFoldersLeaveWithTheirParent();
};

void TestFolderTreeItems::iconRules_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<quint64>("parentId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");

    const QString folder = ":/images/img_Folder.png";
    QTest::newRow("Inbox under 0x8022") << 1 << quint64(0x8022) << "Inbox" << ":/images/img_InboxFolderIcon.png";
    QTest::newRow("Outbox") << 1 << quint64(0x8022) << "Outbox" << ":/images/img_OutboxFolderIcon.png";
    QTest::newRow("Sent Items") << 1 << quint64(0x8022) << "Sent Items" << ":/images/img_SentFolderIcon.png";
    QTest::newRow("Deleted Items") << 1 << quint64(0x8022) << "Deleted Items"
                                   << ":/images/img_DeletedFolderIcon.png";
    QTest::newRow("Drafts") << 1 << quint64(0x8022) << "Drafts" << ":/images/img_DraftFolderIcon.png";
    QTest::newRow("Inbox elsewhere") << 1 << quint64(0x8042) << "Inbox" << folder;
    QTest::newRow("lower-case inbox") << 1 << quint64(0x8022) << "inbox" << folder;
    QTest::newRow("kind 0 Inbox") << 0 << quint64(0x8022) << "Inbox" << ":/images/img_InboxFolderIcon.png";
    QTest::newRow("kind 13") << 13 << quint64(0x8042) << "Other" << folder;
    QTest::newRow("kind 14 Drafts") << 14 << quint64(0x8022) << "Drafts" << ":/images/img_DraftFolderIcon.png";
    QTest::newRow("calendar") << 8 << quint64(0x8022) << "Inbox" << ":/images/img_Calender.png";
    QTest::newRow("contacts") << 9 << quint64(0x8042) << "Contacts" << ":/images/img_AddressBookIcon.png";
    QTest::newRow("journal") << 10 << quint64(0x8042) << "Journal" << folder;
    QTest::newRow("notes") << 11 << quint64(0x8042) << "Notes" << folder;
    QTest::newRow("tasks") << 12 << quint64(0x8042) << "Tasks" << folder;
    for (int kind = 2; kind <= 7; ++kind)
        QTest::addRow("kind %d", kind) << kind << quint64(0x8022) << "Inbox" << QString();
    QTest::newRow("negative kind") << -1 << quint64(0x8042) << "x" << QString();
}

void TestFolderTreeItems::iconRules()
{
    QFETCH(qint32, kind);
    QFETCH(quint64, parentId);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QCOMPARE(FolderIconPath(kind, parentId, name), icon);

    // The builder sets that icon on the item it makes.
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    f.folder(0x122, parentId, "parent");
    f.folder(parentId, 0x9000, name, kind);
    const QIcon shown = f.item(0x9000)->icon(0);
    QCOMPARE(shown.isNull(), icon.isEmpty());
    if (!icon.isEmpty())
        QCOMPARE(shown.pixmap(16).toImage(), QIcon(icon).pixmap(16).toImage());
}

void TestFolderTreeItems::rootItem()
{
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    QTreeWidgetItem *root = f.tree()->topLevelItem(0);
    QCOMPARE(root->text(0), "Archive 2009.pst");
    QCOMPARE(root->text(1), "290");
    QCOMPARE(root->text(2), "0");
    QCOMPARE(root->text(3), QString());
    QCOMPARE(root->text(7), "3");
    QCOMPARE(root->checkState(0), Qt::Unchecked);
    QVERIFY(root->isExpanded());
    QCOMPARE(root->font(0).family(), "Lucida Grande");
    QCOMPARE(root->sizeHint(0), QSize(22, 22));
    QCOMPARE(root->icon(0).pixmap(16).toImage(), QIcon(":/images/img_PstIcon.png").pixmap(16).toImage());

    FolderRecord2003 *record = FolderRecordsOf<Format2003>();
    QVERIFY(record && !record->next);
    QCOMPARE(record->treeItem, root);
    QCOMPARE(record->nodeId, 0x122u);
    QCOMPARE(record->parentId, 0u);
    QCOMPARE(record->checkState, FolderCheckState::NotSet);
}

void TestFolderTreeItems::folderUnderItsParent_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<qint32>("recordKind");
    QTest::newRow("mail") << 1 << 1;
    QTest::newRow("kind 0") << 0 << 1;
    QTest::newRow("kind 13") << 13 << 1;
    QTest::newRow("kind 14") << 14 << 1;
    QTest::newRow("contacts") << 9 << 9;
    QTest::newRow("kind 5") << 5 << 5;
}

void TestFolderTreeItems::folderUnderItsParent()
{
    QFETCH(qint32, kind);
    QFETCH(qint32, recordKind);
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Top of Personal Folders");
    f.folder(0x8022, 0x8042, "Inbox", kind);

    QTreeWidgetItem *item = f.item(0x8042);
    QVERIFY(item);
    QCOMPARE(item->parent(), f.item(0x8022));
    QCOMPARE(item->text(0), "Inbox");
    QCOMPARE(item->text(1), "32834");
    QCOMPARE(item->text(2), "32802");
    QCOMPARE(item->text(3), QString::number(kind));
    QCOMPARE(item->text(5), "0");
    QCOMPARE(item->text(7), "3");
    QCOMPARE(item->checkState(0), Qt::Unchecked);
    QVERIFY(item->isExpanded());

    FolderRecord2003 *record = f.record(0x8042);
    QVERIFY(record);
    QCOMPARE(record->treeItem, item);
    QCOMPARE(record->parentId, 0x8022u);
    QCOMPARE(record->kind, recordKind);
    QCOMPARE(record->checkState, FolderCheckState::Unchecked);
}

void TestFolderTreeItems::duplicateReportMakesOneItem()
{
    FolderTreeFixture<Format2002> f;
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Top");
    f.folder(0x122, 0x8022, "Top");
    f.folder(0x122, 0x8022, "Top");
    QCOMPARE(f.itemCount(), 2);
    QCOMPARE(f.recordCount(), 2);
}

void TestFolderTreeItems::lostAndFoundGathersEveryFolder()
{
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Top");
    const int items[] = {5, 2, 1};
    quint64 parent = 0x7000;
    for (int count : items) {
        f.lostFolder(5, parent);
        for (int i = 0; i < count; ++i)
            LostFoundRecordsOf<Format2003>()->appendMail();
        parent += 0x20;
    }
    QVERIFY(!LostFoundRecordsOf<Format2003>()->next);
    f.lostAndFound();

    QTreeWidgetItem *root = f.tree()->topLevelItem(0);
    QTreeWidgetItem *lost = root->child(root->childCount() - 1);
    QCOMPARE(lost->text(0), "Lost&Found(8)");
    QCOMPARE(lost->text(1), "4");
    QCOMPARE(lost->text(2), "6");
    QCOMPARE(lost->text(3), "1");
    QCOMPARE(lost->text(5), "1");
    QCOMPARE(lost->text(7), "3");
    QVERIFY(lost->icon(0).isNull());
    QCOMPARE(f.itemCount(), 3);

    const FolderRecord2003 *record = LostFoundRecordsOf<Format2003>();
    QCOMPARE(record->itemCount, 8u);
    QCOMPARE(record->nodeId, 4u);
    QCOMPARE(record->parentId, 6u);
    QCOMPARE(record->checkState, FolderCheckState::Unchecked);
}

void TestFolderTreeItems::noLostAndFoundItemWithoutLostItems()
{
    FolderTreeFixture<Format2002> f;
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Top");
    f.lostAndFound();
    QCOMPARE(f.itemCount(), 2);
}

void TestFolderTreeItems::unicodeFolderWithoutParentGoesUnderRoot()
{
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    f.folder(0x8022, 0x80E2, "Orphan", 9);
    QTreeWidgetItem *item = f.item(0x80E2);
    QVERIFY(item);
    QCOMPARE(item->parent(), f.tree()->topLevelItem(0));
    QCOMPARE(item->text(0), "Orphan");
    QCOMPARE(item->text(3), "1");
    QCOMPARE(item->text(5), "0");
    QVERIFY(item->icon(0).isNull());
    QCOMPARE(f.record(0x80E2)->treeItem, item);
    QCOMPARE(f.record(0x80E2)->kind, 9);
}

void TestFolderTreeItems::ansiFolderWithoutParentKeepsRecordOnly()
{
    FolderTreeFixture<Format2002> f;
    f.root(0, 0x122);
    f.folder(0x8022, 0x80E2, "Orphan", 9);
    QVERIFY(!f.item(0x80E2));
    QCOMPARE(f.itemCount(), 1);
    QVERIFY(f.record(0x80E2));
    QCOMPARE(f.record(0x80E2)->treeItem, nullptr);
    QCOMPARE(f.record(0x80E2)->kind, 9);
}

void TestFolderTreeItems::lostFolderMakesNoItem()
{
    // Lost&Found folders have no item of their own, in either format: the
    // one Lost&Found item stands for them.
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    f.lostFolder(5, 0x7000);
    QCOMPARE(f.itemCount(), 1);
    QCOMPARE(f.recordCount(), 1);
    QVERIFY(LostFoundRecordsOf<Format2003>());
    QCOMPARE(LostFoundRecordsOf<Format2003>()->treeItem, nullptr);
}

void TestFolderTreeItems::storeWithoutNamedFoldersGetsRootForLostAndFound()
{
    FolderTreeFixture<Format2003> f;
    f.lostFolder(5, 0x7000);
    LostFoundRecordsOf<Format2003>()->appendMail();
    f.lostAndFound();

    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    QTreeWidgetItem *root = f.tree()->topLevelItem(0);
    QCOMPARE(root->text(0), "Archive 2009.pst");
    QCOMPARE(root->childCount(), 1);
    QCOMPARE(root->child(0)->text(0), "Lost&Found(1)");
    // The root record lets the save start see what is checked.
    QVERIFY(FolderRecordsOf<Format2003>());
    QCOMPARE(FolderRecordsOf<Format2003>()->treeItem, root);
    QCOMPARE(FolderRecordsOf<Format2003>()->parentId, 0u);
}

void TestFolderTreeItems::ansiNameInStoreCodePage()
{
    FolderTreeFixture<Format2002> f;
    g_nStoreCodePage = 932;
    f.root(0, 0x122);
    f.folderNamed(0x122, 0x8022, QByteArray("\x98\x41\x97\x8D\x90\xE6"), 9);
    QCOMPARE(f.item(0x8022)->text(0), QString::fromUtf8("連絡先"));
    // A long name is shown whole.
    f.folderNamed(0x122, 0x8042, QByteArray(600, 'n'), 1);
    QCOMPARE(f.item(0x8042)->text(0), QString(600, QLatin1Char('n')));
}

// A folder goes under the first item of its parent's identifier in
// pre-order, whatever order the items came in, and never under an item the
// tree has dropped.
void TestFolderTreeItems::parentFoundAsTheTreeStands()
{
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "First");
    f.folder(0x122, 0x8042, "Second");
    // The same folder under two parents: the copy under "Second" came first,
    // the one under "First" comes first in the tree.
    f.folder(0x8042, 0x9000, "Copy B");
    f.folder(0x8022, 0x9000, "Copy A");
    QCOMPARE(f.item(0x9000)->text(0), "Copy A");
    f.folder(0x9000, 0x9020, "Child");
    QCOMPARE(f.item(0x9020)->parent()->text(0), "Copy A");

    delete f.item(0x9000); // "Copy A" and its child
    QCOMPARE(f.item(0x9000)->text(0), "Copy B");
    QVERIFY(!f.item(0x9020));

    // An item put into the tree by other code is found as well.
    auto *outside = new QTreeWidgetItem;
    outside->setText(FolderTreeColumn::NodeId, QString::number(0x9040));
    f.tree()->insertTopLevelItem(0, outside);
    QCOMPARE(f.item(0x9040), outside);

    f.reset();
    QVERIFY(!f.item(0x8022));
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Again");
    QCOMPARE(f.item(0x8022)->text(0), "Again");
    QCOMPARE(f.item(0x8022)->parent(), f.item(0x122));
}

void TestFolderTreeItems::deepChainNestsEveryFolderOpen()
{
    FolderTreeFixture<Format2003> f;
    f.tree()->show();
    f.root(0, 0x122);
    constexpr int kDepth = 3000;
    quint64 parent = 0x122;
    for (int level = 0; level < kDepth; ++level) {
        const quint64 node = 0x10000 + 0x20 * quint64(level);
        f.folder(parent, node, QStringLiteral("Level %1").arg(level));
        parent = node;
    }
    QCOMPARE(f.itemCount(), kDepth + 1);
    int depth = 0;
    for (QTreeWidgetItem *item = f.item(parent); item; item = item->parent()) {
        QVERIFY(item->isExpanded());
        ++depth;
    }
    QCOMPARE(depth, kDepth + 1);
    QCOMPARE(f.item(parent)->text(0), QStringLiteral("Level %1").arg(kDepth - 1));
}

// Folders side by side join an open folder within one batch of a scan's
// reports, each made current as the walk leaves it: the tree reads as it
// would after each change alone, but its view lays its rows out once, after
// the batch, not once per folder (thousands of folders made that
// quadratic), and then shows the batch's last folder.
void TestFolderTreeItems::wideBatchLaysTheTreeOutOnce()
{
    class CountingTree : public QTreeWidget {
    public:
        void doItemsLayout() override
        {
            ++layouts;
            QTreeWidget::doItemsLayout();
        }
        int layouts = 0;
    } tree;
    tree.setColumnCount(FolderTreeColumn::Count);
    tree.setUniformRowHeights(true);
    tree.resize(300, 200);
    tree.show();
    QTreeWidget list;
    auto *top = new QTreeWidgetItem(&tree, QStringList{"Top"});
    top->setExpanded(true);
    new QTreeWidgetItem(top, QStringList{"Inbox"});
    tree.setCurrentItem(top);
    QCoreApplication::processEvents();
    tree.layouts = 0;

    constexpr int kFolders = 300;
    ScanRowBatch batch;
    batch.begin(&tree);
    QTreeWidgetItem *folder = nullptr;
    for (int i = 0; i < kFolders; ++i) {
        folder = new QTreeWidgetItem(QStringList{QStringLiteral("F%1").arg(i)});
        folder->setText(FolderTreeColumn::NodeId, QString::number(0x10000 + i));
        FolderItemIndex::of(&tree).add(top, folder);
        qint32 suffixState = 0;
        batch.countRow(&tree, folder, suffixState, true, 1);
        batch.appendRow(&list, new QTreeWidgetItem(QStringList{QStringLiteral("mail %1").arg(i)}));
        // The walk climbs to the next folder: the list is cleared.
        batch.show(&list, &tree);
        QCOMPARE(folder->treeWidget(), &tree);
        QVERIFY(folder->isExpanded());
        QCOMPARE(tree.currentItem(), folder);
        QCOMPARE(folder->text(0), QStringLiteral("F%1(1)").arg(i));
        QCOMPARE(list.topLevelItemCount(), 1);
        list.clear();
    }
    QCOMPARE(tree.layouts, 0);
    batch.end(&list, &tree);
    // The view hears of it once the batches waiting are done too.
    QCOMPARE(tree.layouts, 0);
    QCoreApplication::processEvents();
    QCOMPARE(tree.layouts, 1);
    QCOMPARE(top->childCount(), kFolders + 1);
    QCOMPARE(tree.currentItem(), folder);
    QVERIFY(folder->isSelected());
    QCOMPARE(tree.selectedItems(), QList<QTreeWidgetItem *>{folder});
    // Scrolled to.
    const QRect shown = tree.visualItemRect(folder);
    QVERIFY(shown.top() >= 0 && shown.bottom() < tree.viewport()->height());
}

// A batch's change of folder the view has yet to hear of when the tree is
// emptied (a new scan starting right after a stopped one): it hears of
// nothing, and the next batch goes as usual.
void TestFolderTreeItems::batchBeforeAClearedTree()
{
    QTreeWidget tree;
    tree.setColumnCount(FolderTreeColumn::Count);
    tree.show();
    QTreeWidget list;
    auto *top = new QTreeWidgetItem(&tree, QStringList{"Top"});
    auto *inbox = new QTreeWidgetItem(top, QStringList{"Inbox"});
    tree.setCurrentItem(top);
    ScanRowBatch batch;
    batch.begin(&tree);
    qint32 suffixState = 0;
    batch.countRow(&tree, inbox, suffixState, true, 1);
    batch.end(&list, &tree);
    QCOMPARE(tree.currentItem(), inbox);
    tree.clear();
    QCoreApplication::processEvents();
    QCOMPARE(tree.currentItem(), nullptr);

    auto *again = new QTreeWidgetItem(&tree, QStringList{"Again"});
    batch.begin(&tree);
    suffixState = 0;
    batch.countRow(&tree, again, suffixState, true, 1);
    batch.end(&list, &tree);
    QCoreApplication::processEvents();
    QCOMPARE(tree.currentItem(), again);
    QVERIFY(again->isSelected());
}

namespace {

// Every item of a tree in pre-order: depth, texts and whether it is open.
QStringList TreeText(QTreeWidget *tree)
{
    QStringList lines;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
            ++depth;
        QStringList texts;
        for (int column = 0; column < FolderTreeColumn::Count; ++column)
            texts << (*it)->text(column);
        lines << QStringLiteral("%1 %2%3").arg(depth).arg(texts.join('|')).arg((*it)->isExpanded() ? " open" : "");
    }
    return lines;
}

// Folders of a scan: chains, siblings, copies of one folder under two
// parents, a folder whose parent has no item, Lost&Found.
template <class F>
void ReportFolders(FolderTreeFixture<F> &f)
{
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Top");
    f.folder(0x8022, 0x8042, "Inbox");
    f.folder(0x8042, 0x8062, "Archive");
    f.folder(0x8062, 0x8082, "2019");
    f.folder(0x8022, 0x80A2, "Sent Items");
    f.folder(0x8042, 0x80C2, "Projects");
    f.folder(0x80C2, 0x9000, "Copy B");
    f.folder(0x8062, 0x9000, "Copy A");
    f.folder(0x9000, 0x9020, "Below the first copy");
    f.folder(0x7000, 0x80E2, "Orphan");
    f.lostFolder(5, 0x7020);
    LostFoundRecordsOf<F>()->appendMail();
    f.lostAndFound();
}

} // namespace

// Held during a batch of a scan's reports, the folders join the tree in a
// step per parent, and the tree, the records' items and the lookups end as
// they would with every folder joining as it came.
void TestFolderTreeItems::heldFoldersJoinAsTheyWouldOneByOne()
{
    FolderTreeFixture<Format2003> f;
    f.tree()->show();
    ReportFolders(f);
    const QStringList oneByOne = TreeText(f.tree());
    QCOMPARE(f.item(0x9020)->parent()->text(0), "Copy A");

    // Held: only the root is in the tree, the others wait and are found.
    f.reset();
    FolderItemIndex &index = FolderItemIndex::of(f.tree());
    index.hold(true);
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Top");
    f.folder(0x8022, 0x8042, "Inbox");
    QCOMPARE(f.itemCount(), 1);
    QCOMPARE(f.item(0x8042)->parent(), f.item(0x8022));
    QCOMPARE(f.record(0x8042)->treeItem, f.item(0x8042));
    index.join();
    QCOMPARE(f.itemCount(), 3);

    // The whole scan held; a copied folder's lookup joins what waits.
    f.reset();
    index.hold(true);
    ReportFolders(f);
    index.join();
    QCOMPARE(TreeText(f.tree()), oneByOne);
    QCOMPARE(f.item(0x9020)->parent()->text(0), "Copy A");
    QCOMPARE(f.record(0x8082)->treeItem, f.item(0x8082));

    // Held again: the next folders join with the next step, or when holding ends.
    f.folder(0x8082, 0x80F2, "2020");
    QCOMPARE(f.item(0x80F2)->treeWidget(), nullptr);
    index.hold(false);
    QCOMPARE(f.item(0x80F2)->treeWidget(), f.tree());
    QVERIFY(f.item(0x80F2)->isExpanded());
}

// Folders waiting to join an item that leaves the tree go with it; the
// others still join.
void TestFolderTreeItems::heldFoldersLeaveWithTheirParent()
{
    FolderTreeFixture<Format2003> f;
    f.root(0, 0x122);
    f.folder(0x122, 0x8022, "Top");
    f.folder(0x122, 0x8042, "Other");
    FolderItemIndex &index = FolderItemIndex::of(f.tree());
    index.hold(true);
    f.folder(0x8022, 0x8062, "Inbox");
    f.folder(0x8062, 0x8082, "Below");
    f.folder(0x8042, 0x80A2, "Kept");
    delete f.item(0x8022);
    index.join();
    QVERIFY(!f.item(0x8062));
    QVERIFY(!f.item(0x8082));
    QCOMPARE(f.item(0x80A2)->parent(), f.item(0x8042));
    QCOMPARE(f.itemCount(), 3);

    // A tree cleared while folders wait.
    f.folder(0x8042, 0x80C2, "Gone");
    f.tree()->clear();
    index.hold(false);
    QCOMPARE(f.itemCount(), 0);
}

QTEST_MAIN(TestFolderTreeItems)
#include "tst_foldertreeitems.moc"
