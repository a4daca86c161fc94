#include "FolderTreeFixture.h"

#include "ui/FolderCheckModel.h"

#include <QTest>

namespace {

// The usual tree: the root item, Top under it, and under Top the folder F
// (children A and B, A with child A1) and its sibling G.
enum : quint32 { Root = 0x122, Top = 0x8022, Fid = 0x8042, A = 0x8062, B = 0x8082, A1 = 0x80A2, G = 0x80C2 };

template <class F>
void BuildUsualTree(FolderTreeFixture<F> &f)
{
    f.root(0, Root);
    f.folder(Root, Top, "Top of Personal Folders");
    f.folder(Top, Fid, "F");
    f.folder(Fid, A, "A");
    f.folder(Fid, B, "B");
    f.folder(A, A1, "A1");
    f.folder(Top, G, "G");
}

// A click on an item, as the folder click handles it: a click on the box
// toggles it the way Qt does for a two-state item; the check handling runs
// only when the box and its mirror differ.
template <class F>
void Click(FolderTreeFixture<F> &f, quint32 nodeId, bool onBox = true)
{
    QTreeWidgetItem *item = f.item(nodeId);
    if (onBox)
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    if (ClickToggledCheckBox(item))
        FolderCheckModel<F>::HandleFolderCheck(f.tree(), item);
}

// Box, mirror and record of a folder all say the state.
template <class F>
bool Agree(FolderTreeFixture<F> &f, quint32 nodeId, int state)
{
    static const Qt::CheckState boxes[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked};
    QTreeWidgetItem *item = f.item(nodeId);
    FolderRecord<F> *record = f.record(nodeId);
    const bool ok = item && record && item->checkState(0) == boxes[state]
        && item->text(7) == QString::number(state) && int(record->checkState) == state;
    if (!ok)
        qWarning("node %x: box %d, mirror %s, record %d; expected %d", nodeId, item ? int(item->checkState(0)) : -1,
                 item ? qPrintable(item->text(7)) : "-", record ? int(record->checkState) : -1, state);
    return ok;
}

template <class F>
void CheckFolderWithChildren()
{
    FolderTreeFixture<F> f;
    BuildUsualTree(f);
    Click(f, Fid);
    for (quint32 id : {Fid, A, B, A1})
        QVERIFY(Agree(f, id, 1));
    QVERIFY(Agree(f, G, 3));
    QVERIFY(Agree(f, Top, 2));
    QVERIFY(Agree(f, Root, 2));

    // Unchecking A: A and A1 follow, F and its ancestors are partly checked.
    Click(f, A);
    QVERIFY(Agree(f, A, 3));
    QVERIFY(Agree(f, A1, 3));
    QVERIFY(Agree(f, B, 1));
    QVERIFY(Agree(f, Fid, 2));
    QVERIFY(Agree(f, Top, 2));
    QVERIFY(Agree(f, Root, 2));

    // Checking G too makes Top partly checked still (F is), then checking A
    // again makes everything checked.
    Click(f, G);
    QVERIFY(Agree(f, Top, 2));
    Click(f, A);
    for (quint32 id : {Root, Top, Fid, A, B, A1, G})
        QVERIFY(Agree(f, id, 1));
}

} // namespace

class TestFolderCheckModel : public QObject {
    Q_OBJECT

private slots:
    void checkingAndUncheckingFolders();
    void checkingAndUncheckingFoldersAnsi();
    void rootClickChecksEverything();
    void oneCheckedFolderMakesRootPartial();
    void rootStateBeforeAnyCheck();
    void clickOnNameChangesNothing();
    void clickOnPartialBoxChecksSubtree();
    void lostAndFoundCheck();
    void recordsNamingEachOtherEndPropagation();
    void recordWithoutItemStillPropagated();
    void clickRule_data();
    void clickRule();
};

void TestFolderCheckModel::checkingAndUncheckingFolders()
{
    CheckFolderWithChildren<Format2003>();
}

void TestFolderCheckModel::checkingAndUncheckingFoldersAnsi()
{
    CheckFolderWithChildren<Format2002>();
}

void TestFolderCheckModel::rootClickChecksEverything()
{
    FolderTreeFixture<Format2003> f;
    BuildUsualTree(f);
    g_bSaveCheckedOnly = true;
    Click(f, Root);
    for (quint32 id : {Root, Top, Fid, A, B, A1, G})
        QVERIFY(Agree(f, id, 1));
    QCOMPARE(GetRootFolderCheckState(), 1);
    QCOMPARE(g_bSaveCheckedOnly, false);

    Click(f, Root);
    for (quint32 id : {Root, Top, Fid, A, B, A1, G})
        QVERIFY(Agree(f, id, 3));
    QCOMPARE(GetRootFolderCheckState(), 3);
}

void TestFolderCheckModel::oneCheckedFolderMakesRootPartial()
{
    FolderTreeFixture<Format2002> f;
    BuildUsualTree(f);
    g_bSaveCheckedOnly = false;
    Click(f, A1);
    QVERIFY(Agree(f, A1, 1));
    QVERIFY(Agree(f, A, 1));     // its only child is checked
    QVERIFY(Agree(f, Fid, 2));
    QVERIFY(Agree(f, Root, 2));
    QCOMPARE(GetRootFolderCheckState(), 2);
    QCOMPARE(g_bSaveCheckedOnly, true);
    g_bSaveCheckedOnly = false;
}

void TestFolderCheckModel::rootStateBeforeAnyCheck()
{
    FolderTreeFixture<Format2003> f;
    QCOMPARE(GetRootFolderCheckState(), 0);   // no records at all
    BuildUsualTree(f);
    g_bSaveCheckedOnly = true;
    QCOMPARE(GetRootFolderCheckState(), 0);
    QCOMPARE(g_bSaveCheckedOnly, true);
    g_bSaveCheckedOnly = false;
    g_nPstType = 0;
    QCOMPARE(GetRootFolderCheckState(), 0);
}

void TestFolderCheckModel::clickOnNameChangesNothing()
{
    FolderTreeFixture<Format2003> f;
    BuildUsualTree(f);
    Click(f, Fid);
    Click(f, Fid, false);
    Click(f, A, false);
    Click(f, Top, false);
    QVERIFY(Agree(f, Fid, 1));
    QVERIFY(Agree(f, A, 1));
    QVERIFY(Agree(f, Top, 2));
    QVERIFY(Agree(f, G, 3));
}

void TestFolderCheckModel::clickOnPartialBoxChecksSubtree()
{
    FolderTreeFixture<Format2003> f;
    BuildUsualTree(f);
    Click(f, A1);
    QVERIFY(Agree(f, Fid, 2));
    Click(f, Fid);   // Qt makes a partly checked box Checked
    for (quint32 id : {Fid, A, B, A1})
        QVERIFY(Agree(f, id, 1));
}

void TestFolderCheckModel::lostAndFoundCheck()
{
    FolderTreeFixture<Format2003> f;
    BuildUsualTree(f);
    f.lostFolder(5, 0x7000);
    f.lostAndFound();
    QTreeWidgetItem *lost = f.item(4);
    QVERIFY(lost);
    const int records = f.recordCount();

    Click(f, 4);
    QCOMPARE(lost->checkState(0), Qt::Checked);
    QCOMPARE(lost->text(7), "1");
    QCOMPARE(f.recordCount(), records);
    QVERIFY(!f.record(4));
    QVERIFY(Agree(f, Root, 2));
    QVERIFY(Agree(f, Top, 3));
    // The save goes by the Lost&Found record: it follows the box.
    QCOMPARE(LostFoundRecordsOf<Format2003>()->checkState, FolderCheckState::Checked);

    Click(f, Top);
    QVERIFY(Agree(f, Root, 1));
    Click(f, 4);
    QVERIFY(Agree(f, Root, 2));
    QCOMPARE(LostFoundRecordsOf<Format2003>()->checkState, FolderCheckState::Unchecked);

    // Checking and unchecking everything takes Lost&Found along.
    Click(f, Root);
    QCOMPARE(LostFoundRecordsOf<Format2003>()->checkState, FolderCheckState::Checked);
}

void TestFolderCheckModel::recordsNamingEachOtherEndPropagation()
{
    FolderTreeFixture<Format2003> f;
    f.root(0, Root);
    f.folder(Root, Top, "Top");
    // Two records naming each other as parent (a damaged store); neither
    // has an item below Top.
    f.folder(0x9002, 0x9022, "X");
    f.folder(0x9022, 0x9002, "Y");
    FolderRecord2003 *x = f.record(0x9022);
    FolderRecord2003 *y = f.record(0x9002);
    QVERIFY(x && y);
    FolderCheckModel<Format2003>::PropagateCheckToChildren(f.tree(), x->treeItem, 1);
    QCOMPARE(x->checkState, FolderCheckState::Checked);
    QCOMPARE(y->checkState, FolderCheckState::Checked);
    FolderCheckModel<Format2003>::PropagateCheckToChildren(f.tree(), y->treeItem, 3);
    QCOMPARE(x->checkState, FolderCheckState::Unchecked);
    QCOMPARE(y->checkState, FolderCheckState::Unchecked);
}

void TestFolderCheckModel::recordWithoutItemStillPropagated()
{
    // ANSI: a folder whose parent has no item keeps a record only; checking
    // its parent's folder later still reaches it through the records.
    FolderTreeFixture<Format2002> f;
    f.root(0, Root);
    f.folder(Root, Top, "Top");
    f.folder(0x8E02, 0x8E22, "Hidden");
    f.folder(Top, 0x8E02, "Late parent");
    QVERIFY(!f.item(0x8E22));
    Click(f, 0x8E02);
    QCOMPARE(f.record(0x8E22)->checkState, FolderCheckState::Checked);
}

void TestFolderCheckModel::clickRule_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("mirror");
    QTest::addColumn<bool>("handled");
    QTest::newRow("partial, mirror 1") << int(Qt::PartiallyChecked) << "1" << false;
    QTest::newRow("partial, mirror 3") << int(Qt::PartiallyChecked) << "3" << false;
    QTest::newRow("checked, mirror 3") << int(Qt::Checked) << "3" << true;
    QTest::newRow("checked, mirror 2") << int(Qt::Checked) << "2" << true;
    QTest::newRow("checked, mirror 1") << int(Qt::Checked) << "1" << false;
    QTest::newRow("unchecked, mirror 1") << int(Qt::Unchecked) << "1" << true;
    QTest::newRow("unchecked, mirror empty") << int(Qt::Unchecked) << "" << true;
    QTest::newRow("unchecked, mirror 3") << int(Qt::Unchecked) << "3" << false;
}

void TestFolderCheckModel::clickRule()
{
    QFETCH(int, box);
    QFETCH(QString, mirror);
    QFETCH(bool, handled);
    QTreeWidgetItem item;
    item.setCheckState(0, Qt::CheckState(box));
    item.setText(7, mirror);
    QCOMPARE(ClickToggledCheckBox(&item), handled);
}

QTEST_MAIN(TestFolderCheckModel)
#include "tst_foldercheckmodel.moc"
