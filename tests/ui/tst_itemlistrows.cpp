/*
 * Checks, without a window, the functions that turn folder records into rows of the item list and
 * that add item counts to folder names. Records are built by hand through appendMail,
 * appendAppointment and appendContact. AppendFolderRows fills a list from a whole record,
 * NewScanRow makes the single row a scan announces, and FindRecord looks a record up by the ids a
 * folder item carries.
 */
#include "tests/ui/PreviewTestEntries.h"

#include "engine/RunState.h"
#include "ui/ItemListRows.h"

#include <QTest>
#include <QTreeWidget>

// The rows of the item list and the item counts of the folder texts.
class TestItemListRows : public QObject {
    Q_OBJECT

private slots:
    void folderRowsInOrder();
    void folderRowsAnsi();
    void contactNames_data();
    void contactNames();
    void scanRows();
    void folderCounts_data();
    void folderCounts();
    void findRecord();
};

namespace {

// Returns one column's text for each top-level row, in list order.
QStringList Column(const QTreeWidget &list, int column)
{
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts.append(list.topLevelItem(i)->text(column));
    return texts;
}

// For each top-level row, whether the column shows a non-null icon.
QList<bool> HasIcon(const QTreeWidget &list, int column)
{
    QList<bool> icons;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        icons.append(!list.topLevelItem(i)->icon(column).isNull());
    return icons;
}

} // namespace

// Two mails, an appointment and a contact: four rows in that order with
// their hidden columns; icons by importance and attachment count.
void TestItemListRows::folderRowsInOrder()
{
    using F = Format2003;
    // nodes.node(id) supplies the node an entry points at, and the Node column shows that id in
    // decimal.
    TestNodes<F> nodes;
    FolderRecord<F> record;
    auto &first = record.appendMail();
    first.subject = Stored<F>("First");
    first.node = nodes.node(0x200024);
    first.kind = ItemKind::Mail;
    first.importance = 2;
    first.attachmentCount = 1;
    auto &second = record.appendMail();
    second.node = nodes.node(0x200044);
    second.kind = ItemKind::Mail;
    second.importance = 1;
    auto &appointment = record.appendAppointment();
    appointment.node = nodes.node(0x200064);
    appointment.kind = ItemKind::Appointment;
    auto &contact = record.appendContact();
    contact.givenName = Stored<F>("Ann");
    contact.surname = Stored<F>("Lee");
    contact.node = nodes.node(0x200084);
    contact.kind = ItemKind::Contact;

    QTreeWidget list;
    // The rows use hidden columns beyond the shown ones, so the list needs all seven.
    list.setColumnCount(7);
    AppendFolderRows(&list, record, RecordList::Main);
    // A mail or appointment without a subject shows "Unknown"; the contact row joins given name
    // and surname with a blank.
    QCOMPARE(Column(list, ItemListColumn::Text), (QStringList{"First", "Unknown", "Unknown", "Ann Lee"}));
    // Node ids show in decimal: 0x200024 is 2097188, and each next id is 0x20, or 32, more.
    QCOMPARE(Column(list, ItemListColumn::Node), (QStringList{"2097188", "2097220", "2097252", "2097284"}));
    // The kind column holds 1 for a mail, 8 for an appointment and 9 for a contact, as set on the
    // entries.
    QCOMPARE(Column(list, ItemListColumn::ItemKind), (QStringList{"1", "1", "8", "9"}));
    QCOMPARE(Column(list, ItemListColumn::RecordList), (QStringList{"0", "0", "0", "0"}));
    QCOMPARE(HasIcon(list, ItemListColumn::Kind), (QList<bool>{true, true, true, true}));
    // Only the first mail, with importance 2, gets a priority icon; importance 1 gets none.
    QCOMPARE(HasIcon(list, ItemListColumn::Priority), (QList<bool>{true, false, false, false}));
    QCOMPARE(HasIcon(list, ItemListColumn::Attachment), (QList<bool>{true, false, false, false}));
    QTreeWidgetItem *row = list.topLevelItem(0);
    // Font, point size and row size hint are checked on the first four columns.
    for (int column = 0; column < 4; ++column) {
        QCOMPARE(row->font(column).family(), QString("Lucida Grande"));
        QCOMPARE(row->font(column).pointSize(), 11);
        QCOMPARE(row->sizeHint(column), QSize(22, 22));
    }

    // Importance 0 is flagged like 2; no attachment, no icon.
    record.mailHead->importance = 0;
    record.mailHead->attachmentCount = 0;
    list.clear();
    // Listing the same record as LostAndFound changes the RecordList column to "1".
    AppendFolderRows(&list, record, RecordList::LostAndFound);
    QCOMPARE(HasIcon(list, ItemListColumn::Priority), (QList<bool>{true, false, false, false}));
    QCOMPARE(HasIcon(list, ItemListColumn::Attachment), (QList<bool>{false, false, false, false}));
    QCOMPARE(Column(list, ItemListColumn::RecordList), (QStringList{"1", "1", "1", "1"}));
}

// ANSI texts read in the item's code page.
void TestItemListRows::folderRowsAnsi()
{
    using F = Format2002;
    TestNodes<F> nodes;
    FolderRecord<F> record;
    auto &mail = record.appendMail();
    mail.subject = QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2");   // "Привет" in windows-1251
    mail.codePage = 1251;
    mail.node = nodes.node(0x8064);
    mail.kind = ItemKind::Mail;
    QTreeWidget list;
    list.setColumnCount(7);
    AppendFolderRows(&list, record, RecordList::Main);
    QCOMPARE(Column(list, ItemListColumn::Text), QStringList{QString::fromUtf8("Привет")});
    // Node 0x8064 shows as 32868.
    QCOMPARE(Column(list, ItemListColumn::Node), QStringList{"32868"});
}

void TestItemListRows::contactNames_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("middle");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("row");
    QTest::newRow("given and surname") << "Ann" << QString() << "Lee" << "Ann Lee";
    QTest::newRow("given only, with its blank") << "Ann" << QString() << QString() << "Ann ";
    QTest::newRow("all three") << "Ann" << "B" << "Lee" << "Ann B Lee";
    QTest::newRow("none") << QString() << QString() << QString() << "Unknown";
    // UTF-16 bytes that all look like ASCII letters ("6e6e") stay CJK.
    QTest::newRow("CJK") << QString::fromUtf8("收收") << QString() << QString() << QString::fromUtf8("收收 ");
}

void TestItemListRows::contactNames()
{
    QFETCH(QString, given);
    QFETCH(QString, middle);
    QFETCH(QString, surname);
    QFETCH(QString, row);
    // A generic lambda runs the same check once for each format.
    auto check = [&]<class F>() {
        FolderRecord<F> record;
        auto &contact = record.appendContact();
        // A null string leaves its field as appendContact left it, which is not the same as
        // setting it to an empty text.
        if (!given.isNull())
            contact.givenName = Stored<F>(given);
        if (!middle.isNull())
            contact.middleName = Stored<F>(middle);
        if (!surname.isNull())
            contact.surname = Stored<F>(surname);
        QTreeWidget list;
        list.setColumnCount(7);
        list.addTopLevelItem(NewScanRow(&contact));
        QCOMPARE(Column(list, ItemListColumn::Text), QStringList{row});
    };
    check.template operator()<Format2003>();
    // 8-bit texts hold Latin-1 letters only here.
    if (QString::fromLatin1(row.toLatin1()) == row)
        check.template operator()<Format2002>();
}

// Scan rows show the announced entry without hidden columns, even when
// the record has newer ones already; an appointment without subject, or no
// entry, gives an empty row.
void TestItemListRows::scanRows()
{
    using F = Format2003;
    FolderRecord<F> record;
    QTreeWidget list;
    list.setColumnCount(7);
    // A null entry still yields a row, with no text and no kind icon.
    list.addTopLevelItem(NewScanRow(static_cast<const MailListEntry<F> *>(nullptr)));
    MailListEntry<F> &one = record.appendMail();
    one.subject = Stored<F>("one");
    MailListEntry<F> &unknown = record.appendMail();
    list.addTopLevelItem(NewScanRow(&one));
    list.addTopLevelItem(NewScanRow(&unknown));
    AppointmentListEntry<F> &untitled = record.appendAppointment();
    list.addTopLevelItem(NewScanRow(&untitled));
    AppointmentListEntry<F> &meeting = record.appendAppointment();
    meeting.subject = Stored<F>("Meeting");
    list.addTopLevelItem(NewScanRow(&meeting));
    // Rows follow the order of the addTopLevelItem calls, not the order of the record.
    QCOMPARE(Column(list, ItemListColumn::Text), (QStringList{"", "one", "Unknown", "", "Meeting"}));
    QCOMPARE(HasIcon(list, ItemListColumn::Kind), (QList<bool>{false, true, true, false, true}));
    // Scan rows leave the Node column empty even for entries that sit in a record.
    QCOMPARE(Column(list, ItemListColumn::Node), (QStringList{"", "", "", "", ""}));
    QCOMPARE(HasIcon(list, ItemListColumn::Priority), (QList<bool>{false, false, false, false, false}));

    // A row's text and kind icon can still be set like any cell's.
    QTreeWidgetItem *row = list.topLevelItem(1);
    row->setText(ItemListColumn::Text, QStringLiteral("other"));
    row->setIcon(ItemListColumn::Kind, QIcon());
    QCOMPARE(row->text(ItemListColumn::Text), QStringLiteral("other"));
    QVERIFY(row->icon(ItemListColumn::Kind).isNull());
}

void TestItemListRows::folderCounts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mails");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("mails") << "Inbox" << true << QStringList{"Inbox(1)", "Inbox(2)", "Inbox(3)"};
    QTest::newRow("mails keep a name's own brackets") << "Work (old)" << true
                                                      << QStringList{"Work (old)(1)", "Work (old)(2)"};
    QTest::newRow("appointments cut at the first bracket") << "Work (old)" << false
                                                           << QStringList{"Work (1)", "Work (2)"};
}

void TestItemListRows::folderCounts()
{
    QFETCH(QString, name);
    QFETCH(bool, mails);
    QFETCH(QStringList, texts);
    QString text = name;
    // suffixState is passed from one mail-count call to the next and ends at 2; the entry-count
    // path never touches it, so it stays 0.
    qint32 suffixState = 0;
    for (int n = 1; n <= texts.size(); ++n) {
        // Each call works on the text the one before returned. The entry count turns "Work (old)"
        // into "Work (1)" and then "Work (2)"; the mail count gives "Work (old)(1)" and then "Work
        // (old)(2)".
        text = mails ? FolderTextWithMailCount(text, suffixState, quint32(n)) : FolderTextWithEntryCount(text, quint32(n));
        QCOMPARE(text, texts[n - 1]);
    }
    QCOMPARE(suffixState, mails ? 2 : 0);
}

void TestItemListRows::findRecord()
{
    // g_nPstType is set to 1 before ClearFolderRecords, so the 2002 records are the ones cleared.
    g_nPstType = 1;
    ClearFolderRecords();
    AddRootFolderRecord<Format2002>(0, 0x122, 0);
    FolderRecord2002 *inbox = AddFolderRecord<Format2002>(0x8022, 0x8062, 1);
    // A record added while g_bLostAndFoundItem is set goes to the Lost&Found list; clearing the
    // flag at once keeps later records in the main list.
    g_bLostAndFoundItem = true;
    FolderRecord2002 *lost = AddFolderRecord<Format2002>(0x8022, 0x9000, 1);
    g_bLostAndFoundItem = false;
    QCOMPARE(FindRecord<Format2002>(RecordList::Main, 0x8062, 0x8022), inbox);
    // The parent id must match as well as the node id.
    QCOMPARE(FindRecord<Format2002>(RecordList::Main, 0x8062, 0x8023), nullptr);
    // The Lost&Found record is found by the fixed ids 4 and 6 its tree item carries, not by the
    // ids it was added with.
    QCOMPARE(FindRecord<Format2002>(RecordList::LostAndFound, 4, 6), lost);
    // A number wider than the format's identifiers names no record.
    QCOMPARE(FindRecord<Format2002>(RecordList::Main, 0x100008062ull, 0x8022), nullptr);
    ClearFolderRecords();
    g_nPstType = 0;
}

QTEST_MAIN(TestItemListRows)
#include "tst_itemlistrows.moc"
