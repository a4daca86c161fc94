// Items decoded and mails built on several threads beside the walk: the
// rows of a scan, their order, the files of a save and the counts are the
// same, byte for byte, as when the walk reads every item itself. UUIDs and
// the clock come from counting sources, so boundaries and UIDs are drawn
// from one sequence in walk order.

#include "PassRunner.h"
#include "RowLog.h"
#include "SyntheticStore.h"

#include "tests/support/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Shape { Mixed, Nested, LostAndFound, Copies, CutItems, LargeAttachment };

QString mailBody(int i)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("Short body %1.").arg(i);
    case 1:
        // A separator-like line the mailbox entry quotes.
        return QStringLiteral("Line one\nFrom here on %1\n>From quoted\n").arg(i);
    case 2:
        return QString();   // a mail without a body, subject only
    default:
        return QStringLiteral("A longer line of text for mail %1 that wraps. ").arg(i).repeated(40);
    }
}

template <class F>
bool WriteStore(Shape shape, const QString &path)
{
    using S = SyntheticStore<F>;
    S store;
    const quint32 inbox = store.addFolder(S::kTopNid, "Inbox");
    switch (shape) {
    case Shape::Mixed: {
        const quint32 calendar = store.addFolder(S::kTopNid, "Calendar", "IPF.Appointment");
        const quint32 contacts = store.addFolder(S::kTopNid, "Contacts", "IPF.Contact");
        for (int i = 0; i < 150; ++i) {
            if (i % 7 == 3)
                store.addMail(inbox, QStringLiteral("with file %1").arg(i), mailBody(i), QStringLiteral("a.bin"),
                              QByteArray(1000 + i * 37, char('a' + i % 26)));
            else
                store.addMail(inbox, QStringLiteral("mail %1").arg(i), mailBody(i));
            if (i % 5 == 0) {
                const quint64 start = 132327576000000000ull + quint64(i) * 36000000000ull;
                store.addAppointment(calendar, QStringLiteral("meeting %1").arg(i), start, start + 18000000000ull);
                store.addContact(contacts, QStringLiteral("Given%1").arg(i), QStringLiteral("Surname%1").arg(i),
                                 QStringLiteral("p%1@example.com").arg(i));
            }
            // Mails of one folder between items of others: files change.
            if (i % 11 == 0)
                store.addMail(calendar, QStringLiteral("stray mail %1").arg(i), mailBody(i));
        }
        break;
    }
    case Shape::Nested: {
        quint32 parent = inbox;
        for (int depth = 0; depth < 8; ++depth) {
            for (int i = 0; i < 12; ++i)
                store.addMail(parent, QStringLiteral("level %1 mail %2").arg(depth).arg(i), mailBody(i));
            parent = store.addFolder(parent, QStringLiteral("Level %1").arg(depth));
        }
        for (int i = 0; i < 12; ++i)
            store.addMail(store.addFolder(S::kTopNid, QStringLiteral("Side %1").arg(i)),
                          QStringLiteral("side %1").arg(i), mailBody(i));
        break;
    }
    case Shape::LostAndFound:
        for (int i = 0; i < 120; ++i)
            store.addMail(i % 3 == 0 ? 0x7FE2u : inbox, QStringLiteral("mail %1").arg(i), mailBody(i));
        break;
    case Shape::Copies:
        for (int i = 0; i < 120; ++i) {
            const quint32 nid = store.addMail(inbox, QStringLiteral("mail %1").arg(i), mailBody(i));
            if (i % 4 == 0)
                store.addMailCopy(nid, inbox, QStringLiteral("older copy %1").arg(i), mailBody(i + 1));
        }
        break;
    case Shape::CutItems:
        // The walk reads at most 20000 bytes per item here.
        for (int i = 0; i < 80; ++i) {
            if (i % 9 == 4)
                store.addMail(inbox, QStringLiteral("too large %1").arg(i), mailBody(i), QStringLiteral("big.bin"),
                              QByteArray(30000, 'z'));
            else
                store.addMail(inbox, QStringLiteral("mail %1").arg(i), mailBody(i));
        }
        break;
    case Shape::LargeAttachment:
        for (int i = 0; i < 60; ++i) {
            if (i % 20 == 10) {
                QByteArray data(1536 * 1024, '\0');
                for (qsizetype j = 0; j < data.size(); ++j)
                    data[j] = char((j * 131 + i) & 0xFF);
                store.addMail(inbox, QStringLiteral("large %1").arg(i), mailBody(i), QStringLiteral("large.bin"),
                              data);
            } else {
                store.addMail(inbox, QStringLiteral("mail %1").arg(i), mailBody(i));
            }
        }
        break;
    }
    return store.writeTo(path);
}

// What a scan and a save of a store gave.
struct PassOutput {
    QByteArray rows;
    QMap<QString, QByteArray> files;
    qint64 mails = -1;
    qint64 appointments = -1;
    qint64 contacts = -1;
    qint64 failed = -1;
    int steps = 0;
};

// Scans and saves with this many decoding threads. With stopAfter, the save
// is stopped at that step of its walk.
PassOutput RunPasses(const QString &pst, int threads, qint64 maxItemBytes = 0, int stopAfter = 0)
{
    PassOutput out;
    QMessageSavingThread thread;
    const auto fixedClock = [] { return qint64(1577836800); };
    thread.m_import2002.SetWriterSources(CountingUuids(), fixedClock);
    thread.m_import2003.SetWriterSources(CountingUuids(), fixedClock);
    thread.m_import2002.SetDecodeThreads(threads);
    thread.m_import2003.SetDecodeThreads(threads);
    if (maxItemBytes > 0) {
        thread.m_import2002.m_nMaxItemBytes = maxItemBytes;
        thread.m_import2003.m_nMaxItemBytes = maxItemBytes;
    }
    PassRunner runner(thread);
    RowLog rows(thread);
    if (!runner.scan(pst))
        return out;
    out.rows = rows.text();

    // Steps are counted on the walking thread itself.
    std::atomic<int> steps = 0;
    const auto step = [&steps, stopAfter] {
        if (++steps == stopAfter)
            g_bAbortProcess = true;
    };
    QObject::connect(&thread.m_import2002, &CImportMails2002::JumpToThreadClassForSavingProgress2002, &thread, step,
                     Qt::DirectConnection);
    QObject::connect(&thread.m_import2003, &CImportMails2003::JumpToThreadClassForSavingProgress, &thread, step,
                     Qt::DirectConnection);
    QTemporaryDir dest;
    const bool saved = runner.save(dest.path());
    g_bAbortProcess = false;
    out.steps = steps;
    if (!saved)
        return out;
    const QString root = thread.lastOutputFolder();
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            out.files.insert(file.fileName().mid(root.size()), file.readAll());
    }
    const WalkCounts counts = thread.lastCounts();
    out.mails = counts.mails;
    out.appointments = counts.appointments;
    out.contacts = counts.contacts;
    out.failed = counts.failed;
    return out;
}

void CompareOutputs(const PassOutput &pool, const PassOutput &single)
{
    QVERIFY(!single.rows.isEmpty());
    QCOMPARE(pool.rows, single.rows);
    QCOMPARE(pool.files.keys(), single.files.keys());
    for (auto it = single.files.cbegin(); it != single.files.cend(); ++it)
        QVERIFY2(pool.files.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(pool.mails, single.mails);
    QCOMPARE(pool.appointments, single.appointments);
    QCOMPARE(pool.contacts, single.contacts);
    QCOMPARE(pool.failed, single.failed);
    QCOMPARE(pool.steps, single.steps);
}

} // namespace

class TestDecodePool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameOutputAsOneThread_data();
    void sameOutputAsOneThread();
    void stopKeepsWalkOrder_data();
    void stopKeepsWalkOrder();
    void sampleStoresSameOnPool();

private:
    QTemporaryDir m_dir;
};

void TestDecodePool::initTestCase()
{
    qputenv("TZ", "UTC");
    QLocale::setDefault(QLocale::c());
    QVERIFY(m_dir.isValid());
}

void TestDecodePool::sameOutputAsOneThread_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<int>("shape");
    QTest::addColumn<qint64>("maxItemBytes");
    QTest::addColumn<qint64>("failed");
    const struct {
        const char *name;
        Shape shape;
        qint64 maxItemBytes;
        qint64 failed;
    } shapes[] = {
        {"mails, appointments, contacts", Shape::Mixed, 0, 0},
        {"nested folders", Shape::Nested, 0, 0},
        // The mails' folder is lost: it counts once; the mails are written.
        {"lost and found", Shape::LostAndFound, 0, 1},
        {"copies of a node", Shape::Copies, 0, 0},
        {"cut items", Shape::CutItems, 20000, 9},
        {"large attachment", Shape::LargeAttachment, 0, 0},
    };
    for (const auto &s : shapes) {
        QTest::addRow("unicode %s", s.name) << true << int(s.shape) << s.maxItemBytes << s.failed;
        QTest::addRow("ansi %s", s.name) << false << int(s.shape) << s.maxItemBytes << s.failed;
    }
}

void TestDecodePool::sameOutputAsOneThread()
{
    QFETCH(bool, unicode);
    QFETCH(int, shape);
    QFETCH(qint64, maxItemBytes);
    QFETCH(qint64, failed);
    const QString pst = m_dir.filePath(QStringLiteral("%1-%2.pst").arg(unicode).arg(shape));
    QVERIFY(unicode ? WriteStore<Format2003>(Shape(shape), pst) : WriteStore<Format2002>(Shape(shape), pst));

    const PassOutput single = RunPasses(pst, 1, maxItemBytes);
    QVERIFY(single.mails > 0);
    QCOMPARE(single.failed, failed);
    for (const int threads : {2, 4}) {
        const PassOutput pool = RunPasses(pst, threads, maxItemBytes);
        CompareOutputs(pool, single);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestDecodePool::stopKeepsWalkOrder_data()
{
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("early") << 5;
    QTest::newRow("midway") << 90;
}

// A stopped save writes what a single thread writes up to the same step,
// and no item after it.
void TestDecodePool::stopKeepsWalkOrder()
{
    QFETCH(int, stopAfter);
    const QString pst = m_dir.filePath(QStringLiteral("stop.pst"));
    if (!QFileInfo::exists(pst))
        QVERIFY(WriteStore<Format2003>(Shape::Mixed, pst));
    const PassOutput single = RunPasses(pst, 1, 0, stopAfter);
    const PassOutput pool = RunPasses(pst, 4, 0, stopAfter);
    QCOMPARE(single.steps, stopAfter);
    QCOMPARE(pool.files.keys(), single.files.keys());
    for (auto it = single.files.cbegin(); it != single.files.cend(); ++it)
        QVERIFY2(pool.files.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(pool.steps, single.steps);
}

void TestDecodePool::sampleStoresSameOnPool()
{
    if (TestPaths::fixturesDir().isEmpty())
        QSKIP("no sample files");
    for (const QString &path : TestPaths::allFixtures()) {
        const PassOutput single = RunPasses(path, 1);
        const PassOutput pool = RunPasses(path, 3);
        CompareOutputs(pool, single);
        if (QTest::currentTestFailed()) {
            qWarning() << "differs:" << path;
            return;
        }
    }
}

QTEST_GUILESS_MAIN(TestDecodePool)
#include "tst_decodepool.moc"
