// Items decoded and mails built on several threads beside the walk: the
// rows of a scan, their order, the files of a save and the counts are the
// same, byte for byte, as when the walk reads every item itself. UUIDs and
// the clock come from counting sources, so boundaries and UIDs are drawn
// from one sequence in walk order.

#include "PassOutput.h"
#include "SyntheticStore.h"

#include "tests/support/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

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
    QCOMPARE(pool.damaged, single.damaged);
    QCOMPARE(pool.steps, single.steps);
}

using Pool = DecodePool<Format2003>;
using PoolNode = FolderTreeNode<Format2003>;

// Readers the pool's own tests hand their workers: the decode they give
// reads nothing.
std::vector<std::unique_ptr<NodeReader<Format2003>>> NoReaders(int count)
{
    class NoReader : public NodeReader<Format2003> {
    public:
        quint64 fileSize() const override { return 0; }
        void LoadNamedPropertyMap(PstScanData<Format2003> &, bool &pending) override { pending = false; }
        std::unique_ptr<PstItem> ReadMessage(PstScanData<Format2003> &, const PoolNode &, ItemReadFlags &) override
        {
            return nullptr;
        }
    };
    std::vector<std::unique_ptr<NodeReader<Format2003>>> readers;
    for (int i = 0; i < count; ++i)
        readers.push_back(std::make_unique<NoReader>());
    return readers;
}

// The first node, decoded by the walk itself when no worker had taken it.
const Pool::Slot &Front(Pool &pool, const Pool::Decode &decode)
{
    Pool::Slot &next = pool.front();
    if (next.forWalk) {
        QByteArray room;
        decode(*next.node, *NoReaders(1).front(), room, next.result);
    }
    return next;
}

std::vector<PoolNode> NumberedNodes(qint64 count)
{
    std::vector<PoolNode> nodes{size_t(count)};
    for (qint64 i = 0; i < count; ++i)
        nodes[size_t(i)].nid = quint64(i);
    return nodes;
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
    void skippedSlotsQueuedAgainDuringTheirRun();
    void stopEndsRunsBetweenNodes();
    void largeResultsShareTheRun();
    void workerFailureReachesTheWalk();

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
    QTest::addColumn<qint64>("damaged");
    const struct {
        const char *name;
        Shape shape;
        qint64 maxItemBytes;
        qint64 failed;
        qint64 damaged;
    } shapes[] = {
        {"mails, appointments, contacts", Shape::Mixed, 0, 0, 0},
        {"nested folders", Shape::Nested, 0, 0, 0},
        // The mails' folder is lost: it counts once; the mails are written.
        {"lost and found", Shape::LostAndFound, 0, 1, 0},
        {"copies of a node", Shape::Copies, 0, 0, 0},
        // Written without what did not fit.
        {"cut items", Shape::CutItems, 20000, 0, 9},
        {"large attachment", Shape::LargeAttachment, 0, 0, 0},
    };
    for (const auto &s : shapes) {
        QTest::addRow("unicode %s", s.name) << true << int(s.shape) << s.maxItemBytes << s.failed << s.damaged;
        QTest::addRow("ansi %s", s.name) << false << int(s.shape) << s.maxItemBytes << s.failed << s.damaged;
    }
}

void TestDecodePool::sameOutputAsOneThread()
{
    QFETCH(bool, unicode);
    QFETCH(int, shape);
    QFETCH(qint64, maxItemBytes);
    QFETCH(qint64, failed);
    QFETCH(qint64, damaged);
    const QString pst = m_dir.filePath(QStringLiteral("%1-%2.pst").arg(unicode).arg(shape));
    QVERIFY(unicode ? WriteStore<Format2003>(Shape(shape), pst) : WriteStore<Format2002>(Shape(shape), pst));

    const PassOutput single = RunPasses(pst, 1, maxItemBytes);
    QVERIFY(single.mails > 0);
    QCOMPARE(single.failed, failed);
    QCOMPARE(single.damaged, damaged);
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

// A worker takes a run of one node to decode and skipped ones; held after
// the first, the walk pops the skipped ones and queues new nodes into their
// slots. The worker goes on with the run it took, not with what the slots
// hold now: every node is decoded once, and each result is its own.
void TestDecodePool::skippedSlotsQueuedAgainDuringTheirRun()
{
    constexpr qint64 kNodes = Pool::kMaxNodesAhead + Pool::kClaim;
    std::vector<PoolNode> nodes = NumberedNodes(kNodes);
    std::vector<std::atomic<int>> decodes(static_cast<size_t>(kNodes));
    const Pool::Decode decode = [&decodes](const PoolNode &node, NodeReader<Format2003> &, QByteArray &,
                                           DecodedNode<Format2003> &out) {
        ++decodes[size_t(node.nid)];
        out.mail.bytes = QByteArray::number(quint64(node.nid));
    };
    Pool pool(NoReaders(1), decode);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    pool.setBeforeNode([&](qint64 seq) {
        if (seq != 1)
            return;
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });

    pool.push(&nodes[0], false, false);
    for (qint64 i = 1; i < Pool::kClaim; ++i)
        pool.push(&nodes[size_t(i)], true, false);
    QCOMPARE(Front(pool, decode).result.mail.bytes, QByteArray("0"));
    pool.pop();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    for (qint64 i = 1; i < Pool::kClaim; ++i) {
        QVERIFY(pool.front().skip);
        pool.pop();
    }
    for (qint64 i = Pool::kClaim; i < kNodes; ++i)
        pool.push(&nodes[size_t(i)], false, false);
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (qint64 i = Pool::kClaim; i < kNodes; ++i) {
        const Pool::Slot &next = Front(pool, decode);
        QCOMPARE(next.node, &nodes[size_t(i)]);
        QCOMPARE(next.result.mail.bytes, QByteArray::number(i));
        pool.pop();
    }
    for (qint64 i = 0; i < kNodes; ++i)
        QCOMPARE(decodes[size_t(i)].load(), i == 0 || i >= Pool::kClaim ? 1 : 0);
}

// A stop ends a worker's run after the node in hand, not after the run.
void TestDecodePool::stopEndsRunsBetweenNodes()
{
    std::vector<PoolNode> nodes = NumberedNodes(Pool::kClaim);
    std::atomic<int> decoded = 0;
    Pool *stopping = nullptr;
    {
        Pool pool(NoReaders(1), [&](const PoolNode &, NodeReader<Format2003> &, QByteArray &,
                                    DecodedNode<Format2003> &) {
            if (++decoded == 1)
                stopping->stop();
        });
        stopping = &pool;
        for (PoolNode &node : nodes)
            pool.push(&node, false, false);
        pool.front();
        QTRY_VERIFY_WITH_TIMEOUT(decoded.load() > 0, 10000);
    }
    QCOMPARE(decoded.load(), 1);
}

// Once a run's results are large, the rest of it is handed back and taken
// a node at a time, so that the other workers decode beside the first: the
// first worker to come to a node after the first large one is held there
// until another one has decoded a node (ten seconds at most).
void TestDecodePool::largeResultsShareTheRun()
{
    std::vector<PoolNode> nodes = NumberedNodes(Pool::kClaim);
    std::mutex mutex;
    std::condition_variable decoded;
    std::thread::id held;
    bool otherDecoded = false;
    const Pool::Decode decode = [&](const PoolNode &, NodeReader<Format2003> &, QByteArray &,
                                    DecodedNode<Format2003> &out) {
        out.mail.bytes = QByteArray(Pool::kRunBytes, 'x');
        const std::lock_guard lock(mutex);
        if (held != std::thread::id() && held != std::this_thread::get_id()) {
            otherDecoded = true;
            decoded.notify_all();
        }
    };
    Pool pool(NoReaders(2), decode);
    pool.setBeforeNode([&](qint64 seq) {
        std::unique_lock lock(mutex);
        if (seq < 2 || held != std::thread::id())
            return;
        held = std::this_thread::get_id();
        decoded.wait_for(lock, std::chrono::seconds(10), [&] { return otherDecoded; });
    });
    for (PoolNode &node : nodes)
        pool.push(&node, false, false);
    for (qsizetype i = 0; i < Pool::kClaim; ++i) {
        QCOMPARE(Front(pool, decode).node, &nodes[size_t(i)]);
        pool.pop();
    }
    const std::lock_guard lock(mutex);
    QVERIFY(otherDecoded);
}

// What a decode throws on a worker is thrown to the walk when it reaches
// that node, as its own decode would throw it; the nodes before it come
// back as usual.
void TestDecodePool::workerFailureReachesTheWalk()
{
    std::vector<PoolNode> nodes = NumberedNodes(10);
    std::atomic<int> tried = 0;
    const Pool::Decode decode = [&tried](const PoolNode &node, NodeReader<Format2003> &, QByteArray &,
                                         DecodedNode<Format2003> &out) {
        ++tried;
        if (node.nid == 5)
            throw std::bad_alloc();
        out.mail.bytes = QByteArray::number(quint64(node.nid));
    };
    Pool pool(NoReaders(2), decode);
    for (PoolNode &node : nodes)
        pool.push(&node, false, false);
    QCOMPARE(Front(pool, decode).result.mail.bytes, QByteArray("0"));
    pool.pop();
    // The workers have taken every node after the first.
    QTRY_COMPARE_WITH_TIMEOUT(tried.load(), 10, 10000);
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(pool.front().result.mail.bytes, QByteArray::number(i));
        pool.pop();
    }
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, pool.front());
}

QTEST_GUILESS_MAIN(TestDecodePool)
#include "tst_decodepool.moc"
