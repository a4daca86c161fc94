/*
 * Runs the Unicode walker (CImportMails2003) and the ANSI walker (CImportMails2002) over
 * hand-built FakeStore node trees in two modes. A scan (ListEntry) reports folders through
 * signals, builds the global folder records and announces each item's row on a record. A save
 * writes mbox, ics and vcf files under an output root that mirrors the folder tree, with items
 * whose folder is missing going under Lost&Found. The walkers share global state: the record
 * lists, g_bAbortProcess, g_bAddRootItem, g_nNodeCounter and the calendar and contact file lists.
 * init and cleanup reset that state around each test, and FolderReportLog turns folder reports
 * into strings so their order can be compared.
 */
#include "FakeStore.h"

#include "browse/FolderRecords.h"
#include "engine/CImportMails2002.h"
#include "engine/CImportMails2003.h"
#include "engine/Gathering.h"
#include "engine/RunState.h"
#include "platform/DirectoryCursor.h"
#include "platform/TreeRemoval.h"
#include "tests/support/ListedFiles.h"
#include "tests/writers/FileBytes.h"
#include "writers/TextHelpers.h"
#include "writers/WriterGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The folder reports of walks, noted as they go out.
class FolderReportLog {
public:
    // The walker is the connection's context object, so the connection ends when that walker is
    // destroyed and a later walker in the same test logs only its own reports.
    void listen(CImportMails2003 &walker)
    {
        QObject::connect(&walker, &CImportMails2003::SendFolderData, &walker,
                         [this](const FolderReport2003 &r) { note(r); });
    }
    // The ANSI walker's folder reports feed the same calls list and the same string format, so
    // both formats are checked against identical expectations.
    void listen(CImportMails2002 &walker)
    {
        QObject::connect(&walker, &CImportMails2002::SendFolderData2, &walker,
                         [this](const FolderReport2002 &r) { note(r); });
    }

    // One string per report, in the order the walker emitted them; init clears it before each
    // test.
    QStringList calls;

private:
    // Formats one report by its What value; node ids are printed in hex, e.g. a Folder report with
    // parent 0x8022, node 0x8042 and kind 1 becomes "folder 8022 8042 1".
    template <class F>
    void note(const FolderReport<F> &r)
    {
        switch (r.what) {
        case FolderReport<F>::What::Root:
            calls << QStringLiteral("root %1 %2 %3 %4").arg(quint64(r.parentId), 0, 16).arg(quint64(r.nodeId), 0, 16)
                         .arg(QString::fromLatin1(r.name)).arg(r.kind);
            break;
        case FolderReport<F>::What::Folder:
            // Folder reports carry no name, only the kind, plus " lost" when the report is for a
            // Lost&Found subfolder.
            calls << QStringLiteral("folder %1 %2 %3%4").arg(quint64(r.parentId), 0, 16).arg(quint64(r.nodeId), 0, 16)
                         .arg(r.kind).arg(r.lostAndFound ? " lost" : "");
            break;
        case FolderReport<F>::What::LostAndFound:
            calls << QStringLiteral("lost and found");
            break;
        }
    }
};

// The usual shape of a store: the root folder, the top of the folder tree
// with its folders and items, and two items no folder holds.
template <class F>
void AddUsualStore(FakeStore<F> &s)
{
    // The third argument is the node the new one hangs from in the tree; the pointer each add
    // returns serves as that argument for later children.
    auto *root = s.add(0x122, 0, nullptr, [] { return FolderItem<F>(QString()); });
    auto *top = s.add(0x8022, 0x122, root, [] { return FolderItem<F>("Top of Personal Folders"); });
    auto *inbox = s.add(0x8042, 0x8022, top, [] { return FolderItem<F>("Inbox"); });
    s.add(0x200024, 0x8042, inbox, [] { return MailItem<F>("first"); });
    s.add(0x200044, 0x8042, inbox, [] { return MailItem<F>("second"); });
    auto *calendar = s.add(0x8062, 0x8022, top, [] { return FolderItem<F>("Calendar", ItemKind::Appointment); });
    s.add(0x200064, 0x8062, calendar, [] { return AppointmentItem<F>("meeting"); });
    auto *contacts = s.add(0x8082, 0x8022, top, [] { return FolderItem<F>("Contacts", ItemKind::Contact); });
    s.add(0x200084, 0x8082, contacts, [] { return ContactItem<F>("Ann"); });
    s.add(0x80A2, 0x8022, top, [] { return FolderItem<F>("Deleted Items"); });
    // Parent 0x9999 names no folder of the store, so a save puts this mail under Lost&Found in a
    // subfolder named after that parent.
    s.add(0x300004, 0x9999, nullptr, [] { return MailItem<F>("orphan"); });
    // An item with parent 0 goes straight into Lost&Found.mbox, with no subfolder.
    s.add(0x300024, 0, nullptr, [] { return MailItem<F>("nobody's"); });
}

// The rows a Unicode walk announced: the record's node, a text of the row
// and the row's node.
template <class Entry>
QStringList RowsOf(const QSignalSpy &spy, RowText Entry::*text)
{
    // Each spied emission carries the record pointer and the list entry pointer; the member
    // pointer picks which text field to show, e.g. "8042 first 200024" for the first mail in the
    // Inbox.
    QStringList rows;
    for (const QList<QVariant> &args : spy) {
        const auto *record = args.at(0).value<FolderRecord2003 *>();
        const Entry *entry = args.at(1).value<Entry *>();
        rows << QStringLiteral("%1 %2 %3").arg(record->nodeId, 0, 16).arg(Utf16Text(entry->*text)).arg(entry->node->nid, 0, 16);
    }
    return rows;
}

// Counts lines starting with "From " as mbox message separators; returns -1 when the file cannot
// be opened, so a missing mailbox fails a count comparison instead of reading as empty.
int MessageCount(const QString &mbox)
{
    QFile file(mbox);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        count += line.startsWith("From ");
    return count;
}

} // namespace

// The walk over hand-made node trees: what a scan reports, what a save
// writes where, copies, Lost&Found, the check filter and a stop.
class TestWalk : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scanReportsFoldersAndItems();
    void lostAndFoundReportsFollowTheKind();
    void reportsGoOutInWalkOrder();
    void saveMirrorsTheFolders();
    void ansiSaveMirrorsTheFolders();
    void copiesNeverDuplicateAnItem();
    void unusableNodeTakesItsCopy();
    void lostAndFoundNeverShadowsAFolder();
    void unwrittenItemsMakeNoDirectory();
    void climbEndsAtAFolderMetBefore();
    void folderKeepsOneDirectory();
    void checkedSaveFollowsTheRecords();
    void checkStateLookup();
    void stopFinishesTheNodeInHand();
    void emptyTreeReportsOnlyTheCaption();
    void cutItemsCountAsDamaged();
    void deepFolderChains();

private:
    // A scan writes nothing, so no output root is set.
    template <class Walker, class F>
    void scan(Walker &walker, FakeStore<F> &store)
    {
        PassSettings settings;
        settings.mode = WriterMode::ListEntry;
        settings.pstPath = "/x/Outlook.pst";
        walker.Walk(store.data, store, settings);
    }
    // Each save gets its own output root, numbered by m_saves (the first is Outlook_(1).mbox), so
    // two saves in one test never write into the same tree; the root is returned for the checks.
    template <class Walker, class F>
    QString save(Walker &walker, FakeStore<F> &store, bool checkedOnly = false)
    {
        PassSettings settings;
        settings.mode = WriterMode::Save;
        settings.pstPath = "/x/Outlook.pst";
        settings.outputRoot = m_dest->path() + QStringLiteral("/Outlook_(%1).mbox").arg(++m_saves);
        settings.saveCheckedOnly = checkedOnly;
        walker.Walk(store.data, store, settings);
        return settings.outputRoot;
    }

    // Recreated in init, which replaces and removes the previous test's temporary directory.
    std::unique_ptr<QTemporaryDir> m_dest;
    int m_saves = 0;
    FolderReportLog m_builder;
};

// g_bAddRootItem starts true because a scan clears it once the root has been reported; the node
// counter and abort flag are reset for the same reason.
void TestWalk::init()
{
    m_dest = std::make_unique<QTemporaryDir>();
    m_builder.calls.clear();
    g_bAddRootItem = true;
    g_bAbortProcess = false;
    g_nNodeCounter = 0;
}

// ClearFolderRecords acts on the list that g_nPstType selects, so it runs once with each of the
// two type values to free both the ANSI and the Unicode records.
void TestWalk::cleanup()
{
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_nPstType = 0;
    g_bAbortProcess = false;
    g_listCalendarFiles.clear();
    g_listContactFiles.clear();
}

void TestWalk::scanReportsFoldersAndItems()
{
    FakeStore<Format2003> store;
    AddUsualStore(store);
    // The start signal passes this counter on as its first argument; 12 is also the number of
    // nodes in the usual store, which gives one progress step per node.
    g_nNodeCounter = 12;
    CImportMails2003 walker;
    m_builder.listen(walker);
    QSignalSpy start(&walker, &CImportMails2003::JumpToThreadClassForSave);
    QSignalSpy steps(&walker, &CImportMails2003::JumpToThreadClassForSavingProgress);
    QSignalSpy up(&walker, &CImportMails2003::ParentIsChanged);
    QSignalSpy mails(&walker, &CImportMails2003::SenddptrPointer);
    QSignalSpy appointments(&walker, &CImportMails2003::SendCalenderData);
    QSignalSpy contacts(&walker, &CImportMails2003::SendContactData);
    scan(walker, store);

    QCOMPARE(start.count(), 1);
    QCOMPARE(start.first().at(0).toUInt(), 12u);
    QCOMPARE(start.first().at(1).toString(), QString("Scanning in progress. Please wait..."));
    // One progress step for each of the 12 nodes, folders and items alike.
    QCOMPARE(steps.count(), 12);
    // Up from the last mail, the appointment, the contact, and twice from Deleted Items.
    QCOMPARE(up.count(), 5);
    QVERIFY(up.first().at(0).toBool());
    // Each folder once, also when items are placed in it; one Lost&Found
    // call, as the item of parent 0 would relabel the record the same way.
    QCOMPARE(m_builder.calls, (QStringList{
        "root 0 122 Main Identity 0",
        "folder 122 8022 1",
        "folder 8022 8042 1",
        "folder 8022 8062 8",
        "folder 8022 8082 9",
        "folder 8022 80a2 1",
        "folder 5 9999 1 lost",         // the orphan, below its missing parent
        "lost and found",
    }));
    // The root is not counted as a folder: Top, Inbox, Calendar, Contacts and Deleted Items make
    // 5; the 4 mails include the orphan and the one with parent 0.
    QCOMPARE(walker.counts().folders, 5);
    QCOMPARE(walker.counts().mails, 4);
    QCOMPARE(walker.counts().appointments, 1);
    QCOMPARE(walker.counts().contacts, 1);
    // After a finished walk the walker holds no cursor node or scan data, and a scan places no
    // folders or paths.
    QCOMPARE(walker.m_pCursorNode, nullptr);
    QCOMPARE(walker.m_pScanData, nullptr);
    QVERIFY(walker.placement().folders().isEmpty());
    QCOMPARE(walker.placement().paths().size(), 0);
    QVERIFY(!g_bAddRootItem);

    // The records: root, then one per folder, and one Lost&Found record.
    QStringList records;
    // Records form a singly linked list through next, starting at the root; the scan gives the
    // root state 0 and each folder state 3.
    for (auto *r = g_pFolderRecords2003; r; r = r->next)
        records << QStringLiteral("%1/%2/%3").arg(r->parentId, 0, 16).arg(r->nodeId, 0, 16).arg(int(r->checkState));
    QCOMPARE(records, (QStringList{"0/122/0", "122/8022/3", "8022/8042/3", "8022/8062/3", "8022/8082/3", "8022/80a2/3"}));
    // Both items without a folder share this one Lost&Found record; no second record is linked
    // after it.
    QVERIFY(g_pLostFoundRecords2003);
    QCOMPARE(g_pLostFoundRecords2003->nodeId, 4u);
    QCOMPARE(g_pLostFoundRecords2003->next, nullptr);

    // Each item's row, on the record of its folder; the items no folder
    // holds on the Lost&Found record.
    QCOMPARE(RowsOf(mails, &MailListEntry2003::subject),
             (QStringList{"8042 first 200024", "8042 second 200044", "4 orphan 300004", "4 nobody's 300024"}));
    QCOMPARE(RowsOf(appointments, &AppointmentListEntry2003::subject), QStringList{"8062 meeting 200064"});
    QCOMPARE(RowsOf(contacts, &ContactListEntry2003::surname), QStringList{"8082 Ann 200084"});
    QCOMPARE(g_pLostFoundRecords2003->itemCount, 2u);
    QCOMPARE(g_pFolderRecords2003->itemCount, 0u);   // the root's
}

void TestWalk::saveMirrorsTheFolders()
{
    FakeStore<Format2003> store;
    AddUsualStore(store);
    CImportMails2003 walker;
    QSignalSpy up(&walker, &CImportMails2003::ParentIsChanged);
    QSignalSpy start(&walker, &CImportMails2003::JumpToThreadClassForSave);
    const QString root = save(walker, store);

    QCOMPARE(start.first().at(1).toString(), QString("Saving in progress. Please wait..."));
    // ParentIsChanged fires only during a scan; a save emits none.
    QCOMPARE(up.count(), 0);
    const QString top = root + "/Top of Personal Folders";
    QCOMPARE(MessageCount(top + "/Inbox/Inbox.mbox"), 2);
    QVERIFY(QFile::exists(top + "/Calendar/Calendar.ics"));
    QVERIFY(QFile::exists(top + "/Contacts/Contacts.vcf"));
    QVERIFY(QFileInfo(top + "/Deleted Items").isDir());
    // The orphan's subfolder is named after its missing parent id; the parent-0 mail goes into the
    // Lost&Found mailbox itself.
    QCOMPARE(MessageCount(root + "/Lost&Found/Lost&Found_9999/Lost&Found_9999.mbox"), 1);
    QCOMPARE(MessageCount(root + "/Lost&Found/Lost&Found.mbox"), 1);
    // The root folder has an empty name and gets no directory, so Top of Personal Folders sits
    // directly under the output root next to Lost&Found.
    QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Lost&Found", "Top of Personal Folders"}));
    // Only files actually written are listed, one per calendar or contact folder.
    QCOMPARE(ListedPaths(g_listCalendarFiles), QStringList{top + "/Calendar/Calendar.ics"});
    QCOMPARE(ListedPaths(g_listContactFiles), QStringList{top + "/Contacts/Contacts.vcf"});
    QCOMPARE(walker.counts().mails, 4);
    QCOMPARE(walker.counts().failed, 0);
    // After the save the output folder is left on the last directory written, Lost&Found.
    QCOMPARE(walker.m_outputDir.path(), root + "/Lost&Found");

    // A second walk starts without the first one's output folder.
    FakeStore<Format2003> empty;
    // A factory returning nullptr gives a node whose item cannot be read, so this walk writes
    // nothing and shows only whether the first walk's open folder was dropped.
    empty.add(0x300004, 0, nullptr, [] { return nullptr; });
    save(walker, empty);
    QVERIFY(!walker.m_outputDir.isOpen());
}

// The one Lost&Found record takes the kind of the last Lost&Found call, so
// a call is repeated when the kind changes, and the record ends as it did
// when every placed item made its call.
void TestWalk::lostAndFoundReportsFollowTheKind()
{
    // Walk order: orphan (mail, kind 1, call), parent-0 mail (same kind, no call), Bo (contact,
    // kind 9, call), Cy (still 9, no call even with parent 0x7777), late (mail, kind 1, call);
    // that gives three calls and five items on the record.
    FakeStore<Format2003> store;
    AddUsualStore(store);
    store.add(0x300044, 0x9999, nullptr, [] { return ContactItem<Format2003>("Bo"); });
    store.add(0x300064, 0x7777, nullptr, [] { return ContactItem<Format2003>("Cy"); });
    store.add(0x300084, 0x9999, nullptr, [] { return MailItem<Format2003>("late"); });
    CImportMails2003 walker;
    m_builder.listen(walker);
    scan(walker, store);
    const QStringList lost = m_builder.calls.filter(QStringLiteral(" lost"));
    QCOMPARE(lost, (QStringList{"folder 5 9999 1 lost", "folder 5 9999 9 lost", "folder 5 9999 1 lost"}));
    QCOMPARE(g_pLostFoundRecords2003->kind, 1);
    QCOMPARE(g_pLostFoundRecords2003->itemCount, 5u);
    QCOMPARE(g_pLostFoundRecords2003->next, nullptr);
}

// The reports go out as the walk meets them, the folders among the rows,
// and what a walker holds back is flushed once at the end of every walk,
// also a stopped one, after the last report.
void TestWalk::reportsGoOutInWalkOrder()
{
    // Overriding flushReports logs "flush" into the same list as the reports, so its place after
    // the last report can be checked.
    class FlushingWalker : public CImportMails2003 {
    public:
        explicit FlushingWalker(QStringList &calls) : m_calls(calls) {}

    protected:
        void flushReports() override { m_calls << QStringLiteral("flush"); }

    private:
        QStringList &m_calls;
    };

    FakeStore<Format2003> store;
    AddUsualStore(store);
    FlushingWalker walker(m_builder.calls);
    m_builder.listen(walker);
    // Mail rows are logged by the node of their record, placing each mail among the folder
    // reports: 8042 for the Inbox, 4 for Lost&Found.
    connect(&walker, &CImportMails2003::SenddptrPointer, this, [&](FolderRecord2003 *record, MailListEntry2003 *) {
        m_builder.calls << QStringLiteral("mail %1").arg(record->nodeId, 0, 16);
    });
    scan(walker, store);
    QCOMPARE(m_builder.calls, (QStringList{
        "root 0 122 Main Identity 0",
        "folder 122 8022 1",
        "folder 8022 8042 1",
        "mail 8042",
        "mail 8042",
        "folder 8022 8062 8",
        "folder 8022 8082 9",
        "folder 8022 80a2 1",
        "folder 5 9999 1 lost",
        "mail 4",
        "mail 4",
        "lost and found",
        "flush",
    }));

    m_builder.calls.clear();
    // The scan above cleared this flag; without resetting it the save would start from a state no
    // fresh walk has.
    g_bAddRootItem = true;
    // The save is stopped at its first progress step; the only entry it still makes is the flush.
    connect(&walker, &CImportMails2003::JumpToThreadClassForSavingProgress, this, [] { g_bAbortProcess = true; });
    save(walker, store);
    QCOMPARE(m_builder.calls, QStringList{"flush"});
}

void TestWalk::ansiSaveMirrorsTheFolders()
{
    FakeStore<Format2002> store;
    AddUsualStore(store);
    CImportMails2002 walker;
    m_builder.listen(walker);
    QSignalSpy up(&walker, &CImportMails2002::ParentIsChanged2);
    QSignalSpy mails(&walker, &CImportMails2002::SenddptrPointer2);
    QSignalSpy appointments(&walker, &CImportMails2002::SendCalenderData2);
    QSignalSpy contacts(&walker, &CImportMails2002::SendContactData2);
    scan(walker, store);
    QCOMPARE(up.count(), 5);
    QCOMPARE(mails.count(), 4);
    QCOMPARE(appointments.count(), 1);
    QCOMPARE(contacts.count(), 1);
    // The orphan is the third mail row, and it is announced on the ANSI Lost&Found record.
    QCOMPARE(mails.at(2).at(0).value<FolderRecord2002 *>(), g_pLostFoundRecords2002);
    QCOMPARE(mails.at(2).at(1).value<MailListEntry2002 *>()->subject, QByteArray("orphan"));
    QCOMPARE(m_builder.calls.first(), QString("root 0 122 Main Identity 0"));
    // An ANSI walk builds only the ANSI record list and leaves the Unicode one empty.
    QVERIFY(g_pFolderRecords2002 && !g_pFolderRecords2003);

    const QString root = save(walker, store);
    QCOMPARE(MessageCount(root + "/Top of Personal Folders/Inbox/Inbox.mbox"), 2);
    QCOMPARE(MessageCount(root + "/Lost&Found/Lost&Found_9999/Lost&Found_9999.mbox"), 1);
}

void TestWalk::copiesNeverDuplicateAnItem()
{
    FakeStore<Format2003> store;
    // Each node id below is added twice; in both pairs the first copy is kept and the second is
    // skipped.
    auto *top = store.add(0x8022, 0x122, nullptr, [] { return FolderItem<Format2003>("Top"); });
    auto *inbox = store.add(0x8042, 0x8022, top, [] { return FolderItem<Format2003>("Inbox"); });
    store.add(0x200024, 0x8042, inbox, [] { return MailItem<Format2003>("new"); });
    store.add(0x200024, 0x8042, inbox, [] { return MailItem<Format2003>("old copy"); });
    store.add(0x8042, 0x8022, top, [] { return FolderItem<Format2003>("Inbox copy"); });
    CImportMails2003 walker;
    const QString root = save(walker, store);
    // Only "new" is written, "old copy" is not, and the second 0x8042 folder makes no directory,
    // so the folder count is Top and Inbox alone.
    QCOMPARE(MessageCount(root + "/Top/Inbox/Inbox.mbox"), 1);
    QCOMPARE(walker.counts().mails, 1);
    QCOMPARE(walker.counts().folders, 2);
    QVERIFY(!QFileInfo::exists(root + "/Top/Inbox copy"));
}

void TestWalk::unusableNodeTakesItsCopy()
{
    FakeStore<Format2003> store;
    auto *top = store.add(0x8022, 0x122, nullptr, [] { return FolderItem<Format2003>("Top"); });
    // A null factory and a factory returning nullptr give two unusable copies of 0x8042 before the
    // usable third.
    auto *broken = store.add(0x8042, 0x8022, top, nullptr);
    store.add(0x200024, 0x8042, broken, [] { return MailItem<Format2003>("kept"); });
    store.add(0x8042, 0x8022, top, [] { return nullptr; });
    auto *copy = store.add(0x8042, 0x8022, top, [] { return FolderItem<Format2003>("Inbox"); });
    // A mail of the tested range without body or attachment is passed over.
    store.add(0x8001, 0x8022, top, [] { return MailItem<Format2003>("no body", QString()); });
    // The same mail outside that range is written.
    store.add(0x300004, 0x8022, top, [] { return MailItem<Format2003>("no body", QString()); });
    CImportMails2003 walker;
    const QString root = save(walker, store);
    // The broken node now has the data block of the usable copy, so its mail "kept" is written
    // into the Inbox directory named from that copy.
    QCOMPARE(broken->dataBlock, copy->dataBlock);
    QCOMPARE(MessageCount(root + "/Top/Inbox/Inbox.mbox"), 1);
    // Of the two body-less mails only 0x300004 reaches Top.mbox; 0x8001 is passed over.
    QCOMPARE(MessageCount(root + "/Top/Top.mbox"), 1);
}

void TestWalk::lostAndFoundNeverShadowsAFolder()
{
    FakeStore<Format2003> store;
    auto *root = store.add(0x122, 0, nullptr, [] { return FolderItem<Format2003>(QString()); });
    store.add(0x8022, 0x122, root, [] { return FolderItem<Format2003>("Top"); });
    // An item met before its folder, twice, then the folder itself.
    store.add(0x300004, 0x8202, nullptr, [] { return MailItem<Format2003>("early"); });
    store.add(0x300024, 0x8202, nullptr, [] { return MailItem<Format2003>("early too"); });
    auto *late = store.add(0x8202, 0x8022, nullptr, [] { return FolderItem<Format2003>("Late"); });
    store.add(0x300044, 0x8202, late, [] { return MailItem<Format2003>("inside"); });
    CImportMails2003 walker;
    const QString out = save(walker, store);
    // Both early mails stay in the Lost&Found subfolder named 8202 even after folder 0x8202 turns
    // up, and only the mail met after the folder goes into Top/Late.
    QCOMPARE(MessageCount(out + "/Lost&Found/Lost&Found_8202/Lost&Found_8202.mbox"), 2);
    QCOMPARE(MessageCount(out + "/Top/Late/Late.mbox"), 1);
    // Lost&Found directories are not counted as folders: only Top and Late are.
    QCOMPARE(walker.counts().folders, 2);
}

// Items no save writes (a list, a task) that no listed folder holds make no
// Lost&Found folder of a save, which would stay empty.
void TestWalk::unwrittenItemsMakeNoDirectory()
{
    FakeStore<Format2003> store;
    auto *root = store.add(0x122, 0, nullptr, [] { return FolderItem<Format2003>(QString()); });
    store.add(0x8022, 0x122, root, [] { return FolderItem<Format2003>("Top"); });
    // Both items have parent 0, so they would go to Lost&Found, but a save writes neither kind.
    store.add(0x300004, 0, nullptr, [] { return MessageItem<Format2003>(ItemKind::DistList, "IPM.DistList", "team"); });
    store.add(0x300024, 0, nullptr, [] { return MessageItem<Format2003>(ItemKind::Task, "IPM.Task", "todo"); });
    CImportMails2003 walker;
    const QString out = save(walker, store);
    QVERIFY(QFileInfo::exists(out + "/Top"));
    QVERIFY(!QFileInfo::exists(out + "/Lost&Found"));
    // Passing over items of these kinds does not count as a failure.
    QCOMPARE(walker.counts().failed, 0);
}

void TestWalk::climbEndsAtAFolderMetBefore()
{
    FakeStore<Format2002> store;
    // A names B as its parent and B names A, so climbing from B reaches A and then B again; the
    // climb stops there instead of looping, which gives A/B.
    auto *a = store.add(0x8402, 0x8422, nullptr, [] { return FolderItem<Format2002>("A"); });
    auto *b = store.add(0x8422, 0x8402, a, [] { return FolderItem<Format2002>("B"); });
    store.add(0x300004, 0x8422, b, [] { return MailItem<Format2002>("deep"); });
    CImportMails2002 walker;
    const QString root = save(walker, store);
    QCOMPARE(MessageCount(root + "/A/B/B.mbox"), 1);
}

// A folder listed before the folder its parent identifier names keeps the
// directory it was given first: its later items do not start another one.
void TestWalk::folderKeepsOneDirectory()
{
    FakeStore<Format2002> store;
    // A's parent 0x8422 is B, listed only after A's first mail, and B names A as its parent.
    auto *a = store.add(0x8402, 0x8422, nullptr, [] { return FolderItem<Format2002>("A"); });
    store.add(0x300004, 0x8402, a, [] { return MailItem<Format2002>("before"); });
    store.add(0x8422, 0x8402, a, [] { return FolderItem<Format2002>("B"); });
    store.add(0x300024, 0x8402, a, [] { return MailItem<Format2002>("after"); });
    CImportMails2002 walker;
    const QString root = save(walker, store);
    QCOMPARE(walker.counts().mails, 2);
    // Both of A's mails, before and after B appears, go into the one A directory, and B is created
    // inside it.
    QCOMPARE(MessageCount(root + "/A/A.mbox"), 2);
    QVERIFY(QFileInfo(root + "/A/B").isDir());
    QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"A"});
}

void TestWalk::checkedSaveFollowsTheRecords()
{
    FakeStore<Format2003> store;
    AddUsualStore(store);
    CImportMails2003 walker;
    m_builder.listen(walker);
    // The scan builds the records that a checked-only save consults.
    scan(walker, store);
    SetFolderCheckState2003(0x8022, 2);
    SetFolderCheckState2003(0x8042, 1);
    SetFolderCheckState2003(0x8082, 2);

    // Inbox at 1 and Contacts at 2 are written; Calendar and Deleted Items, left at the 3 the scan
    // gave them, are not, and neither is Lost&Found.
    const QString root = save(walker, store, true);
    const QString top = root + "/Top of Personal Folders";
    QCOMPARE(MessageCount(top + "/Inbox/Inbox.mbox"), 2);
    QVERIFY(QFile::exists(top + "/Contacts/Contacts.vcf"));
    QVERIFY(!QFileInfo::exists(top + "/Calendar"));
    QVERIFY(!QFileInfo::exists(top + "/Deleted Items"));
    QVERIFY(!QFileInfo::exists(root + "/Lost&Found"));

    // Items bound for Lost&Found follow the Lost&Found record.
    g_pLostFoundRecords2003->checkState = FolderCheckState::Checked;
    SetFolderCheckState2003(0x8042, 3);
    SetFolderCheckState2003(0x8082, 3);
    const QString second = save(walker, store, true);
    QCOMPARE(MessageCount(second + "/Lost&Found/Lost&Found_9999/Lost&Found_9999.mbox"), 1);
    QCOMPARE(MessageCount(second + "/Lost&Found/Lost&Found.mbox"), 1);
    QVERIFY(!QFileInfo::exists(second + "/Top of Personal Folders/Inbox"));
}

void TestWalk::checkStateLookup()
{
    CImportMails2003 walker;
    // With no record at all the lookup gives -1.
    QCOMPARE(walker.GetFolderCheckState(0x8042, 0x8022), -1);
    AddRootFolderRecord<Format2003>(0, 0x122, 0);
    AddFolderRecord<Format2003>(0x122, 0x8022, 1);
    AddFolderRecord<Format2003>(0x8022, 0x8042, 1);
    // A duplicate record for 0x8042 set to Checked; the lookup below still returns the state of
    // the first record for that node.
    AddFolderRecord<Format2003>(0x8022, 0x8042, 1)->checkState = FolderCheckState::Checked;
    SetFolderCheckState2003(0x8022, 2);
    QCOMPARE(walker.GetFolderCheckState(0x8022, 0x122), 2);        // a folder: its own record
    QCOMPARE(walker.GetFolderCheckState(0x200024, 0x8022), 2);     // an item: its parent's
    QCOMPARE(walker.GetFolderCheckState(0x8042, 0x8022), 3);       // the first of two records
    QCOMPARE(walker.GetFolderCheckState(0x8022, 0), -1);           // parent 0
    QCOMPARE(walker.GetFolderCheckState(0x300004, 0x9999), 0);     // no record at all
    QCOMPARE(walker.GetFolderCheckState(0x122, 0x8022), 0);        // the root record is unset
}

void TestWalk::stopFinishesTheNodeInHand()
{
    FakeStore<Format2003> store;
    AddUsualStore(store);
    CImportMails2003 walker;
    m_builder.listen(walker);
    int steps = 0;
    // The abort flag is raised on the fourth progress step: root, Top, Inbox and then the first
    // mail.
    connect(&walker, &CImportMails2003::JumpToThreadClassForSavingProgress, this, [&] {
        if (++steps == 4)
            g_bAbortProcess = true;
    });
    const QString root = save(walker, store);
    QCOMPARE(steps, 4);
    // The fourth node, the first mail, was still written.
    QCOMPARE(MessageCount(root + "/Top of Personal Folders/Inbox/Inbox.mbox"), 1);
    // A stopped walk still clears its cursor node and its folder placement.
    QCOMPARE(walker.m_pCursorNode, nullptr);
    QVERIFY(walker.placement().folders().isEmpty());

    // A scan after a stopped save runs to the end: its last report is the Lost&Found call.
    g_bAbortProcess = false;
    steps = 0;
    scan(walker, store);
    QCOMPARE(m_builder.calls.last(), QString("lost and found"));
}

void TestWalk::emptyTreeReportsOnlyTheCaption()
{
    FakeStore<Format2003> store;
    CImportMails2003 walker;
    m_builder.listen(walker);
    QSignalSpy start(&walker, &CImportMails2003::JumpToThreadClassForSave);
    QSignalSpy steps(&walker, &CImportMails2003::JumpToThreadClassForSavingProgress);
    scan(walker, store);
    QCOMPARE(start.count(), 1);
    QCOMPARE(steps.count(), 0);
    QVERIFY(m_builder.calls.isEmpty());
    // The store counts reads; an empty tree is never read.
    QCOMPARE(store.reads, 0);
}

// An item too large to be read whole is written with what was read, and
// counted as written and damaged, never as failed.
void TestWalk::cutItemsCountAsDamaged()
{
    FakeStore<Format2003> store;
    AddUsualStore(store);
    // The second mail and the appointment are read only in part.
    store.cut = {0x200044, 0x200064};
    CImportMails2003 walker;
    const QString root = save(walker, store);
    const QString top = root + "/Top of Personal Folders";
    // Both cut items are still written: the Inbox holds two messages and the calendar file exists;
    // they are counted as damaged, not failed.
    QCOMPARE(MessageCount(top + "/Inbox/Inbox.mbox"), 2);
    QVERIFY(QFile::exists(top + "/Calendar/Calendar.ics"));
    QCOMPARE(walker.counts().mails, 4);
    QCOMPARE(walker.counts().appointments, 1);
    QCOMPARE(walker.counts().contacts, 1);
    QCOMPARE(walker.counts().failed, 0);
    QCOMPARE(walker.counts().damaged, 2);
}

// A chain of folders far deeper than a path may name, with a mail, an
// appointment and a contact in every folder, met on the way back up: each
// folder gets its own directory below its parent's, every item is written,
// and every calendar and contact file is closed and gathered.
void TestWalk::deepFolderChains()
{
    constexpr int kLevels = 1000;   // "Level n": about 11,000 bytes of path
    FakeStore<Format2003> store;
    std::vector<FolderTreeNode<Format2003> *> chain;
    quint32 parentNid = 0x122;
    for (int i = 0; i < kLevels; ++i) {
        // Folder node ids step by 0x20, e.g. level 1 is 0x8042, and each level's parent is the
        // level before it.
        const quint32 nid = 0x8022 + quint32(i) * 0x20;
        chain.push_back(store.add(nid, parentNid, chain.empty() ? nullptr : chain.back(),
                                  [i] { return FolderItem<Format2003>(QStringLiteral("Level %1").arg(i)); }));
        parentNid = nid;
    }
    // After the folder below: the walk meets them climbing back up.
    for (int i = 0; i < kLevels; ++i) {
        FolderTreeNode<Format2003> *folder = chain[size_t(i)];
        // Each level gets three items spaced 0x20 apart, so 0x60 per level keeps every id
        // distinct; level 1's items start at 0x200064.
        const quint32 items = 0x200004 + quint32(i) * 0x60;
        store.add(items, quint32(folder->nid), folder,
                  [i] { return MailItem<Format2003>(QStringLiteral("mail %1").arg(i)); });
        store.add(items + 0x20, quint32(folder->nid), folder,
                  [i] { return AppointmentItem<Format2003>(QStringLiteral("meeting %1").arg(i)); });
        store.add(items + 0x40, quint32(folder->nid), folder,
                  [i] { return ContactItem<Format2003>(QStringLiteral("Contact%1").arg(i)); });
    }

    CImportMails2003 walker;
    const QString root = save(walker, store);
    QCOMPARE(walker.counts().folders, kLevels);
    QCOMPARE(walker.counts().mails, kLevels);
    QCOMPARE(walker.counts().appointments, kLevels);
    QCOMPARE(walker.counts().contacts, kLevels);
    QCOMPARE(walker.counts().failed, 0);
    // One calendar file and one contact file per level, each listed and still in place until
    // gathered.
    QCOMPARE(g_listCalendarFiles.size(), kLevels);
    QCOMPARE(g_listContactFiles.size(), kLevels);
    // The deepest first, as the walk made them on its way up.
    QCOMPARE(g_listCalendarFiles.first().name, QByteArray("Level 999.ics"));
    // The deepest file's full path is longer than PATH_MAX, so the checks below descend one
    // directory at a time instead of opening whole paths.
    QVERIFY(g_listCalendarFiles.first().path().size() > PATH_MAX);

    // Every folder's mailbox holds its own mail.
    DirectoryCursor cursor(OpenDirectory(AT_FDCWD, QFile::encodeName(root)));
    for (int i = 0; i < kLevels; ++i) {
        const QByteArray name = QStringLiteral("Level %1").arg(i).toUtf8();
        QVERIFY(cursor.down(name, false));
        FileDescriptor mbox(::openat(cursor.fd(), (name + ".mbox").constData(), O_RDONLY));
        QVERIFY2(mbox.isValid(), name.constData());
        char bytes[4096];
        const ssize_t n = ::read(mbox.get(), bytes, sizeof bytes);
        // A failed read returns a negative count; clamping it to 0 gives empty text, and the
        // checks that follow then fail.
        const QByteArray text(bytes, int(qMax<ssize_t>(n, 0)));
        QVERIFY(text.startsWith("From "));
        // A second "From " line would mean a second message in this folder's mailbox.
        QCOMPARE(text.count("\nFrom "), 0);
        QVERIFY(text.contains("Subject: mail " + QByteArray::number(i) + "\n"));
    }

    // Gathering returns 0, empties both lists and moves every file into the Calendar and Contact
    // directories at the root.
    QCOMPARE(GatherCalendarAndContactFiles(g_listCalendarFiles, g_listContactFiles, root), 0);
    QVERIFY(g_listCalendarFiles.isEmpty() && g_listContactFiles.isEmpty());
    QCOMPARE(QDir(root + "/Calendar").entryList(QDir::Files).size(), kLevels);
    QCOMPARE(QDir(root + "/Contact").entryList(QDir::Files).size(), kLevels);
    // First, second, middle and last levels stand in for the whole chain.
    for (int i : {0, 1, 500, kLevels - 1}) {
        const QString name = QStringLiteral("Level %1").arg(i);
        const QByteArray calendar = ReadAll(root + "/Calendar/" + name + ".ics");
        QVERIFY2(calendar.contains("SUMMARY:meeting " + QByteArray::number(i) + "\r\n"), qPrintable(name));
        QCOMPARE(calendar.count("BEGIN:VEVENT"), 1);
        QVERIFY(calendar.endsWith("END:VCALENDAR\r\n"));
        QVERIFY(ReadAll(root + "/Contact/" + name + ".vcf").contains("Contact" + QByteArray::number(i)));
    }
    // Moved, not copied: none is left in its folder.
    QVERIFY(cursor.up());
    FileDescriptor left(::openat(cursor.fd(), "Level 998.ics", O_RDONLY));
    QVERIFY(!left.isValid());
    // The thousand-level tree is removed here, and the removal must succeed.
    QVERIFY(RemoveTree(root));
}

QTEST_GUILESS_MAIN(TestWalk)
#include "tst_walk.moc"
