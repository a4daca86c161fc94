/*
 * Checks the calendar writer's event text, line by line, against golden iCalendar blocks built
 * from items of both store formats, and has Python's icalendar read the same events back. Each
 * EventRow pairs a fill lambda with its expected block. MakeItem applies the fill to a fresh
 * appointment item and spells the strings through StoreText as a Unicode or an ANSI store would.
 * eventOf renders the item with counting UUIDs and a fixed clock, so the output is the same on
 * every run. Further tests cover ANSI code pages, time zones, per-folder .ics files, failures on a
 * missing folder and random UUIDs.
 */
#include "tests/support/ListedFiles.h"
#include "tests/writers/ReadWithPython.h"
#include "tests/writers/WriterTestItems.h"
#include "writers/CalendarWriter.h"
#include "writers/WriterGlobals.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

// Creates the appointment record on first use. Calling it with no assignment, as some rows do,
// leaves an empty record with no fields set.
PstAppointmentFields &appointment(PstItem &item)
{
    if (!item.appointment)
        item.appointment = std::make_unique<PstAppointmentFields>();
    return *item.appointment;
}

// Replaces any earlier subject with a new one holding the given store bytes.
void setSubject(PstItem &item, const QByteArray &text)
{
    MessageOf(item).subject = std::make_unique<PstSubject>();
    MessageOf(item).subject->text = text;
}

// A null name or address stays an empty array instead of being spelled through t, so the writer
// sees that field as absent; a null addressType likewise gives an empty type.
PstRecipient recipient(const StoreText &t, qint32 type, const QString &name, const char *addressType,
                       const QString &address, const QString &smtp)
{
    PstRecipient r;
    r.recipientType = type;
    r.displayName = name.isNull() ? QByteArray() : t(name);
    r.addressType = addressType;
    r.emailAddress = address.isNull() ? QByteArray() : t(address);
    r.smtpAddress = smtp.isNull() ? QByteArray() : t(smtp);
    return r;
}

PstItem makeItem(Fill fill, bool unicode)
{
    return MakeItem(ItemKind::Appointment, fill, unicode);
}

// 2025-01-02 03:04:05 UTC, the conversion time of the golden events.
qint64 fixedConversionTime()
{
    // Handed to the writer as its clock. Events with neither a modification time nor a creation
    // time take this as DTSTAMP, so the golden blocks do not depend on when the test runs.
    return QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch();
}

template <class F>
QByteArray eventOf(const PstItem &item)
{
    // CountingUuids hands out ...0001, ...0002 in the order they are used, so the event UID is
    // 0001 and an alarm UID, when there is one, is 0002.
    CalendarWriter<F> writer{CountingUuids(), &fixedConversionTime};
    return writer.EventLines(item);
}

// One data row: a test name, the lambda that fills the item, and the exact CRLF-joined event the
// writer must produce.
struct EventRow {
    const char *name;
    Fill fill;
    QByteArray expected;
};

// Items of every shape and the event each gives, from either store.
const QList<EventRow> &eventRows()
{
    static const QList<EventRow> rows = {
        {"meeting", [](PstItem &item, const StoreText &t) {
            setSubject(item, t(QStringLiteral("Budget review, Q1; final")));
            // Times are Berlin wall-clock values, since initTestCase sets TZ. 09:30 in January is
            // UTC+1, so DTSTART reads 20090101T083000Z and DTEND reads 20090101T094500Z.
            appointment(item).startTime = LocalFileTime(2009, 1, 1, 9, 30);
            appointment(item).endTime = LocalFileTime(2009, 1, 1, 10, 45);
            // The double quotes inside the name come out as apostrophes within the quoted CN of
            // ORGANIZER.
            MessageOf(item).sentRepresentingName = t(QStringLiteral("Ann \"the boss\" Lee"));
            MessageOf(item).sentRepresentingEmailAddress = t(QStringLiteral("ann@example.com"));
            MessageOf(item).displayTo = t(QStringLiteral("Bob; Carol; Dave; Eve"));
            // From the table's last row to its first.
            item.recipients.push_back(recipient(t, 1, QStringLiteral("Eve"), nullptr, {}, {}));
            // Attendees come out as Bob then Carol, the reverse of the push order. Eve has no
            // address type and Dave has an EX address with no SMTP address, so neither gets an
            // ATTENDEE line. Type 1 maps to REQ-PARTICIPANT and type 2 to OPT-PARTICIPANT.
            item.recipients.push_back(recipient(t, 1, QStringLiteral("Dave"), "EX", QStringLiteral("/o=Org/cn=Dave"), {}));
            item.recipients.push_back(recipient(t, 2, QStringLiteral("Carol"), "EX", QStringLiteral("/o=Org/cn=Carol"),
                                                QStringLiteral("carol@example.com")));
            item.recipients.push_back(recipient(t, 1, QStringLiteral("Bob"), "SMTP", QStringLiteral("bob@example.com"), {}));
            // Commas, semicolons and backslashes are escaped and each CRLF becomes \n, as the
            // DESCRIPTION line shows; '=' and ':' pass through unchanged.
            MessageOf(item).body = t(QStringLiteral("Agenda:\r\n1. a=b; c\\d\r\n\r\nThanks"));
            appointment(item).location = t(QStringLiteral("Room 4, Building 2"));
            // reminderSet turns the VALARM on, and the 15-minute delta becomes TRIGGER:-PT15M, an
            // alarm before the start.
            appointment(item).reminderSet = 1;
            appointment(item).reminderDelta = 15;
            // The stamp is the last change, not the creation.
            item.creationTime = LocalFileTime(2008, 11, 3, 8, 0);
            // 1 December at 10:00 Berlin time gives DTSTAMP 20081201T090000Z.
            item.lastModificationTime = LocalFileTime(2008, 12, 1, 10, 0);
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20081201T090000Z",
            "SUMMARY:Budget review\\, Q1\\; final",
            "DTSTART:20090101T083000Z",
            "DTEND:20090101T094500Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Ann 'the boss' Lee\":MAILTO:ann@example.com",
            "ATTENDEE;ROLE=REQ-PARTICIPANT;CN=\"Bob\";RSVP=FALSE:MAILTO:bob@example.com",
            "ATTENDEE;ROLE=OPT-PARTICIPANT;CN=\"Carol\";RSVP=FALSE:MAILTO:carol@example.co",
            " m",
            "DESCRIPTION:Agenda:\\n1. a=b\\; c\\\\d\\n\\nThanks",
            "LOCATION:Room 4\\, Building 2",
            "BEGIN:VALARM",
            "X-WR-ALARMUID:00000000-0000-0000-0000-000000000002",
            "TRIGGER:-PT15M",
            "ACTION:DISPLAY",
            "DESCRIPTION:Reminder",
            "END:VALARM",
            "END:VEVENT",
        })},

        {"no message, reminder not set", [](PstItem &item, const StoreText &) {
            // With no message and no stored time to use as a stamp, DTSTAMP falls back to the
            // fixed clock and ORGANIZER to Unknown. 14:00 in July is UTC+2, giving 120000Z.
            appointment(item).startTime = LocalFileTime(2009, 7, 1, 14, 0);
            appointment(item).endTime = LocalFileTime(2009, 7, 1, 15, 0);
            // A delta without reminderSet writes no VALARM.
            appointment(item).reminderDelta = 30;
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20250102T030405Z",
            "DTSTART:20090701T120000Z",
            "DTEND:20090701T130000Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Unknown\":MAILTO:Unknown",
            "END:VEVENT",
        })},

        {"alarm of five minutes, no end", [](PstItem &item, const StoreText &) {
            appointment(item).startTime = LocalFileTime(2010, 3, 2, 8, 0);
            appointment(item).reminderSet = 1;
            // With no end time no DTEND line is written; the 5-minute delta gives TRIGGER:-PT5M.
            appointment(item).reminderDelta = 5;
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20250102T030405Z",
            "DTSTART:20100302T070000Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Unknown\":MAILTO:Unknown",
            "BEGIN:VALARM",
            "X-WR-ALARMUID:00000000-0000-0000-0000-000000000002",
            "TRIGGER:-PT5M",
            "ACTION:DISPLAY",
            "DESCRIPTION:Reminder",
            "END:VALARM",
            "END:VEVENT",
        })},

        {"alarm after the start, start from the end", [](PstItem &item, const StoreText &) {
            // Only an end time is set, so DTSTART copies it and both lines read 20100302T070000Z.
            appointment(item).endTime = LocalFileTime(2010, 3, 2, 8, 0);
            appointment(item).reminderSet = 1;
            // The unsigned field holds -10 wrapped to quint32. The writer takes it as a negative
            // delta and writes TRIGGER:PT10M, ten minutes after the start.
            appointment(item).reminderDelta = quint32(-10);
            // Midnight on 1 January 2010 in Berlin is 23:00 UTC the day before, hence DTSTAMP
            // 20091231T230000Z.
            item.creationTime = LocalFileTime(2010, 1, 1, 0, 0);
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20091231T230000Z",
            "DTSTART:20100302T070000Z",
            "DTEND:20100302T070000Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Unknown\":MAILTO:Unknown",
            "BEGIN:VALARM",
            "X-WR-ALARMUID:00000000-0000-0000-0000-000000000002",
            "TRIGGER:PT10M",
            "ACTION:DISPLAY",
            "DESCRIPTION:Reminder",
            "END:VALARM",
            "END:VEVENT",
        })},

        {"no appointment times, start from the creation", [](PstItem &item, const StoreText &t) {
            // The appointment record is empty, so DTSTART and DTSTAMP both come from the creation
            // time: 18:05 local gives 170500Z. The organizer takes the name while its address
            // stays Unknown.
            appointment(item);
            item.creationTime = LocalFileTime(2008, 12, 24, 18, 5);
            MessageOf(item).sentRepresentingName = t(QStringLiteral("Ann"));
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20081224T170500Z",
            "DTSTART:20081224T170500Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Ann\":MAILTO:Unknown",
            "END:VEVENT",
        })},

        {"no time at all", [](PstItem &item, const StoreText &) {
            // With an empty record and no times anywhere, no DTSTART is written and the stamp is
            // the fixed clock.
            appointment(item);
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20250102T030405Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Unknown\":MAILTO:Unknown",
            "END:VEVENT",
        })},

        {"no appointment record: short block", [](PstItem &item, const StoreText &t) {
            // Without an appointment record the start still comes from the creation time and the
            // organizer address from the message.
            setSubject(item, t(QStringLiteral("Dentist")));
            MessageOf(item).body = t(QStringLiteral("Bring the card"));
            MessageOf(item).sentRepresentingEmailAddress = t(QStringLiteral("me@example.com"));
            item.creationTime = LocalFileTime(2011, 5, 6, 7, 8);
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20110506T050800Z",
            "SUMMARY:Dentist",
            "DTSTART:20110506T050800Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Unknown\":MAILTO:me@example.com",
            "DESCRIPTION:Bring the card",
            "END:VEVENT",
        })},

        {"exchange organizer gives way to the stored SMTP address", [](PstItem &item, const StoreText &t) {
            setSubject(item, t(QStringLiteral("Review")));
            MessageOf(item).sentRepresentingName = t(QStringLiteral("Ann"));
            // This address begins with /O=, and the writer puts senderSmtpAddress into MAILTO
            // instead. 09:00 in April is UTC+2, hence 070000Z.
            MessageOf(item).sentRepresentingEmailAddress = t(QStringLiteral("/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN"));
            MessageOf(item).senderSmtpAddress = t(QStringLiteral("ann@example.com"));
            appointment(item).startTime = LocalFileTime(2013, 4, 5, 9, 0);
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20250102T030405Z",
            "SUMMARY:Review",
            "DTSTART:20130405T070000Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Ann\":MAILTO:ann@example.com",
            "END:VEVENT",
        })},

        {"line breaks never end a line, long values fold", [](PstItem &item, const StoreText &t) {
            // CRLF, a lone CR and a lone LF each become one escaped \n, so no raw line break
            // reaches the output.
            setSubject(item, t(QStringLiteral("Two\r\nlines\rand\nmore")));
            appointment(item).startTime = LocalFileTime(2012, 2, 29, 23, 59);
            // Each 'Café ' is 6 UTF-8 bytes. 'LOCATION:' plus 11 of them is exactly 75 octets, so
            // the fold falls there and the other 5 go on the continuation line, never splitting
            // the two-byte é.
            appointment(item).location = t(QStringLiteral("Caf\u00e9 ").repeated(16));
            // An empty but present body still writes an empty DESCRIPTION line.
            MessageOf(item).body = t(QString());
        }, CrLfLines({
            "BEGIN:VEVENT",
            "UID:00000000-0000-0000-0000-000000000001",
            "X-ENTOURAGE_UUID:00000000-0000-0000-0000-000000000001",
            "DTSTAMP:20250102T030405Z",
            "SUMMARY:Two\\nlines\\nand\\nmore",
            "DTSTART:20120229T225900Z",
            "CLASS:PUBLIC",
            "TRANSP:OPAQUE",
            "PRIORITY:4",
            "SEQUENCE:0",
            "ORGANIZER;CN=\"Unknown\":MAILTO:Unknown",
            "DESCRIPTION:",
            "LOCATION:Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 "
                "Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 ",
            " Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 ",
            "END:VEVENT",
        })},
    };
    return rows;
}

} // namespace

// Registers Fill so that QTest can carry the fill lambdas in data columns.
Q_DECLARE_METATYPE(Fill)

class TestCalendarWriter : public QObject
{
    Q_OBJECT

private slots:
    // Berlin time fixes how the golden rows' LocalFileTime values map to the UTC instants they
    // expect.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void eventLines_data()
    {
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<QByteArray>("expected");
        for (const EventRow &row : eventRows())
            QTest::newRow(row.name) << row.fill << row.expected;
    }

    // The same item gives the same event from either store, and the same
    // instants whatever time zone the conversion runs in.
    void eventLines()
    {
        QFETCH(Fill, fill);
        QFETCH(QByteArray, expected);
        // The 2003 writer gets a Unicode-spelled item and the 2002 writer an ANSI-spelled one.
        QCOMPARE(eventOf<Format2003>(makeItem(fill, true)), expected);
        QCOMPARE(eventOf<Format2002>(makeItem(fill, false)), expected);
    }

    void sameInstantsInEveryTimeZone()
    {
        // The end is 90 minutes later in 100-nanosecond FILETIME ticks (90 × 60 × 10^7), which the
        // checks read back as 00:30 to 02:00 UTC.
        const quint64 start = FileTimeOf(QDateTime(QDate(2021, 3, 28), QTime(0, 30), Qt::UTC));
        PstItem item;
        appointment(item).startTime = start;
        appointment(item).endTime = start + 90 * 60 * 10000000ULL;
        QByteArrayList events;
        // Two zones on opposite sides of UTC, one with a half-hour offset; if the writer let local
        // time into the output, the two events would differ.
        for (const char *zone : {"America/New_York", "Asia/Kolkata"}) {
            qputenv("TZ", zone);
            tzset();
            events.append(eventOf<Format2003>(item));
        }
        // Berlin is restored before any check can return early, so later test functions keep the
        // zone that initTestCase set.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QCOMPARE(events[0], events[1]);
        QVERIFY(events[0].contains("\r\nDTSTART:20210328T003000Z\r\nDTEND:20210328T020000Z\r\n"));
        QVERIFY(events[0].contains("\r\nDTSTAMP:20250102T030405Z\r\n"));
    }

    void ansiCodePages_data()
    {
        QTest::addColumn<quint32>("codePage");
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<QByteArray>("expected");
        // Each row's ANSI subject bytes must come out as the listed UTF-8 text once decoded
        // through the item's code page.
        QTest::newRow("1252") << 1252u << QByteArray("Caf\xe9 \x80 5") << QByteArray("SUMMARY:Caf\xc3\xa9 \xe2\x82\xac 5\r\n");
        QTest::newRow("1251") << 1251u << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")
                              << QByteArray("SUMMARY:\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n");
        QTest::newRow("932") << 932u << QByteArray("\x93\xfa\x96\x7b") << QByteArray("SUMMARY:\xe6\x97\xa5\xe6\x9c\xac\r\n");
    }

    void ansiCodePages()
    {
        QFETCH(quint32, codePage);
        QFETCH(QByteArray, subject);
        QFETCH(QByteArray, expected);
        PstItem item;
        item.codePage = codePage;
        setSubject(item, subject);
        // The 2002 writer reads the subject bytes as ANSI text in codePage.
        QVERIFY(eventOf<Format2002>(item).contains(expected));
    }

    void savesIntoFolderFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Top/Calendar")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Top/Holidays")));
        g_listCalendarFiles.clear();

        // Counting UUIDs make the first event's UID predictable for the header check below.
        CalendarWriter<Format2003> writer{CountingUuids()};
        WriterContext<Format2003> context;
        // Each call switches the output folder before writing, so the writer must keep per-folder
        // files apart and add the third item to the first file.
        const auto save = [&](const QString &folder, const QString &subject) {
            PstItem item;
            setSubject(item, StoreText{true}(subject));
            appointment(item).startTime = LocalFileTime(2009, 1, 1, 9, 30);
            context.outputDir = OutputDirectory::atPath(dir.filePath(folder));
            writer.WriteCalendarItem(item, context);
        };
        save(QStringLiteral("Top/Calendar"), QStringLiteral("first"));
        save(QStringLiteral("Top/Holidays"), QStringLiteral("away"));
        save(QStringLiteral("Top/Calendar"), QStringLiteral("second"));

        const QString calendar = dir.filePath(QStringLiteral("Top/Calendar/Calendar.ics"));
        const QString holidays = dir.filePath(QStringLiteral("Top/Holidays/Holidays.ics"));
        // Each file takes its folder's name and is listed once, in the order first written,
        // although Top/Calendar receives two events.
        QCOMPARE(ListedPaths(g_listCalendarFiles), (QStringList{calendar, holidays}));
        QCOMPARE(context.failedItems, 0);

        QFile file(calendar);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        const QByteArray header = CrLfLines({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Tarnwick//Pro//EN"});
        // The header is written once, followed by the events in write order.
        QVERIFY(content.startsWith(header + "BEGIN:VEVENT\r\nUID:00000000-0000-0000-0000-000000000001\r\n"));
        QCOMPARE(content.count("BEGIN:VCALENDAR"), 1);
        QCOMPARE(content.count("BEGIN:VEVENT"), 2);
        QVERIFY(content.indexOf("SUMMARY:first") < content.indexOf("SUMMARY:second"));
        // Closed after every event, and the event written later goes in
        // front of the closing line.
        QVERIFY(content.endsWith("END:VEVENT\r\nEND:VCALENDAR\r\n"));
        QCOMPARE(content.count("END:VCALENDAR"), 1);
        g_listCalendarFiles.clear();
    }

    void unwritableFolderCountsFailures()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        g_listCalendarFiles.clear();
        CalendarWriter<Format2002> writer;
        WriterContext<Format2002> context;
        // This folder is never created, so each write fails and counts one failure, even for an
        // empty item, and no file is listed.
        context.outputDir = OutputDirectory::atPath(dir.filePath(QStringLiteral("missing")));
        PstItem item;
        writer.WriteCalendarItem(item, context);
        writer.WriteCalendarItem(item, context);
        QCOMPARE(context.failedItems, 2);
        QVERIFY(g_listCalendarFiles.isEmpty());
    }

    void randomUuidsDiffer()
    {
        // Without counting UUIDs each render draws fresh ones: UID and X-ENTOURAGE_UUID share one
        // value, the alarm gets its own, and a second render gets a new UID.
        CalendarWriter<Format2003> writer;
        PstItem item;
        // reminderSet adds a VALARM, so an X-WR-ALARMUID line exists to compare.
        appointment(item).reminderSet = 1;
        const QByteArray event = writer.EventLines(item);
        const QByteArray again = writer.EventLines(item);
        const auto valueOf = [](const QByteArray &lines, const QByteArray &name) {
            // Skips the leading CRLF (2 bytes), the name and the colon (1 byte), then takes the
            // 36-character UUID text.
            const qsizetype start = lines.indexOf("\r\n" + name + ":") + name.size() + 3;
            return lines.mid(start, 36);
        };
        QCOMPARE(valueOf(event, "UID"), valueOf(event, "X-ENTOURAGE_UUID"));
        QVERIFY(valueOf(event, "UID") != valueOf(event, "X-WR-ALARMUID"));
        QVERIFY(valueOf(event, "UID") != valueOf(again, "UID"));
        QVERIFY(!QUuid::fromString(QLatin1StringView(valueOf(event, "UID"))).isNull());
    }

    // Python's icalendar reads the events of every shape, from both stores,
    // and gets back the texts, times and alarms they were made from.
    void icalendarReadsEvents()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // All events go into one calendar, the Unicode set first and then the ANSI set, so each
        // set starts at index 0 or at the row count.
        QByteArray calendar = CalendarHeader();
        for (const bool unicode : {true, false}) {
            for (const EventRow &row : eventRows()) {
                const PstItem item = makeItem(row.fill, unicode);
                calendar += unicode ? eventOf<Format2003>(item) : eventOf<Format2002>(item);
            }
        }
        calendar += "END:VCALENDAR";
        const QString path = dir.filePath(QStringLiteral("all.ics"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(calendar) == calendar.size());
        file.close();

        const QJsonArray events = ReadWithPython(QStringLiteral("read_ics.py"), path);
        QCOMPARE(events.size(), 2 * eventRows().size());

        // In both sets the first row (the meeting) and the last (line breaks) are compared field
        // by field. Alarms come back as trigger offsets in seconds: -900 for 15 minutes before,
        // and 600 for the row at index 3, which rings 10 minutes after.
        for (const int first : {0, int(eventRows().size())}) {
            const QJsonObject meeting = events[first].toObject();
            QCOMPARE(meeting[u"summary"].toString(), QStringLiteral("Budget review, Q1; final"));
            QCOMPARE(meeting[u"start"].toString(), QStringLiteral("20090101T083000Z"));
            QCOMPARE(meeting[u"vobject_start"].toString(), QStringLiteral("20090101T083000Z"));
            QCOMPARE(meeting[u"stamp"].toString(), QStringLiteral("20081201T090000Z"));
            // Escapes are undone, so the text reads back with plain \n line breaks.
            QCOMPARE(meeting[u"description"].toString(), QStringLiteral("Agenda:\n1. a=b; c\\d\n\nThanks"));
            QCOMPARE(meeting[u"location"].toString(), QStringLiteral("Room 4, Building 2"));
            QCOMPARE(meeting[u"attendees"].toArray(),
                     (QJsonArray{QStringLiteral("MAILTO:bob@example.com"), QStringLiteral("MAILTO:carol@example.com")}));
            QCOMPARE(meeting[u"alarms"].toArray(), QJsonArray{-900.0});

            const QJsonObject breaks = events[first + eventRows().size() - 1].toObject();
            QCOMPARE(breaks[u"summary"].toString(), QStringLiteral("Two\nlines\nand\nmore"));
            QCOMPARE(breaks[u"location"].toString(), QStringLiteral("Caf\u00e9 ").repeated(16));
            QCOMPARE(events[first + 3].toObject()[u"alarms"].toArray(), QJsonArray{600.0});
        }
    }
};

QTEST_GUILESS_MAIN(TestCalendarWriter)
#include "tst_calendarwriter.moc"
