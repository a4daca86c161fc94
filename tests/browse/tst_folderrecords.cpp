/*
 * Tests the global folder-record lists kept for each store format. AddRootFolderRecord and
 * AddFolderRecord append records to a main list, or, while g_bLostAndFoundItem is set, fold every
 * call into a single Lost&Found record; each record chains its mail, appointment and contact
 * entries in append order. FolderRecordExists, MainFolderRecord and SetFolderCheckState look
 * records up, and ClearFolderRecords releases only the lists of the format g_nPstType selects.
 * Because the lists are global, init and cleanup reset the flag and clear both formats around
 * every test.
 */
#include "browse/FolderRecords.h"
#include "engine/RunState.h"

#include <QTest>

// The folder records and their lists, filled as the tree builders and the
// writers fill them.
class TestFolderRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rootRecordStartsUnset();
    void mainRecordsChainInOrder();
    void entriesChainOldestFirst();
    void lostAndFoundIsOneRecord();
    void existsSearchesTheSelectedList();
    void checkStateSetsFirstMainRecordOnly();
    void clearReleasesOnlyTheScannedFormat();
    void clearReleasesEveryEntry();
};

void TestFolderRecords::init()
{
    g_bLostAndFoundItem = false;
}

void TestFolderRecords::cleanup()
{
    g_bLostAndFoundItem = false;
    // ClearFolderRecords releases only the format g_nPstType names (1 for the 2002 lists, 2 for
    // 2003), so both are selected in turn.
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_nPstType = 0;
}

void TestFolderRecords::rootRecordStartsUnset()
{
    // A root record starts NotSet, unlike the Unchecked of records from AddFolderRecord, and on an
    // empty list becomes both head and tail.
    FolderRecord2003 *root = AddRootFolderRecord<Format2003>(0, 0x122, 0);
    QCOMPARE(root->checkState, FolderCheckState::NotSet);
    QCOMPARE(root->nodeId, 0x122u);
    QCOMPARE(root->parentId, 0u);
    QCOMPARE(g_pFolderRecords2003, root);
    QCOMPARE(g_pFolderRecordsTail2003, root);
}

void TestFolderRecords::mainRecordsChainInOrder()
{
    FolderRecord2002 *root = AddRootFolderRecord<Format2002>(0, 0x122, 0);
    // Each new record is linked after the current tail, so the list keeps the order of the calls.
    FolderRecord2002 *top = AddFolderRecord<Format2002>(0x122, 0x8022, 1);
    FolderRecord2002 *inbox = AddFolderRecord<Format2002>(0x8022, 0x8062, 1);
    QCOMPARE(g_pFolderRecords2002, root);
    QCOMPARE(root->next, top);
    QCOMPARE(top->next, inbox);
    QCOMPARE(inbox->next, nullptr);
    QCOMPARE(g_pFolderRecordsTail2002, inbox);
    QCOMPARE(inbox->checkState, FolderCheckState::Unchecked);
    QCOMPARE(inbox->parentId, 0x8022u);
    QCOMPARE(g_pLostFoundRecords2002, nullptr);
}

void TestFolderRecords::entriesChainOldestFirst()
{
    FolderRecord2003 *record = AddFolderRecord<Format2003>(0x8022, 0x8062, 1);
    MailListEntry<Format2003> &first = record->appendMail();
    first.subject = "first";
    MailListEntry<Format2003> &second = record->appendMail();
    second.subject = "second";
    AppointmentListEntry<Format2003> &meeting = record->appendAppointment();
    ContactListEntry<Format2003> &ann = record->appendContact();

    QCOMPARE(record->mailHead, &first);
    QCOMPARE(record->mailTail, &second);
    QCOMPARE(first.next, &second);
    QCOMPARE(second.next, nullptr);
    QCOMPARE(record->appointmentHead, &meeting);
    QCOMPARE(record->appointmentTail, &meeting);
    QCOMPARE(record->contactHead, &ann);
    // itemCount counts entries of every kind: two mails, one appointment and one contact make 4.
    QCOMPARE(record->itemCount, 4u);
    // Many entries: the early ones stay where they were.
    for (int i = 0; i < 5000; ++i)
        record->appendMail();
    // The first entries still hold their subjects after 5000 more appends, so growth does not move
    // entries already handed out.
    QCOMPARE(record->mailHead->subject, QByteArray("first"));
    QCOMPARE(record->mailHead->next->subject, QByteArray("second"));
}

void TestFolderRecords::lostAndFoundIsOneRecord()
{
    AddRootFolderRecord<Format2003>(0, 0x122, 0);
    g_bLostAndFoundItem = true;
    // Three calls with different parents, item counts and kinds all return the one Lost&Found
    // record: items add up to 5 + 2 + 1 = 8, the kind is the last call's 9, and node and parent
    // are 4 and 6 whatever was passed.
    const struct { quint64 parent; int items; qint32 kind; } folders[] = {{0x8062, 5, 1}, {0x8082, 2, 8}, {0x80A2, 1, 9}};
    FolderRecord2003 *record = nullptr;
    for (const auto &folder : folders) {
        // The record is stored as parent 6, node 4, so the lookup by (5, parent) never finds it.
        QVERIFY(!FolderRecordExists2003(5, folder.parent));
        FolderRecord2003 *r = AddFolderRecord<Format2003>(5, folder.parent, folder.kind);
        QVERIFY(!record || r == record);
        record = r;
        for (int i = 0; i < folder.items; ++i)
            record->appendMail();
    }
    QCOMPARE(g_pLostFoundRecords2003, record);
    QCOMPARE(g_pLostFoundRecordsTail2003, record);
    QCOMPARE(record->next, nullptr);
    QCOMPARE(record->itemCount, 8u);
    QCOMPARE(record->nodeId, 4u);
    QCOMPARE(record->parentId, 6u);
    QCOMPARE(record->kind, 9);
    QCOMPARE(record->checkState, FolderCheckState::Unchecked);
    // The main list kept its root only.
    QCOMPARE(g_pFolderRecords2003->next, nullptr);
}

void TestFolderRecords::existsSearchesTheSelectedList()
{
    QVERIFY(!FolderRecordExists2002(0x122, 0x8022));
    QVERIFY(!FolderRecordExists2003(0x122, 0x8022));
    AddFolderRecord<Format2002>(0x122, 0x8022, 1);
    QVERIFY(FolderRecordExists2002(0x122, 0x8022));
    QVERIFY(!FolderRecordExists2002(0x123, 0x8022));   // parent compared too
    QVERIFY(!FolderRecordExists2003(0x122, 0x8022));   // other format
    // An ANSI record never matches a 64-bit identifier that only agrees in its low half.
    QVERIFY(!FolderRecordExists2002(0x122, 0x1'0000'8022ull));

    // With the flag set, lookups search the Lost&Found list, so the main-list record is not found;
    // the Lost&Found record matches as parent 6, node 4.
    g_bLostAndFoundItem = true;
    QVERIFY(!FolderRecordExists2002(0x122, 0x8022));
    AddFolderRecord<Format2002>(5, 0x8062, 1);
    QVERIFY(FolderRecordExists2002(6, 4));

    // Released records are found no more.
    g_bLostAndFoundItem = false;
    // Type 1 selects the 2002 lists, releasing both the main record and the Lost&Found one.
    g_nPstType = 1;
    ClearFolderRecords();
    QVERIFY(!FolderRecordExists2002(0x122, 0x8022));
    QCOMPARE(MainFolderRecord<Format2002>(0x8022), nullptr);
}

void TestFolderRecords::checkStateSetsFirstMainRecordOnly()
{
    FolderRecord2003 *a = AddFolderRecord<Format2003>(0x122, 0x8022, 1);
    FolderRecord2003 *b = AddFolderRecord<Format2003>(0x122, 0x8022, 1);
    g_bLostAndFoundItem = true;
    FolderRecord2003 *lost = AddFolderRecord<Format2003>(5, 0x8062, 1);
    g_bLostAndFoundItem = false;

    // State 1 sets Checked on the first main record with node 0x8022 and goes no further, leaving
    // the duplicate b Unchecked; an unknown node changes nothing.
    SetFolderCheckState2003(0x8022, 1);
    QCOMPARE(a->checkState, FolderCheckState::Checked);
    QCOMPARE(b->checkState, FolderCheckState::Unchecked);
    SetFolderCheckState2003(4, 1);     // the Lost&Found record is never searched
    SetFolderCheckState2003(0x9999, 2);
    QCOMPARE(lost->checkState, FolderCheckState::Unchecked);
    QCOMPARE(a->checkState, FolderCheckState::Checked);
}

void TestFolderRecords::clearReleasesOnlyTheScannedFormat()
{
    FolderRecord2002 *ansi = AddFolderRecord<Format2002>(0x122, 0x8022, 1);
    for (int i = 0; i < 3; ++i) {
        auto &mail = ansi->appendMail();
        mail.subject = QByteArray(100, 'x');
        mail.date = "1 May 2020 10:00 AM";
        ansi->appendAppointment().location = "room";
        ansi->appendContact().surname = "Ann";
    }
    g_bLostAndFoundItem = true;
    AddFolderRecord<Format2002>(5, 0x8062, 1)->appendMail().sender = "x";
    g_bLostAndFoundItem = false;
    FolderRecord2003 *unicode = AddFolderRecord<Format2003>(0x122, 0x8022, 1);

    // Type 0 selects neither format, so nothing is released.
    g_nPstType = 0;
    ClearFolderRecords();
    QVERIFY(g_pFolderRecords2002);

    g_nPstType = 1;
    ClearFolderRecords();
    QCOMPARE(g_pFolderRecords2002, nullptr);
    QCOMPARE(g_pFolderRecordsTail2002, nullptr);
    QCOMPARE(g_pLostFoundRecords2002, nullptr);
    QCOMPARE(g_pLostFoundRecordsTail2002, nullptr);
    QCOMPARE(g_pFolderRecords2003, unicode);

    // A new list after a release starts from an empty one.
    FolderRecord2002 *again = AddFolderRecord<Format2002>(0x122, 0x8022, 1);
    // Head and tail were reset, so the new record starts the list instead of linking to a released
    // one.
    QCOMPARE(g_pFolderRecords2002, again);
    QCOMPARE(again->next, nullptr);
}

// Every entry goes with its record, and so does every text, whether the
// record's text store keeps it or the entry (the leak check of the
// sanitized build sees any that stays behind).
void TestFolderRecords::clearReleasesEveryEntry()
{
    const QByteArray text(64, 'x');
    FolderRecord2003 *records[] = {AddRootFolderRecord<Format2003>(0, 0x122, 0),
                                   AddFolderRecord<Format2003>(0x122, 0x8022, 1), nullptr};
    g_bLostAndFoundItem = true;
    records[2] = AddFolderRecord<Format2003>(5, 0x8062, 1);
    g_bLostAndFoundItem = false;
    for (FolderRecord2003 *record : records) {
        for (int i = 0; i < 100; ++i) {
            // Kept in the store, or by the entry itself.
            const auto textOf = [&](int field) { return (i + field) % 2 ? record->keepText(text) : RowText(text); };
            MailListEntry2003 &mail = record->appendMail();
            int field = 0;
            for (RowText *row : {&mail.date, &mail.sender, &mail.displayTo, &mail.subject})
                *row = textOf(field++);
            AppointmentListEntry2003 &appointment = record->appendAppointment();
            for (RowText *row : {&appointment.subject, &appointment.organizerName, &appointment.organizerAddress,
                                 &appointment.displayTo, &appointment.location, &appointment.start, &appointment.end})
                *row = textOf(field++);
            ContactListEntry2003 &contact = record->appendContact();
            for (RowText *row : {&contact.surname, &contact.givenName, &contact.email3, &contact.businessHomePage})
                *row = textOf(field++);
            // The surname compares equal to the text whichever way it was kept.
            QCOMPARE(contact.surname, text);
        }
    }
    // Type 2 releases the 2003 main list with its root and the Lost&Found record, each with its
    // 300 entries.
    g_nPstType = 2;
    ClearFolderRecords();
    QCOMPARE(g_pFolderRecords2003, nullptr);
    QCOMPARE(g_pLostFoundRecords2003, nullptr);
}

QTEST_GUILESS_MAIN(TestFolderRecords)
#include "tst_folderrecords.moc"
