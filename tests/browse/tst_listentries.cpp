/*
 * Folder records are built by hand through the global record functions, single PstItems are fed to
 * AddListEntry with a ListEntryContext naming the item's tree node, and the tests check which
 * record takes the row, what texts the row holds, and what the walker's signal carries. Each check
 * is a template run once for Format2003 (the Unicode store) and once for Format2002 (the ANSI
 * store); Walker picks the walker class and its three signals for each. Records live in global
 * lists, so cleanup clears them after every data row, and the next row builds its own set.
 * Expected texts go through StoreText, so one literal gives each store's bytes.
 */
#include "tests/writers/WriterTestItems.h"

#include "browse/FolderRecords.h"
#include "browse/ListEntries.h"
#include "engine/CImportMails2002.h"
#include "engine/CImportMails2003.h"
#include "engine/RunState.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

namespace {

// What each store's walker announces rows with.
template <class F>
struct Walker;

// The member pointers serve both QSignalSpy and connect, so one check body works for either
// walker; the Format2002 walker's signals end in 2.
template <>
struct Walker<Format2003> {
    using Type = CImportMails2003;
    static constexpr auto mail = &CImportMails2003::SenddptrPointer;
    static constexpr auto appointment = &CImportMails2003::SendCalenderData;
    static constexpr auto contact = &CImportMails2003::SendContactData;
};

template <>
struct Walker<Format2002> {
    using Type = CImportMails2002;
    static constexpr auto mail = &CImportMails2002::SenddptrPointer2;
    static constexpr auto appointment = &CImportMails2002::SendCalenderData2;
    static constexpr auto contact = &CImportMails2002::SendContactData2;
};

// A hand-made record list, as the tree builders leave it.
template <class F>
struct Records {
    FolderRecord<F> *root = nullptr;        // 0 / 0x122
    FolderRecord<F> *top = nullptr;         // 0x122 / 0x8022
    FolderRecord<F> *inbox = nullptr;       // 0x8022 / 0x8042
    FolderRecord<F> *inboxAgain = nullptr;  // 0x8062 / 0x8042, a second record of the node
    FolderRecord<F> *noParent = nullptr;    // 0 / 0x8082
    FolderRecord<F> *rootAgain = nullptr;   // 0x8022 / 0x122
    // Set only when MakeRecords is asked for it; otherwise it stays null, and all() still lists
    // it, so callers must skip null entries.
    FolderRecord<F> *lostAndFound = nullptr;

    QList<FolderRecord<F> *> all() const
    {
        return {root, top, inbox, inboxAgain, noParent, rootAgain, lostAndFound};
    }

    // Maps the record names used in recordChoice_data to records; "none", like any other name,
    // gives nullptr, which is then the expected target for rows that belong on no record.
    FolderRecord<F> *named(const QString &name) const
    {
        if (name == "inbox")
            return inbox;
        if (name == "top")
            return top;
        if (name == "lost and found")
            return lostAndFound;
        return nullptr;
    }
};

// Every record is added to the global lists in this order, so inbox (parent 0x8022) comes before
// inboxAgain, the second record of node 0x8042. A new set is made on each call; earlier ones stay
// until cleanup clears them.
template <class F>
Records<F> MakeRecords(bool withLostAndFound)
{
    Records<F> r;
    r.root = AddRootFolderRecord<F>(0, 0x122, 0);
    r.top = AddFolderRecord<F>(0x122, 0x8022, 1);
    r.inbox = AddFolderRecord<F>(0x8022, 0x8042, 1);
    r.inboxAgain = AddFolderRecord<F>(0x8062, 0x8042, 1);
    r.noParent = AddFolderRecord<F>(0, 0x8082, 1);
    r.rootAgain = AddFolderRecord<F>(0x8022, 0x122, 1);
    // The flag is raised only across the one AddFolderRecord call and lowered at once, so every
    // other record is made with it false; cleanup lowers it too, in case a failed check returns
    // early.
    if (withLostAndFound) {
        g_bLostAndFoundItem = true;
        r.lostAndFound = AddFolderRecord<F>(5, 0x9999, 1);
        g_bLostAndFoundItem = false;
    }
    return r;
}

// The nid is the same for every item node; only the parent varies, and it decides which record the
// row goes to. contactRows checks this nid through the row's node pointer.
template <class F>
FolderTreeNode<F> ItemNode(quint32 nidParent)
{
    FolderTreeNode<F> node;
    node.nid = 0x200024;
    node.nidParent = nidParent;
    return node;
}

template <class F>
QSignalSpy SpyOf(typename Walker<F>::Type &walker, ItemKind kind)
{
    if (kind == ItemKind::Mail)
        return QSignalSpy(&walker, Walker<F>::mail);
    if (kind == ItemKind::Appointment)
        return QSignalSpy(&walker, Walker<F>::appointment);
    return QSignalSpy(&walker, Walker<F>::contact);
}

// Type-erased, so the three entry types can be compared against one record and against the pointer
// a signal carried.
template <class F>
const void *TailOf(const FolderRecord<F> &record, ItemKind kind)
{
    if (kind == ItemKind::Mail)
        return record.mailTail;
    if (kind == ItemKind::Appointment)
        return record.appointmentTail;
    return record.contactTail;
}

// The item's row, written onto a fresh record list: the tail of its kind.
template <class F, class Entry>
const Entry *RowOf(const PstItem &item, Entry *FolderRecord<F>::*tail)
{
    // Static, because the row keeps a pointer to its node, and the row is read after this function
    // returns; there is one node per format.
    static const FolderTreeNode<F> node = ItemNode<F>(0x8042);
    // Parent 0x8042 resolves to this record, the first of that node. The context has no sink and
    // no cache, so nothing is announced.
    FolderRecord<F> *record = MakeRecords<F>(false).inbox;
    ListEntryContext<F> context;
    context.node = &node;
    AddListEntry(item, context);
    return record->*tail;
}

// The pointer a signal argument carries, whatever its type.
const void *PointerOf(const QVariant &argument)
{
    return *static_cast<const void *const *>(argument.constData());
}

template <class E>
const E &Only(const QList<E *> &entries)
{
    return *entries.first();
}

// A text compared with its absence: null and empty differ here.
void CompareText(const QByteArray &actual, const QByteArray &expected, const char *field)
{
    // QByteArray's == treats a null array and an empty one as equal, so absence is checked apart
    // from content.
    QVERIFY2(actual.isNull() == expected.isNull(), field);
    // The message shows both texts as hex, so zero bytes and the two-byte units of Unicode texts
    // can be seen.
    QVERIFY2(actual == expected, qPrintable(QString("%1: %2 != %3").arg(field, actual.toHex(' '), expected.toHex(' '))));
}

// Expected texts in either store's form, or absent.
struct Expected {
    QString text;
    bool absent = false;
    // An absent text gives a null array; a present one, even an empty one, goes through StoreText
    // for the Unicode or the ANSI store.
    QByteArray in(bool unicode) const { return absent ? QByteArray() : StoreText{unicode}(text); }
};

// Absent sets the flag, so in() gives a null array, which CompareText tells apart from any present
// text.
Expected Absent() { return {QString(), true}; }
Expected Text(const QString &text) { return {text}; }

// Replaces any subject record the item already has; the item keeps ownership, and the pointer
// returned stays valid as long as the item holds that record.
PstSubject *SetSubject(PstItem &item, const QByteArray &text)
{
    MessageOf(item).subject = std::make_unique<PstSubject>();
    MessageOf(item).subject->text = text;
    return MessageOf(item).subject.get();
}

} // namespace

// Needed so these types can be data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Fill)
Q_DECLARE_METATYPE(ItemKind)
Q_DECLARE_METATYPE(Expected)

// The writers' list-entry mode on hand-made folder records: which record a
// row goes on, what the rows hold, and the walker's announcement of each.
class TestListEntries : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordChoice_data();
    void recordChoice();
    void recordCacheKeepsTheFirstMatch();
    void mailRows_data();
    void mailRows();
    void appointmentRows_data();
    void appointmentRows();
    void contactRows_data();
    void contactRows();
    void rowsAreCompleteWhenAnnounced_data();
    void rowsAreCompleteWhenAnnounced();

private:
    template <class F>
    void checkRecordChoice(ItemKind kind, quint32 nidParent, bool lostAndFound, bool withList, const QString &expected);
    template <class F>
    void checkRowsComplete();
};

// The zone is fixed and tzset makes the C library read it again, so LocalFileTime values come back
// as the wall times in the expected texts; the English (US) default locale gives month names like
// "June" and the AM/PM texts. The metatypes are registered before any spy records the record and
// row pointers.
void TestListEntries::initTestCase()
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    RegisterFolderRecordMetaTypes();
}

// ClearFolderRecords runs once with g_nPstType set to 1 and once with it set to 2, so the records
// made for either store are gone before the next data row, and the type is then set back to 0.
void TestListEntries::cleanup()
{
    g_bLostAndFoundItem = false;
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_nPstType = 0;
}

// Seven cases, for each of three kinds and two stores, give 42 rows. Parent 0x8042 must land on
// inbox, not on the later inboxAgain; 0x8022 lands on top; an item of the root (0x122) gets no
// record, although rootAgain also has that nid; 0x9999 has no record; 0x8082's only record has
// parent 0. With the Lost&Found flag, the row goes to the flagged record whatever the parent, and
// to none if that record was never made.
void TestListEntries::recordChoice_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<ItemKind>("kind");
    QTest::addColumn<uint>("nidParent");
    QTest::addColumn<bool>("lostAndFound");
    QTest::addColumn<bool>("withList");
    QTest::addColumn<QString>("record");

    const struct {
        const char *name;
        quint32 nidParent;
        bool lostAndFound;
        bool withList;
        const char *record;
    } rows[] = {
        {"the first record of the folder", 0x8042, false, true, "inbox"},
        {"a folder below the root", 0x8022, false, true, "top"},
        {"an item of the root folder", 0x122, false, true, "none"},
        {"a folder without record", 0x9999, false, true, "none"},
        {"a record without parent", 0x8082, false, true, "none"},
        {"Lost&Found, whatever the node names", 0x8042, true, true, "lost and found"},
        {"Lost&Found without its record", 0x8042, true, false, "none"},
    };
    const std::pair<ItemKind, const char *> kinds[] = {
        {ItemKind::Mail, "mail"}, {ItemKind::Appointment, "appointment"}, {ItemKind::Contact, "contact"}};
    for (const bool unicode : {true, false}) {
        for (const auto &[kind, kindName] : kinds) {
            for (const auto &row : rows) {
                QTest::addRow("%s %s: %s", unicode ? "unicode" : "ansi", kindName, row.name)
                    << unicode << kind << uint(row.nidParent) << row.lostAndFound << row.withList
                    << QString(row.record);
            }
        }
    }
}

// The Unicode rows run the Format2003 template and the ANSI rows the Format2002 one.
void TestListEntries::recordChoice()
{
    QFETCH(bool, unicode);
    QFETCH(ItemKind, kind);
    QFETCH(uint, nidParent);
    QFETCH(bool, lostAndFound);
    QFETCH(bool, withList);
    QFETCH(QString, record);
    if (unicode)
        checkRecordChoice<Format2003>(kind, nidParent, lostAndFound, withList, record);
    else
        checkRecordChoice<Format2002>(kind, nidParent, lostAndFound, withList, record);
}

// A walk keeps the records it found; a record made later never takes an
// item from the first match, and a parent without a record is looked up
// again.
void TestListEntries::recordCacheKeepsTheFirstMatch()
{
    using F = Format2003;
    FolderRecordCache<F> cache;
    PstItem item;
    item.kind = ItemKind::Mail;
    const FolderTreeNode<F> node = ItemNode<F>(0x8042);
    ListEntryContext<F> context;
    context.node = &node;
    context.recordCache = &cache;
    // No records exist yet, so nothing is found; the cache stays empty, so the same parent is
    // looked up again on the next call instead of staying unmatched.
    AddListEntry(item, context);
    QVERIFY(cache.isEmpty());

    AddRootFolderRecord<F>(0, 0x122, 0);
    // Made before inbox with the same nid, but its parent is 0; such a record is never chosen, as
    // in recordChoice.
    FolderRecord<F> *noParent = AddFolderRecord<F>(0, 0x8042, 1);
    FolderRecord<F> *inbox = AddFolderRecord<F>(0x8022, 0x8042, 1);
    AddListEntry(item, context);
    // A later record of the same node: the cache already holds inbox, so the third call also goes
    // to inbox, giving it two items.
    FolderRecord<F> *again = AddFolderRecord<F>(0x8062, 0x8042, 1);
    AddListEntry(item, context);
    QCOMPARE(inbox->itemCount, 2u);
    QCOMPARE(noParent->itemCount + again->itemCount, 0u);
}

template <class F>
void TestListEntries::checkRecordChoice(ItemKind kind, quint32 nidParent, bool lostAndFound, bool withList,
                                        const QString &expected)
{
    // withList decides whether the Lost&Found record exists; lostAndFound is the context's flag
    // for the item. The two are set apart so the flag without its record can be checked.
    const Records<F> records = MakeRecords<F>(withList);
    FolderRecord<F> *target = records.named(expected);
    typename Walker<F>::Type walker;
    // The spy must exist before AddListEntry, since the signal is emitted during that call.
    QSignalSpy spy = SpyOf<F>(walker, kind);

    PstItem item;
    item.kind = kind;
    const FolderTreeNode<F> node = ItemNode<F>(nidParent);
    ListEntryContext<F> context;
    context.node = &node;
    context.lostAndFound = lostAndFound;
    context.entrySink = &walker;
    AddListEntry(item, context);

    // One announcement, with the record and its new row or with neither.
    QCOMPARE(spy.count(), 1);
    // The first argument is the chosen record, or null when no record matches.
    QCOMPARE(PointerOf(spy.first().at(0)), static_cast<const void *>(target));
    for (FolderRecord<F> *record : records.all()) {
        if (!record)
            continue;
        // Only the target counts the item and gets a row of the item's kind; every other record
        // stays at zero and without a tail.
        QCOMPARE(record->itemCount, record == target ? 1u : 0u);
        QCOMPARE(TailOf(*record, kind) != nullptr, record == target);
    }
    // With no record, the row argument is null too, and the loop above has shown that no record
    // took a row.
    if (!target) {
        QCOMPARE(PointerOf(spy.first().at(1)), nullptr);
        return;
    }
    // A single row is both head and tail of its list, points at the item's node object, and has
    // the item's kind.
    QCOMPARE(PointerOf(spy.first().at(1)), TailOf(*target, kind));
    if (kind == ItemKind::Mail) {
        QCOMPARE(target->mailHead, target->mailTail);
        QCOMPARE(target->mailTail->node, &node);
        QCOMPARE(target->mailTail->kind, kind);
    } else if (kind == ItemKind::Appointment) {
        QCOMPARE(target->appointmentHead, target->appointmentTail);
        QCOMPARE(target->appointmentTail->node, &node);
        QCOMPARE(target->appointmentTail->kind, kind);
    } else {
        QCOMPARE(target->contactHead, target->contactTail);
        QCOMPARE(target->contactTail->node, &node);
        QCOMPARE(target->contactTail->kind, kind);
    }
}

// The sender and date columns are plain bytes, not Expected, because they are not in the store's
// form. The Unicode sender is UTF-8 and written "Name <address>", the ANSI one keeps the stored
// bytes and is written "Name[address]".
void TestListEntries::mailRows_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<Expected>("subject");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<Expected>("displayTo");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<int>("importance");
    QTest::addColumn<int>("attachments");

    // Rows of both stores: the sender as the Unicode and the ANSI row hold it.
    const auto both = [](const char *name, Fill fill, const Expected &subject, const QByteArray &unicodeSender,
                         const QByteArray &ansiSender, const Expected &displayTo, const QByteArray &date,
                         int importance, int attachments) {
        QTest::addRow("unicode: %s", name) << fill << true << subject << unicodeSender << displayTo << date
                                           << importance << attachments;
        QTest::addRow("ansi: %s", name) << fill << false << subject << ansiSender << displayTo << date
                                        << importance << attachments;
    };

    // Sent at 21:03, shown as "09:03 PM" on the 12-hour clock; importance 2 is copied, and the
    // three attachments give a count of 3.
    both("a whole mail",
         [](PstItem &item, const StoreText &t) {
             PstMessageFields &m = MessageOf(item);
             SetSubject(item, t("Lunch"));
             m.displayTo = t("Ann Lee; Bob");
             m.sentRepresentingName = t("Carol");
             m.sentRepresentingEmailAddress = t("carol@example.com");
             m.importance = 2;
             m.clientSubmitTime = LocalFileTime(2025, 6, 5, 21, 3);
             item.attachments.push_back(std::make_unique<PstAttachment>());
             item.attachments.push_back(std::make_unique<PstAttachment>());
             item.attachments.push_back(std::make_unique<PstAttachment>());
         },
         Text("Lunch"), "Carol <carol@example.com>", "Carol[carol@example.com]", Text("Ann Lee; Bob"),
         "05 June 2025 09:03 PM", 2, 3);
    // Half past midnight is hour 12 on the 12-hour clock: "12:30 AM".
    both("a twelve-hour clock after midnight",
         [](PstItem &item, const StoreText &) { MessageOf(item).clientSubmitTime = LocalFileTime(2009, 1, 1, 0, 30); },
         Absent(), QByteArray(), QByteArray(), Absent(), "01 January 2009 12:30 AM", 0, 0);
    // A time too large for a four-digit year gives a null date, not an empty one.
    both("a time beyond four-digit years",
         [](PstItem &item, const StoreText &) { MessageOf(item).clientSubmitTime = ~quint64(0); },
         Absent(), QByteArray(), QByteArray(), Absent(), QByteArray(), 0, 0);
    both("a short name and address are kept",
         [](PstItem &item, const StoreText &t) {
             MessageOf(item).sentRepresentingName = t("Al");
             MessageOf(item).sentRepresentingEmailAddress = t("a@b.c");
         },
         Absent(), "Al <a@b.c>", "Al[a@b.c]", Absent(), QByteArray(), 0, 0);
    both("a name of three bytes",
         [](PstItem &item, const StoreText &t) { MessageOf(item).sentRepresentingName = t("Abe"); },
         Absent(), "Abe", "Abe", Absent(), QByteArray(), 0, 0);
    // An address without '@' is dropped, leaving the name alone, in both stores.
    both("an address without @ is left out",
         [](PstItem &item, const StoreText &t) {
             MessageOf(item).sentRepresentingName = t("Dave");
             MessageOf(item).sentRepresentingEmailAddress = t("EX:/O=ORG/CN=DAVE");
         },
         Absent(), "Dave", "Dave", Absent(), QByteArray(), 0, 0);
    // With no name, the Unicode row keeps the space before "<", and the ANSI row starts with "[".
    both("an address alone",
         [](PstItem &item, const StoreText &t) { MessageOf(item).sentRepresentingEmailAddress = t("x@y.org"); },
         Absent(), " <x@y.org>", "[x@y.org]", Absent(), QByteArray(), 0, 0);
    // The only text is dropped as having no '@', so the sender is null.
    both("only an address without @",
         [](PstItem &item, const StoreText &t) { MessageOf(item).sentRepresentingEmailAddress = t("nobody"); },
         Absent(), QByteArray(), QByteArray(), Absent(), QByteArray(), 0, 0);
    // The Unicode row turns CR LF into the two characters backslash and n; the ANSI row keeps the
    // bytes.
    both("a line break in the name",
         [](PstItem &item, const StoreText &t) { MessageOf(item).sentRepresentingName = t("Ann\r\nLee"); },
         Absent(), "Ann\\nLee", "Ann\r\nLee", Absent(), QByteArray(), 0, 0);
    both("the topic without a subject",
         [](PstItem &item, const StoreText &t) { MessageOf(item).conversationTopic = t("Topic"); },
         Text("Topic"), QByteArray(), QByteArray(), Absent(), QByteArray(), 0, 0);
    both("the subject wins over the topic, spaces kept",
         [](PstItem &item, const StoreText &t) {
             SetSubject(item, t("  Hi  "));
             MessageOf(item).conversationTopic = t("Topic");
         },
         Text("  Hi  "), QByteArray(), QByteArray(), Absent(), QByteArray(), 0, 0);
    // An empty recipient text is kept as present: empty but not null.
    both("a present but empty recipient text",
         [](PstItem &item, const StoreText &t) { MessageOf(item).displayTo = t(""); },
         Absent(), QByteArray(), QByteArray(), Text(""), QByteArray(), 0, 0);
    // Reports match whatever the case of the class ("report." here, "REPORT." below) and show the
    // original subject when there is one; otherwise their own subject stays.
    both("a report shows its original subject",
         [](PstItem &item, const StoreText &t) {
             item.messageClass = "report.ipm.note.NDR";
             SetSubject(item, t("Undeliverable: Plan"));
             MessageOf(item).originalSubject = t("Plan");
         },
         Text("Plan"), QByteArray(), QByteArray(), Absent(), QByteArray(), 0, 0);
    both("a report without original subject",
         [](PstItem &item, const StoreText &t) {
             item.messageClass = "REPORT.IPM.Note.IPNRN";
             SetSubject(item, t("Read: Plan"));
         },
         Text("Read: Plan"), QByteArray(), QByteArray(), Absent(), QByteArray(), 0, 0);
    // Outside reports the original subject is ignored; importance 1 is copied as it is.
    both("an original subject outside reports",
         [](PstItem &item, const StoreText &t) {
             SetSubject(item, t("Fwd: Plan"));
             MessageOf(item).originalSubject = t("Plan");
             MessageOf(item).importance = 1;
         },
         Text("Fwd: Plan"), QByteArray(), QByteArray(), Absent(), QByteArray(), 1, 0);
    // With only an attachment set, the subject is the fixed text "Subject: Unknown", and the
    // attachment is still counted.
    both("no message fields",
         [](PstItem &item, const StoreText &) { item.attachments.push_back(std::make_unique<PstAttachment>()); },
         Text("Subject: Unknown"), QByteArray(), QByteArray(), Absent(), QByteArray(), 0, 1);

    // Texts of an ANSI store end at their first zero byte; a Unicode row
    // keeps the stored bytes.
    const Fill zeroInside = [](PstItem &item, const StoreText &t) {
        SetSubject(item, t(QStringLiteral("Twenty bytes subject") + QChar(0) + "tail"));
        MessageOf(item).sentRepresentingName = t(QStringLiteral("Eve") + QChar(0) + "junk");
    };
    // The Unicode subject keeps the zero and the tail, but the sender stops at "Eve" in both
    // stores.
    QTest::newRow("unicode: a zero inside the subject")
        << zeroInside << true << Text(QStringLiteral("Twenty bytes subject") + QChar(0) + "tail") << QByteArray("Eve")
        << Absent() << QByteArray() << 0 << 0;
    QTest::newRow("ansi: a zero inside the subject")
        << zeroInside << false << Text("Twenty bytes subject") << QByteArray("Eve") << Absent() << QByteArray() << 0
        << 0;
    // The stored name is re-encoded: ë becomes the two UTF-8 bytes C3 AB in the Unicode row, and
    // stays the one stored byte EB in the ANSI row.
    QTest::newRow("unicode: a non-ASCII sender is UTF-8")
        << Fill([](PstItem &item, const StoreText &t) { MessageOf(item).sentRepresentingName = t(u"Zoë"_qs); })
        << true << Absent() << QByteArray("Zo\xc3\xab") << Absent() << QByteArray() << 0 << 0;
    QTest::newRow("ansi: a non-ASCII sender keeps its bytes")
        << Fill([](PstItem &item, const StoreText &t) { MessageOf(item).sentRepresentingName = t(u"Zoë"_qs); })
        << false << Absent() << QByteArray("Zo\xeb") << Absent() << QByteArray() << 0 << 0;
}

void TestListEntries::mailRows()
{
    QFETCH(Fill, fill);
    QFETCH(bool, unicode);
    QFETCH(Expected, subject);
    QFETCH(QByteArray, sender);
    QFETCH(Expected, displayTo);
    QFETCH(QByteArray, date);
    QFETCH(int, importance);
    QFETCH(int, attachments);

    // Generic, so the same checks read both formats' mail entry types.
    const auto check = [&](const auto &entry) {
        CompareText(entry.subject, subject.in(unicode), "subject");
        CompareText(entry.sender, sender, "sender");
        CompareText(entry.displayTo, displayTo.in(unicode), "displayTo");
        CompareText(entry.date, date, "date");
        QCOMPARE(entry.importance, importance);
        QCOMPARE(entry.attachmentCount, attachments);
        QCOMPARE(entry.kind, ItemKind::Mail);
    };
    const PstItem item = MakeItem(ItemKind::Mail, fill, unicode);
    if (unicode) {
        const auto *row = RowOf(item, &FolderRecord2003::mailTail);
        QVERIFY(row);
        check(*row);
    } else {
        const auto *row = RowOf(item, &FolderRecord2002::mailTail);
        QVERIFY(row);
        check(*row);
    }
}

// All texts here are in the store's form, unlike the mail sender; only the start and end columns
// are fixed bytes, on the 24-hour clock with seconds.
void TestListEntries::appointmentRows_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<Expected>("subject");
    QTest::addColumn<Expected>("organizerName");
    QTest::addColumn<Expected>("organizerAddress");
    QTest::addColumn<Expected>("displayTo");
    QTest::addColumn<Expected>("location");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");

    // Adds the same case once for each store, Unicode first.
    const auto both = [](const char *name, Fill fill, const Expected &subject, const Expected &organizerName,
                         const Expected &organizerAddress, const Expected &displayTo, const Expected &location,
                         const QByteArray &start, const QByteArray &end) {
        for (const bool unicode : {true, false}) {
            QTest::addRow("%s: %s", unicode ? "unicode" : "ansi", name)
                << fill << unicode << subject << organizerName << organizerAddress << displayTo << location << start
                << end;
        }
    };

    // The organizer comes from the sent-representing name and address; 22:45 is written
    // "22:45:00", with no AM/PM.
    both("a whole appointment",
         [](PstItem &item, const StoreText &t) {
             SetSubject(item, t("Review"));
             MessageOf(item).sentRepresentingName = t("Ann");
             MessageOf(item).sentRepresentingEmailAddress = t("ann@example.com");
             MessageOf(item).displayTo = t("Bob; Carl");
             item.appointment = std::make_unique<PstAppointmentFields>();
             item.appointment->location = t("Room 1, east");
             item.appointment->startTime = LocalFileTime(2009, 1, 1, 9, 30);
             item.appointment->endTime = LocalFileTime(2009, 1, 1, 22, 45);
         },
         Text("Review"), Text("Ann"), Text("ann@example.com"), Text("Bob; Carl"), Text("Room 1, east"),
         "01 January 2009 09:30:00", "01 January 2009 22:45:00");
    // Without appointment fields the location, start and end stay null; the organizer address is
    // absent because none was set.
    both("without appointment fields",
         [](PstItem &item, const StoreText &t) {
             SetSubject(item, t("Review"));
             MessageOf(item).sentRepresentingName = t("Ann");
             MessageOf(item).displayTo = t("Bob");
         },
         Text("Review"), Text("Ann"), Absent(), Text("Bob"), Absent(), QByteArray(), QByteArray());
    // An unset end stays null, and an empty location is kept as present.
    both("a start without an end",
         [](PstItem &item, const StoreText &t) {
             item.appointment = std::make_unique<PstAppointmentFields>();
             item.appointment->startTime = LocalFileTime(2009, 7, 31, 18, 0);
             item.appointment->location = t("");
         },
         Absent(), Absent(), Absent(), Absent(), Text(""), "31 July 2009 18:00:00", QByteArray());
    // A subject record whose text is null gives a null subject, as if there were no record.
    both("a subject record without text",
         [](PstItem &item, const StoreText &) { SetSubject(item, QByteArray()); },
         Absent(), Absent(), Absent(), Absent(), Absent(), QByteArray(), QByteArray());

    const Fill zeroInside = [](PstItem &item, const StoreText &t) {
        SetSubject(item, t(QStringLiteral("Twenty bytes subject") + QChar(0) + "tail"));
        item.appointment = std::make_unique<PstAppointmentFields>();
        item.appointment->location = t(QStringLiteral("Hall") + QChar(0));
    };
    // The Unicode location keeps its trailing zero character; the ANSI one below ends at it and
    // becomes "Hall".
    QTest::newRow("unicode: zero bytes inside texts")
        << zeroInside << true << Text(QStringLiteral("Twenty bytes subject") + QChar(0) + "tail") << Absent()
        << Absent() << Absent() << Text(QStringLiteral("Hall") + QChar(0)) << QByteArray() << QByteArray();
    QTest::newRow("ansi: zero bytes inside texts")
        << zeroInside << false << Text("Twenty bytes subject") << Absent() << Absent() << Absent() << Text("Hall")
        << QByteArray() << QByteArray();
}

void TestListEntries::appointmentRows()
{
    QFETCH(Fill, fill);
    QFETCH(bool, unicode);
    QFETCH(Expected, subject);
    QFETCH(Expected, organizerName);
    QFETCH(Expected, organizerAddress);
    QFETCH(Expected, displayTo);
    QFETCH(Expected, location);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);

    const auto check = [&](const auto &entry) {
        CompareText(entry.subject, subject.in(unicode), "subject");
        CompareText(entry.organizerName, organizerName.in(unicode), "organizerName");
        CompareText(entry.organizerAddress, organizerAddress.in(unicode), "organizerAddress");
        CompareText(entry.displayTo, displayTo.in(unicode), "displayTo");
        CompareText(entry.location, location.in(unicode), "location");
        CompareText(entry.start, start, "start");
        CompareText(entry.end, end, "end");
        QCOMPARE(entry.kind, ItemKind::Appointment);
    };
    const PstItem item = MakeItem(ItemKind::Appointment, fill, unicode);
    if (unicode) {
        const auto *row = RowOf(item, &FolderRecord2003::appointmentTail);
        QVERIFY(row);
        check(*row);
    } else {
        const auto *row = RowOf(item, &FolderRecord2002::appointmentTail);
        QVERIFY(row);
        check(*row);
    }
}

// Each of the 21 texts from its own field: every field of the item holds a
// text naming the row field it belongs in.
using ContactFieldText = QByteArray PstContactFields::*;
template <class F>
using ContactRowText = RowText ContactListEntry<F>::*;

// The pairs give each of the 21 row texts with its item field; several names differ, such as
// company from companyName or mobile from mobileTelephoneNumber, so the row is checked field by
// field.
template <class F>
QList<std::pair<ContactRowText<F>, ContactFieldText>> ContactTexts()
{
    using R = ContactListEntry<F>;
    using C = PstContactFields;
    return {{&R::surname, &C::surname}, {&R::middleName, &C::middleName}, {&R::givenName, &C::givenName},
            {&R::title, &C::title}, {&R::company, &C::companyName}, {&R::email1, &C::email1Address},
            {&R::email2, &C::email2Address}, {&R::email3, &C::email3Address},
            {&R::mobile, &C::mobileTelephoneNumber}, {&R::business, &C::businessTelephoneNumber},
            {&R::business2, &C::business2TelephoneNumber}, {&R::home, &C::homeTelephoneNumber},
            {&R::home2, &C::home2TelephoneNumber}, {&R::pager, &C::pagerTelephoneNumber},
            {&R::car, &C::carTelephoneNumber}, {&R::primary, &C::primaryTelephoneNumber},
            {&R::isdn, &C::isdnNumber}, {&R::homeFax, &C::homeFaxNumber},
            {&R::businessFax, &C::businessFaxNumber}, {&R::primaryFax, &C::primaryFaxNumber},
            {&R::businessHomePage, &C::businessHomePage}};
}

void TestListEntries::contactRows_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("shape");
    for (const bool unicode : {true, false}) {
        const char *store = unicode ? "unicode" : "ansi";
        QTest::addRow("%s: every text from its field", store) << unicode << "all";
        QTest::addRow("%s: no contact fields", store) << unicode << "none";
        QTest::addRow("%s: a given name alone, with a zero byte after it", store) << unicode << "Ann";
    }
}

void TestListEntries::contactRows()
{
    QFETCH(bool, unicode);
    QFETCH(QString, shape);
    // The tag's type selects the format, so one body runs for both stores.
    const auto run = [&](auto format) {
        using F = decltype(format);
        const StoreText t{unicode};
        PstItem item;
        item.kind = ItemKind::Contact;
        // For "none" the item has no contact fields, and every row text must be null.
        if (shape != "none")
            item.contact = std::make_unique<PstContactFields>();
        const auto texts = ContactTexts<F>();
        // Field i gets "text i", a different text for each field, so any text placed in the wrong
        // row field fails.
        for (int i = 0; shape == "all" && i < texts.size(); ++i)
            (*item.contact).*texts[i].second = t(QStringLiteral("text %1").arg(i));
        if (shape == "Ann")
            item.contact->givenName = t(QStringLiteral("Ann") + QChar(0) + "x");

        const ContactListEntry<F> *row = RowOf(item, &FolderRecord<F>::contactTail);
        QVERIFY(row);
        const ContactListEntry<F> &entry = *row;
        QCOMPARE(entry.kind, ItemKind::Contact);
        // The row points to the static node set up in RowOf.
        QCOMPARE(entry.node->nid, 0x200024u);
        for (int i = 0; i < texts.size(); ++i) {
            QByteArray expected;
            // For "none" and "Ann" every text other than the given name is expected null.
            if (shape == "all")
                expected = t(QStringLiteral("text %1").arg(i));
            const QByteArray actual = entry.*texts[i].first;
            if (shape == "Ann" && texts[i].first == &ContactListEntry<F>::givenName)
                expected = unicode ? QByteArray("A\0n\0n\0\0\0x\0", 10) : QByteArray("Ann");
            // The field's index labels the failure.
            CompareText(actual, expected, qPrintable(QString::number(i)));
        }
    };
    if (unicode)
        run(Format2003());
    else
        run(Format2002());
}

void TestListEntries::rowsAreCompleteWhenAnnounced_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::newRow("unicode") << true;
    QTest::newRow("ansi") << false;
}

void TestListEntries::rowsAreCompleteWhenAnnounced()
{
    QFETCH(bool, unicode);
    if (unicode)
        checkRowsComplete<Format2003>();
    else
        checkRowsComplete<Format2002>();
}

// Two mails, an appointment and a contact of one folder: each announcement
// carries its own row, already complete and at the tail of its list, and
// the rows stay as they were announced.
template <class F>
void TestListEntries::checkRowsComplete()
{
    // The items' parent 0x8042 resolves to this first record of the node.
    FolderRecord<F> *record = MakeRecords<F>(false).inbox;
    typename Walker<F>::Type walker;
    QList<MailListEntry<F>> mailsSeen;
    QList<MailListEntry<F> *> mails;
    QList<AppointmentListEntry<F>> appointmentsSeen;
    QList<ContactListEntry<F>> contactsSeen;
    QList<quint32> countsSeen;
    // The walker and the test live in one thread, so each lambda runs inside AddListEntry; copying
    // *e there keeps the row as it was announced, and the later comparisons show it was not
    // changed afterwards.
    connect(&walker, Walker<F>::mail, this, [&](FolderRecord<F> *r, MailListEntry<F> *e) {
        QCOMPARE(r, record);
        QCOMPARE(r->mailTail, e);
        mailsSeen << *e;
        mails << e;
        // The count is read at announcement time, so the item must already be counted before the
        // signal.
        countsSeen << r->itemCount;
    });
    connect(&walker, Walker<F>::appointment, this, [&](FolderRecord<F> *r, AppointmentListEntry<F> *e) {
        QCOMPARE(r->appointmentTail, e);
        appointmentsSeen << *e;
        countsSeen << r->itemCount;
    });
    connect(&walker, Walker<F>::contact, this, [&](FolderRecord<F> *r, ContactListEntry<F> *e) {
        QCOMPARE(r->contactTail, e);
        contactsSeen << *e;
        countsSeen << r->itemCount;
    });

    // The expected texts use the format's own store flag, matching how the items' texts are
    // written.
    const StoreText t{F::kUnicode};
    const auto mail = [&](const char *subject) {
        PstItem item;
        item.kind = ItemKind::Mail;
        SetSubject(item, t(subject));
        MessageOf(item).sentRepresentingName = t("Eve");
        MessageOf(item).clientSubmitTime = LocalFileTime(2020, 2, 29, 12, 0);
        return item;
    };
    PstItem appointment;
    appointment.kind = ItemKind::Appointment;
    SetSubject(appointment, t("Meeting"));
    appointment.appointment = std::make_unique<PstAppointmentFields>();
    appointment.appointment->startTime = LocalFileTime(2020, 3, 1, 8, 0);
    PstItem contact;
    contact.kind = ItemKind::Contact;
    contact.contact = std::make_unique<PstContactFields>();
    contact.contact->surname = t("Lee");

    const FolderTreeNode<F> node = ItemNode<F>(0x8042);
    ListEntryContext<F> context;
    context.node = &node;
    context.entrySink = &walker;
    const PstItem first = mail("first");
    const PstItem second = mail("second");
    AddListEntry(first, context);
    AddListEntry(second, context);
    AddListEntry(appointment, context);
    AddListEntry(contact, context);

    // One count for all kinds, raised before each announcement: 1 and 2 for the mails, 3 for the
    // appointment, 4 for the contact.
    QCOMPARE(countsSeen, (QList<quint32>{1, 2, 3, 4}));
    QCOMPARE(mails.size(), 2);
    // The mails are chained in the order added: head to next to tail.
    QCOMPARE(record->mailHead, mails[0]);
    QCOMPARE(mails[0]->next, mails[1]);
    QCOMPARE(record->mailTail, mails[1]);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(mailsSeen[i].subject, mails[i]->subject);
        QCOMPARE(mailsSeen[i].sender, QByteArray("Eve"));
        // Noon on the 12-hour clock is "12:00 PM"; the leap day is kept as written.
        QCOMPARE(mailsSeen[i].date, QByteArray("29 February 2020 12:00 PM"));
        QCOMPARE(mailsSeen[i].node, &node);
    }
    QCOMPARE(mailsSeen[0].subject, t("first"));
    QCOMPARE(appointmentsSeen.size(), 1);
    // Eight in the morning appears as "08:00:00", on the 24-hour clock used for appointments.
    QCOMPARE(appointmentsSeen[0].start, QByteArray("01 March 2020 08:00:00"));
    QCOMPARE(appointmentsSeen[0].subject, record->appointmentTail->subject);
    QCOMPARE(contactsSeen.size(), 1);
    QCOMPARE(contactsSeen[0].surname, t("Lee"));
}

QTEST_GUILESS_MAIN(TestListEntries)
#include "tst_listentries.moc"
