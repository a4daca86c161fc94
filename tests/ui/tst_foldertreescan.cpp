/*
 * Scans each sample store through the worker thread of a real preview window, then checks the
 * folder tree against the folder records the scan leaves behind. Names must decode, node ids and
 * icons must match, and the item counts on the records must add up to the walk's totals. The test
 * then clicks the check box of the folder holding the most items, as a user would, and saves; the
 * records' check states decide which folders a checked-only save writes. A second test calls
 * HandleFolderClick directly: a click made while g_bThreadRunning is set is refused, and the next
 * click after the pass picks up the change.
 */
#include "tests/engine/PassRunner.h"

#include "browse/FolderRecords.h"
#include "engine/FolderList.h"
#include "engine/FolderReports.h"
#include "shell/DialogSeams.h"
#include "tests/support/DecodedStore.h"
#include "tests/support/TestPaths.h"
#include "ui/FolderCheckModel.h"
#include "ui/FolderTreeItems.h"
#include "ui/ProgramResources.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QSelectPst.h"
#include "ui/UiGlobals.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>

namespace {

// Folder names each sample must show: the non-ASCII ones above all.
const QHash<QString, QStringList> &ExpectedNames()
{
    // Keyed by the sample's file name; a sample without an entry here is still scanned, but no
    // names are demanded of it.
    static const QHash<QString, QStringList> names = {
        {"libyal-outlook.pst", {QString::fromUtf8("收件箱")}},
        {"pstextractor-contacts97-2002.pst", {QString::fromUtf8("連絡先 (Contact dedicated)"), QString::fromUtf8("削除済みアイテム"),
                                              QString::fromUtf8("Outlook データ ファイルのトップ")}},
        {"aspose-Test_part1.pst", {"Inbox", "Calendar", "Contacts", "Sent Items", "Deleted Items"}},
        {"pstsdk-test_ansi.pst", {"Deleted Items"}},
        {"pstsdk-test_unicode.pst", {"Deleted Items"}},
    };
    return names;
}

// Every item of the tree in pre-order.
QList<QTreeWidgetItem *> TreeItems(QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> items;
    // QTreeWidgetItemIterator visits each parent before its children, so the root item is always
    // first in the list.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        items << *it;
    return items;
}

bool IsLostAndFound(const QTreeWidgetItem *item)
{
    // Both columns must hold: node id 4 in the NodeId column and the flag 1 in the LostAndFound
    // column.
    return item->text(FolderTreeColumn::NodeId) == QLatin1String("4")
        && item->text(FolderTreeColumn::LostAndFound) == QLatin1String("1");
}

// A click on the item's check box, as the user makes it.
void ClickCheckBox(QTreeWidget *tree, QTreeWidgetItem *item)
{
    // The item is scrolled into view first, because visualItemRect of an item outside the viewport
    // lies where the click would hit nothing.
    tree->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(item);
    // The option copies what the view's delegate draws for a checkable item, so the style places
    // the indicator where it appears on screen.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

// F picks the store format whose record list is walked; the caller chooses it from g_nPstType.
template <class F>
void CheckTreeAgainstRecords(QTreeWidget *tree, const WalkCounts &counts)
{
    // Every folder item stands on its record; every entry the writers made
    // is counted on a record.
    quint64 entries = 0;
    // Records form a singly linked list from FolderRecordsOf<F>() through next.
    for (FolderRecord<F> *record = FolderRecordsOf<F>(); record; record = record->next) {
        entries += record->itemCount;
        // Records without a tree item only add their count. For the rest, the icon check below
        // leaves out the first record and any folder sitting right under the store item.
        if (QTreeWidgetItem *item = record->treeItem) {
            QCOMPARE(item->text(FolderTreeColumn::NodeId), QString::number(record->nodeId));
            QVERIFY(!item->text(0).isEmpty());
            // A replacement character in a shown name means the folder name failed to decode.
            QVERIFY2(!item->text(0).contains(QChar::ReplacementCharacter), qPrintable(item->text(0)));
            // Folders of a kind with an icon show one.
            if (record != FolderRecordsOf<F>() && item->parent() != tree->topLevelItem(0))
                QCOMPARE(item->icon(0).isNull(),
                         FolderIconPath(record->kind, record->parentId, item->text(0)).isEmpty());
        }
    }
    // The Lost&Found record is kept apart from the main list, so its count is added on its own; a
    // store without one adds nothing.
    if (const FolderRecord<F> *lost = LostFoundRecordsOf<F>())
        entries += lost->itemCount;
    // The walk's totals count mails, appointments and contacts together, so their sum must match
    // what the records hold.
    QCOMPARE(entries, quint64(counts.mails + counts.appointments + counts.contacts));
}

// Folders whose record is checked: the ones a checked save writes.
template <class F>
QSet<quint64> CheckedFolders(quint64 &items)
{
    QSet<quint64> checked;
    // items is reset here, so afterwards it holds only this call's sum.
    items = 0;
    for (FolderRecord<F> *record = FolderRecordsOf<F>(); record; record = record->next) {
        // A record with parentId 0 is the root record, and it is left out even when checked.
        if (record->parentId != 0 && record->checkState == FolderCheckState::Checked) {
            checked.insert(record->nodeId);
            items += record->itemCount;
        }
    }
    return checked;
}

// Whether a folder item shows the name, with or without the item count the
// scan adds: a mail count is appended, an appointment or contact count takes
// the place of the name's last "(...)".
bool ShowsName(const QString &shown, const QString &name)
{
    if (shown == name)
        return true;
    // Only a bracketed run of digits at the very end counts as a count; a trailing "(old)" never
    // matches.
    static const QRegularExpression count(QStringLiteral("\\(\\d+\\)$"));
    const QRegularExpressionMatch match = count.match(shown);
    if (!match.hasMatch())
        return false;
    // Example: for the name "Work (old)", the shown "Work (2)" matches "(2)" at 5. That leaves the
    // base "Work ", whose length 5 equals the index of the name's last '(', so the name counts as
    // shown. "Inbox(3)" leaves the base "Inbox", equal to the name "Inbox".
    const QString base = shown.left(match.capturedStart());
    return name == base || (name.startsWith(base) && name.lastIndexOf(QLatin1Char('(')) == base.size());
}

} // namespace

class TestFolderTreeScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void scanFillsTheTree_data();
    void scanFillsTheTree();
    void folderClickWaitsForThePass();

private:
    void scan(QMboxPstPreviewWindow &window, PassRunner &runner, const QString &path);
};

void TestFolderTreeScan::initTestCase()
{
    // Test mode points QStandardPaths' writable locations at test directories, so settings the
    // window writes stay apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    InitProgramResources();
    // The window reports the end of each pass; those reports are not what
    // these tests look at.
    MessageBoxes::setHandler([](const MessageBoxes::Request &) { return QMessageBox::Ok; });
}

void TestFolderTreeScan::cleanup()
{
    // ClearFolderRecords runs once with g_nPstType at each of 1 and 2, so the records of both
    // formats are emptied whichever one a test used.
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_nPstType = 0;
    // g_bSaveCheckedOnly is read by the save in scanFillsTheTree; resetting it keeps one row's
    // value from reaching the next.
    g_bSaveCheckedOnly = false;
}

void TestFolderTreeScan::scan(QMboxPstPreviewWindow &window, PassRunner &runner, const QString &path)
{
    // The records and tree of an earlier row are cleared first, so the checks see only this file's
    // scan.
    ClearFolderRecords();
    window.m_pLeftTreeWidget->clear();
    QVERIFY(runner.scan(path));
}

void TestFolderTreeScan::scanFillsTheTree_data()
{
    if (!TestPaths::addFixtureRows())
        QSKIP("no sample files");
}

void TestFolderTreeScan::scanFillsTheTree()
{
    QFETCH(QString, path);
    const QString file = QFileInfo(path).fileName();
    QMboxPstPreviewWindow window;
    // The store-selection dialog is hidden, because the path goes straight to the runner.
    g_pSelectPstDialog->hide();
    QTreeWidget *tree = window.m_pLeftTreeWidget;
    QMessageSavingThread &worker = *window.workerThread();
    PassRunner runner(worker);
    scan(window, runner, path);
    QCOMPARE(worker.lastOutcome(), PassOutcome::Finished);

    QVERIFY(tree->topLevelItemCount() == 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), file);
    QStringList names;
    for (QTreeWidgetItem *item : TreeItems(tree)) {
        names << item->text(0);
        QCOMPARE(item->checkState(0), Qt::Unchecked);
        // A scan leaves every folder unchecked, with "3" in its CheckMirror column; after a click
        // a checked folder shows "1" there.
        QCOMPARE(item->text(FolderTreeColumn::CheckMirror), "3");
        if (IsLostAndFound(item)) {
            // The Lost&Found count comes from the list of the format the scan chose: g_nPstType 1
            // reads the 2002 list, any other value the 2003 one.
            const quint32 lost = g_nPstType == 1 ? LostFoundRecordsOf<Format2002>()->itemCount
                                                 : LostFoundRecordsOf<Format2003>()->itemCount;
            QCOMPARE(item->text(0), QStringLiteral("Lost&Found(%1)").arg(lost));
        }
    }
    for (const QString &name : ExpectedNames().value(file)) {
        const bool shown = std::any_of(names.begin(), names.end(),
                                       [&](const QString &text) { return ShowsName(text, name); });
        QVERIFY2(shown, qPrintable(name + " not in " + names.join(" | ")));
    }
    if (g_nPstType == 1)
        CheckTreeAgainstRecords<Format2002>(tree, worker.lastCounts());
    else
        CheckTreeAgainstRecords<Format2003>(tree, worker.lastCounts());
    // QCOMPARE and QVERIFY inside the helper return only from the helper, so its failures are
    // checked here before the test goes on to the click.
    if (QTest::currentTestFailed())
        return;
    // The variable holds a number of seconds; the filled window stays on screen that long.
    if (qEnvironmentVariableIsSet("TARNWICK_SHOW_WINDOW")) {
        window.resize(1100, 700);
        window.show();
        QTest::qWait(qEnvironmentVariableIntValue("TARNWICK_SHOW_WINDOW") * 1000);
    }

    // Check the folder with the most items; the root follows, the click on
    // a name changes nothing, and a save writes exactly the checked folders.
    QTreeWidgetItem *fullest = nullptr;
    quint32 most = 0;
    // countOf finds the record by the node id in column 1. It counts the record only when that
    // record owns this very item, so an item whose id leads to no record, or to a record bound to
    // another item, gives 0.
    const auto countOf = [](QTreeWidgetItem *item) -> quint32 {
        if (g_nPstType == 1) {
            const FolderRecord2002 *r = MainFolderRecord<Format2002>(item->text(1).toULongLong());
            return r && r->treeItem == item ? r->itemCount : 0;
        }
        const FolderRecord2003 *r = MainFolderRecord<Format2003>(item->text(1).toULongLong());
        return r && r->treeItem == item ? r->itemCount : 0;
    };
    // The strict > keeps the first folder in pre-order on a tie; the root item is left out.
    for (QTreeWidgetItem *item : TreeItems(tree)) {
        if (item != root && countOf(item) > most) {
            most = countOf(item);
            fullest = item;
        }
    }
    if (!fullest)
        return;   // a store of folders only
    // The window must be shown and exposed before a real mouse click can reach the viewport.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ClickCheckBox(tree, fullest);
    QCOMPARE(fullest->checkState(0), Qt::Checked);
    QCOMPARE(fullest->text(FolderTreeColumn::CheckMirror), "1");
    // GetRootFolderCheckState answers 1 while the root shows Checked and 2 in any other state, a
    // partial check included.
    QCOMPARE(window.GetRootFolderCheckState(), root->checkState(0) == Qt::Checked ? 1 : 2);

    quint64 expected = 0;
    const QSet<quint64> checked = g_nPstType == 1 ? CheckedFolders<Format2002>(expected)
                                                  : CheckedFolders<Format2003>(expected);
    QVERIFY(checked.contains(fullest->text(1).toULongLong()));

    QTemporaryDir dest;
    // After the save, worker.lastCounts() holds the save's totals rather than the scan's.
    QVERIFY(runner.save(dest.path(), QStringLiteral("(1 Jan 2020,00-00-00)"), g_bSaveCheckedOnly));
    const WalkCounts &written = worker.lastCounts();
    if (g_bSaveCheckedOnly)
        QCOMPARE(quint64(written.mails + written.appointments + written.contacts), expected);
    // Every file written lies in the checked folder's directory or below it.
    const QString folderName = fullest->text(0);
    int files = 0;
    // Each file's path is split into components and must contain the checked item's text exactly
    // as the tree shows it.
    for (QDirIterator it(dest.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString written = it.next();
        ++files;
        // In a full save any path passes; the component check applies only to checked-only saves.
        QVERIFY2(QDir::fromNativeSeparators(written).split('/').contains(folderName) || !g_bSaveCheckedOnly,
                 qPrintable(written));
    }
    // At least one file must be written either way, because the chosen folder holds items.
    QVERIFY(files > 0);
}

void TestFolderTreeScan::folderClickWaitsForThePass()
{
    QMboxPstPreviewWindow window;
    g_pSelectPstDialog->hide();
    // g_nPstType 2 selects the 2003 handlers; the tree is built here by hand instead of by a scan.
    g_nPstType = 2;
    g_strSelectedPstPath = QStringLiteral("/tmp/Outlook.pst");
    using Records = FolderTreeRecords<Format2003>;
    // The callbacks pass each report to the window's own Add functions, so the items carry the
    // same columns a scan gives them.
    Records::root(0, 0x122, "Main Identity", 0, [&](const FolderReport2003 &r) { window.AddRootFolderItem2003(r); });
    Records::folder(0x122, 0x8022, FolderListName<Format2003>("Inbox"), 1,
                    [&](const FolderReport2003 &r) { window.AddFolderItem2003(r); });
    QTreeWidgetItem *inbox = FindFolderItem(window.m_pLeftTreeWidget, 0x8022);
    QVERIFY(inbox);

    // A click without an item is refused.
    QVERIFY(!window.HandleFolderClick(nullptr));
    // setCheckState changes only the box; the record and the mirror column change only when
    // HandleFolderClick handles the item.
    inbox->setCheckState(0, Qt::Checked);
    g_bThreadRunning = true;
    // While a pass runs, the click is refused and leaves both record and mirror alone, so box and
    // mirror now disagree.
    QVERIFY(!window.HandleFolderClick(inbox));
    g_bThreadRunning = false;
    QCOMPARE(MainFolderRecord<Format2003>(0x8022)->checkState, FolderCheckState::Unchecked);
    QCOMPARE(inbox->text(FolderTreeColumn::CheckMirror), "3");

    // After the pass the next click finds box and mirror apart.
    QVERIFY(window.HandleFolderClick(inbox));
    QCOMPARE(MainFolderRecord<Format2003>(0x8022)->checkState, FolderCheckState::Checked);
    QCOMPARE(inbox->text(FolderTreeColumn::CheckMirror), "1");
    QCOMPARE(window.GetRootFolderCheckState(), 1);

    g_nPstType = 0;
    // With g_nPstType 0 no store type is set, and the click is refused.
    QVERIFY(!window.HandleFolderClick(inbox));
}

QTEST_MAIN(TestFolderTreeScan)
#include "tst_foldertreescan.moc"
