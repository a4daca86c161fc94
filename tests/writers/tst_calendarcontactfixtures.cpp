/*
 * Runs every appointment and contact of each sample PST store through the calendar and contact
 * writers, then reads the written files back with Python scripts and checks them. fixtures picks
 * the 2002 or 2003 format from the probed format and hands the path to check. check decodes the
 * store and writes each non-folder item into a temporary Calendar or Contacts folder. It then
 * compares the parsed events and cards, position by position, with the items that were written.
 * The shared global file lists are cleared before and after each store so that one store's listing
 * never reaches the next.
 */
#include "store/PstFormatProbe.h"
#include "tests/support/DecodedStore.h"
#include "tests/support/ListedFiles.h"
#include "tests/support/TestPaths.h"
#include "tests/writers/ReadWithPython.h"
#include "writers/CalendarTime.h"
#include "writers/CalendarWriter.h"
#include "writers/ContactWriter.h"
#include "writers/TextHelpers.h"
#include "writers/WriterGlobals.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

class TestCalendarContactFixtures : public QObject
{
    Q_OBJECT

private slots:
    // Berlin local time gives every conversion through local time the same UTC texts on any
    // machine; tzset makes the C library read TZ again.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void fixtures_data()
    {
        // When no sample stores are on disk, the whole data-driven test is skipped instead of
        // failing.
        if (!TestPaths::addFixtureRows())
            QSKIP("no sample PST files");
    }

    // Every appointment and contact of every sample through the item reader
    // and the writers, read back by Python's icalendar and vobject.
    void fixtures()
    {
        QFETCH(QString, path);
        // A probe result of 1 selects the 2002 layout; any other result is read with the 2003
        // layout.
        if (DetectPstFormat(path) == 1)
            check<Format2002>(path);
        else
            check<Format2003>(path);
    }

private:
    template <class F>
    void check(const QString &path)
    {
        const DecodedStore<F> store(path);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString calendarDir = dir.path() + QStringLiteral("/Calendar/");
        const QString contactsDir = dir.path() + QStringLiteral("/Contacts/");
        QVERIFY(QDir().mkpath(calendarDir) && QDir().mkpath(contactsDir));
        // Cleared so that the listing holds only the files written for this store.
        g_listCalendarFiles.clear();
        g_listContactFiles.clear();

        CalendarWriter<F> calendarWriter;
        ContactWriter<F> contactWriter;
        WriterContext<F> calendarContext;
        calendarContext.outputDir = OutputDirectory::atPath(calendarDir);
        WriterContext<F> contactContext;
        contactContext.outputDir = OutputDirectory::atPath(contactsDir);

        std::vector<const PstItem *> appointments;
        std::vector<const PstItem *> contacts;
        // Folders are skipped, and each appointment or contact is written and kept in the order
        // written, so the i-th parsed event or card can be matched with the i-th item.
        for (const auto &[nid, item] : store.items) {
            if (item->folder)
                continue;
            if (item->kind == ItemKind::Appointment) {
                calendarWriter.WriteCalendarItem(*item, calendarContext);
                appointments.push_back(item.get());
            } else if (item->kind == ItemKind::Contact) {
                contactWriter.WriteContactItem(*item, contactContext);
                contacts.push_back(item.get());
            }
        }
        QCOMPARE(calendarContext.failedItems, 0);
        QCOMPARE(contactContext.failedItems, 0);
        // The expected counts are lower bounds keyed by sample file name; a name missing from the
        // table yields a default-constructed SampleCounts.
        const SampleCounts expected = ExpectedSampleCounts().value(QFileInfo(path).fileName());
        QVERIFY(int(appointments.size()) >= expected.appointments);
        QVERIFY(int(contacts.size()) >= expected.contacts);

        // The Python reader runs only when at least one item of that kind was written; otherwise
        // an empty array stands for no output, and the size checks below still hold.
        const QJsonArray events = appointments.empty()
            ? QJsonArray() : ReadWithPython(QStringLiteral("read_ics.py"), calendarDir + QStringLiteral("Calendar.ics"));
        const QJsonArray cards = contacts.empty()
            ? QJsonArray() : ReadWithPython(QStringLiteral("read_vcf.py"), contactsDir + QStringLiteral("Contacts.vcf"));
        // Cleared before the comparisons, because a failing QCOMPARE returns early and would
        // otherwise leave entries behind for the next store.
        g_listCalendarFiles.clear();
        g_listContactFiles.clear();
        QCOMPARE(events.size(), qsizetype(appointments.size()));
        QCOMPARE(cards.size(), qsizetype(contacts.size()));

        // Each event with its item's subject and start, each card with a name.
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QJsonObject event = events[i].toObject();
            const PstItem &item = *appointments[size_t(i)];
            const PstSubject *subject = item.message ? item.message->subject.get() : nullptr;
            QCOMPARE(event[u"summary"].toString(), subject ? ItemText<F>(subject->text, item.codePage) : QString());
            // Starts and stamps must be UTC texts ending in Z, and the second Python reader must
            // see the same start as the first.
            QVERIFY(event[u"start"].toString().endsWith(u'Z'));
            QCOMPARE(event[u"vobject_start"].toString(), event[u"start"].toString());
            QVERIFY(event[u"stamp"].toString().endsWith(u'Z'));
            // Only items with an appointment start time have a stored instant to compare with.
            if (item.appointment && item.appointment->startTime)
                QCOMPARE(event[u"start"].toString(), UtcDateTimeText(*item.appointment->startTime));
        }
        for (qsizetype i = 0; i < cards.size(); ++i)
            QVERIFY2(!cards[i].toObject()[u"fn"].toString().trimmed().isEmpty(), qPrintable(QString::number(i)));

        const QString fileName = QFileInfo(path).fileName();
        // Samples with known contents are also checked value by value: a subject and UTC start
        // shared by all events, a card's formatted and family names, a name from a store whose
        // mail code page differs, and one event's attendee list.
        if (fileName == QLatin1String("aspose-Test_part1.pst")) {
            for (const QJsonValue &event : events) {
                QCOMPARE(event[u"summary"].toString(), QStringLiteral("Weekly meeting"));
                QCOMPARE(event[u"start"].toString(), QStringLiteral("20110622T053000Z"));
            }
            QCOMPARE(cards[0].toObject()[u"fn"].toString(), QStringLiteral("Saqib Razzaq"));
            QCOMPARE(cards[0].toObject()[u"n"].toArray()[0].toArray()[0].toString(), QStringLiteral("Razzaq"));
        } else if (fileName == QLatin1String("pstextractor-contacts97-2002.pst")) {
            // Shift-JIS text of a store whose mail code page is ISO-2022-JP.
            QCOMPARE(cards[0].toObject()[u"fn"].toString(),
                     QString::fromUtf8("Mr. \xe3\x82\xa4\xe3\x82\xb0\xe3\x82\xb6\xe3\x83\xb3\xe3\x83\x97\xe3\x83\xab "
                                       "\xe3\x83\x89\xe3\x83\x83\xe3\x83\x88 \xe3\x82\xb3\xe3\x83\xa0 \xe6\xae\xbf"));
        } else if (fileName == QLatin1String("gopst-32-bit.pst")) {
            const QJsonArray attendees = events[0][u"attendees"].toArray();
            QCOMPARE(attendees.size(), 7);
            QCOMPARE(attendees[0].toString(), QStringLiteral("MAILTO:Cyndy.Foulkrod@stellent.com"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCalendarContactFixtures)
#include "tst_calendarcontactfixtures.moc"
