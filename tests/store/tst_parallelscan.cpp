// The whole-file scan split into chunks on several threads finds exactly
// what one pass over the whole file finds: the same block records in the
// same order, the same node entries, block pages and copy choices,
// whatever the chunk size, also where blocks and pages straddle a chunk's
// edge and in damaged stores. Progress still comes from the calling thread
// and a stop still ends the scan.

#include "store/CExtractAddresses2002.h"
#include "store/CExtractAddresses2003.h"
#include "store/PstCrc.h"
#include "store/PstFormatProbe.h"
#include "store/ScanProgress.h"
#include "store/StoreGlobals.h"
#include "tests/support/PstImageBuilder.h"
#include "tests/support/ScanTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <functional>

using namespace ScanTestSupport;

namespace {

// One pass over the whole file on the calling thread: the reference.
constexpr ScanSplit kOnePass{1, quint64(1) << 40};

// Splits that put chunk edges everywhere: inside blocks, trailers and
// pages, and right after a page's tail.
const QList<ScanSplit> kSplits = {{3, 496}, {4, 4096 + 16}, {2, 8192 + 48}, {8, 65536}, {0, 0}};
// A chunk per window, for small files.
constexpr ScanSplit kWindowChunks{3, 16};

template <class F>
QString describeFindings(const ScanFindings<F> &f)
{
    QStringList out;
    for (const auto &b : f.blocks.records())
        out << QStringLiteral("%1@%2+%3/%4%5").arg(hex(b.bid), hex(b.offset)).arg(b.size).arg(b.copiesBehind)
                   .arg(f.blocks.crcFails(b.offset, b.size) ? QStringLiteral("!") : QString());
    out << QStringLiteral("|") << describeLinks<F>(f.linksWithParent) << QStringLiteral("|")
        << describeLinks<F>(f.linksWithoutParent) << QStringLiteral("|");
    for (size_t p = 0; p < f.blockPages.pages.size(); ++p) {
        const auto &page = f.blockPages.pages[p];
        out << QStringLiteral("page %1 %2:").arg(hex(page.offset), hex(page.bid));
        for (size_t e = page.first; e < f.blockPages.end(p); ++e) {
            const auto &entry = f.blockPages.entries[e];
            out << QStringLiteral("%1@%2+%3").arg(hex(entry.bid), hex(entry.offset)).arg(entry.size);
        }
    }
    return out.join(QLatin1Char(' '));
}

template <class F>
ScanFindings<F> scanWith(const QString &path, ScanSplit split, bool pageEvidence, ScanProgress *progress = nullptr)
{
    PstFile file;
    if (!file.open(path))
        return {};
    return StoreScanner<F>::scan(file, PstIndexer<F>::kScanStart, progress, pageEvidence, split);
}

template <class F>
QString indexWith(const QString &path, ScanSplit split)
{
    PstIndexer<F> indexer;
    indexer.setScanSplit(split);
    PstScanData<F> data;
    indexer.scanPstFile(path, data);
    return describeScan(data);
}

QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

// A Unicode store of count blocks of random bytes, fewer than maxSize each.
QByteArray blocksOnly(int count, int maxSize)
{
    PstImageBuilder2003 b;
    QRandomGenerator random{quint32(count)};
    for (int i = 0; i < count; ++i)
        b.addBlock(b.newDataBid(), randomBytes(random, int(random.bounded(16, maxSize))));
    return b.image();
}

// What a generated store holds besides its blocks and node pages.
enum class Kind { Plain, WithIndex, Copies, ZeroedRanges, Cut, PageLikeBytes, LookAlikes };

// A store of random blocks (some of them data trees), node pages spread
// between them and at the end, made more or less damaged.
template <class F>
QByteArray makeStore(Kind kind, quint32 seed)
{
    using Id = typename F::Id;
    QRandomGenerator random(seed);
    PstImageBuilder<F> b;
    b.setCryptMethod(1);
    std::vector<typename PstImageBuilder<F>::Entry> nodes;
    std::vector<Id> leaves;
    for (int i = 0; i < 130; ++i) {
        const Id bid = b.newDataBid();
        const int size = random.bounded(8) == 0 ? 8180 : int(random.bounded(16, 1500));
        b.addBlock(bid, randomBytes(random, size));
        leaves.push_back(bid);
        if (i % 20 == 19) {
            const Id tree = b.newInternalBid();
            b.addXBlock(tree, {leaves[size_t(i - 2)], leaves[size_t(i - 1)]}, 6000);
        }
        const Id nid = Id(0x200024 + 32 * i);
        nodes.push_back({nid, bid, 0, quint32(i % 3 == 0 ? 0x8022 : 0x122)});
        if (kind == Kind::Copies && i % 7 == 0) {
            // A later copy of the block elsewhere, and the same entry again.
            b.addBlock(bid, randomBytes(random, int(random.bounded(16, 500))));
            b.addNodePage({nodes.back(), {nid + 1, bid, 0, 0x122}});
        }
        if (i % 30 == 0)
            b.addNodePage({{Id(0x21), bid, 0, 0}, {Id(0x122), leaves.front(), 0, 0x122}, nodes.back()});
    }
    for (const auto &n : nodes)
        b.addNode(n);
    b.flushNodes();
    if (kind == Kind::WithIndex || kind == Kind::Copies || kind == Kind::LookAlikes)
        b.addIndex(b.writtenBlocks(), nodes);
    if (kind == Kind::LookAlikes) {
        // Bytes inside blocks that read as trailers of other blocks, whose
        // CRC is 0, fails or holds; half of the blocks holding them with
        // their CRC made to fit again.
        const auto written = b.writtenBlocks();
        for (int i = 0; i < 60; ++i) {
            const auto &in = written[size_t(random.bounded(int(written.size())))];
            const auto &of = written[size_t(random.bounded(int(written.size())))];
            if (in.size < 256 || (in.offset + in.size / 2) / 16 * 16 < quint64(of.size) + 64)
                continue;
            const quint64 end = (in.offset + in.size / 2) / 16 * 16;
            const int crc = int(random.bounded(3));
            const quint64 start = b.writeTrailerAt(end, of.bid, of.size, crc == 1 ? 0x5EED5EEDu : 0);
            if (crc == 2)
                b.writeTrailerAt(end, of.bid, of.size, PstCrc::compute(0, b.image().constData() + start, of.size));
            if (random.bounded(2))
                b.sealBlock(in.offset, in.size);
        }
    }
    if (kind == Kind::PageLikeBytes) {
        // Page tails of both formats at one place, and an ANSI tail with a
        // block trailer's bytes: the probe's and the scan's tie rules.
        QByteArray both(32, '\0');
        both[1] = 31;
        both[2] = 16;
        both[4] = char(0x81);
        both[5] = char(0x81);
        both[9] = 15;
        both[10] = 32;
        both[16] = char(0x81);
        both[17] = char(0x81);
        for (int i = 0; i < 4; ++i)
            b.writeAt(0x4800 + 4096 * quint64(i) + 16 * quint64(i), both);
    }
    QByteArray image = b.image();
    if (kind == Kind::ZeroedRanges) {
        for (int i = 0; i < 6; ++i) {
            const qsizetype at = qsizetype(random.bounded(0x4800, int(image.size()) - 9000));
            const qsizetype length = qsizetype(random.bounded(1, 9000));
            image.replace(at, length, QByteArray(length, '\0'));
        }
        for (int i = 0; i < 40; ++i)
            image[qsizetype(random.bounded(0x4800, int(image.size())))] = char(random.bounded(256));
    }
    if (kind == Kind::Cut)
        image.truncate(image.size() * 7 / 10 + 5);
    return image;
}

// Records the activity steps and the threads they came from.
class StepLog : public ScanProgress {
public:
    int steps = 0;
    bool otherThread = false;
    std::function<void(int)> onStep;

    void activityStep() override
    {
        ++steps;
        otherThread = otherThread || QThread::currentThread() != m_thread;
        if (onStep)
            onStep(steps);
    }

private:
    QThread *m_thread = QThread::currentThread();
};

} // namespace

class TestParallelScan : public QObject {
    Q_OBJECT

private slots:
    void sameAsOnePass_data();
    void sameAsOnePass();
    void sampleStores_data();
    void sampleStores();
    void headerFormat_data();
    void headerFormat();
    void stepsFromTheCallingThread();
    void stopEndsEveryThread();
    void cleanup() { g_bAbortProcess = false; }
};

void TestParallelScan::sameAsOnePass_data()
{
    QTest::addColumn<bool>("ansi");
    QTest::addColumn<int>("kind");
    const QList<std::pair<const char *, Kind>> kinds = {
        {"plain", Kind::Plain}, {"with index", Kind::WithIndex}, {"copies", Kind::Copies},
        {"zeroed ranges", Kind::ZeroedRanges}, {"cut", Kind::Cut}, {"page-like bytes", Kind::PageLikeBytes},
        {"look-alike trailers", Kind::LookAlikes}};
    for (const bool ansi : {false, true})
        for (const auto &[name, kind] : kinds)
            QTest::addRow("%s %s", ansi ? "ansi" : "unicode", name) << ansi << int(kind);
}

void TestParallelScan::sameAsOnePass()
{
    QFETCH(bool, ansi);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const auto check = [&](auto format) {
        using F = decltype(format);
        const QString path = writeFile(dir, "store.pst", makeStore<F>(Kind(kind), 17 + quint32(kind)));
        for (const bool pageEvidence : {false, true}) {
            const QString one = describeFindings(scanWith<F>(path, kOnePass, pageEvidence));
            QVERIFY(one.count(QLatin1Char('@')) > 80);
            // Blocks whose bytes changed after they were written fail their
            // CRC, and are marked alike.
            QCOMPARE(one.contains(QLatin1Char('!')), Kind(kind) == Kind::ZeroedRanges || Kind(kind) == Kind::PageLikeBytes
                                                         || Kind(kind) == Kind::LookAlikes);
            for (const ScanSplit &split : kSplits) {
                const QString several = describeFindings(scanWith<F>(path, split, pageEvidence));
                QVERIFY2(several == one, qPrintable(QStringLiteral("chunks of %1 on %2 threads, page evidence %3")
                                                        .arg(split.chunkBytes).arg(split.threads).arg(pageEvidence)));
            }
        }
        // The whole scan pass: copy choices, missed blocks, tree, encoding.
        const QString one = indexWith<F>(path, kOnePass);
        for (const ScanSplit &split : kSplits)
            QCOMPARE(indexWith<F>(path, split), one);
    };
    if (ansi)
        check(Format2002());
    else
        check(Format2003());
}

void TestParallelScan::sampleStores_data()
{
    if (!TestPaths::addFixtureRows())
        QSKIP("no sample files");
}

void TestParallelScan::sampleStores()
{
    QFETCH(QString, path);
    const int format = DetectPstFormat(path);
    const auto check = [&](auto format) {
        using F = decltype(format);
        const QString one = indexWith<F>(path, kOnePass);
        QVERIFY(one.size() > 100);
        for (const ScanSplit &split : {ScanSplit{4, 4096 + 16}, ScanSplit{3, 100000}, ScanSplit{}})
            QCOMPARE(indexWith<F>(path, split), one);
    };
    if (format == 1)
        check(Format2002());
    else
        check(Format2003());
    // Every sample's header proves the format the probe finds.
    QCOMPARE(PstFormatOfHeader(path), format);
}

void TestParallelScan::headerFormat_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("expected");
    // A header with its CRC over the 471 bytes from offset 8, or that CRC
    // with a bit changed.
    const auto header = [](quint16 version, bool crcHolds = true) {
        QByteArray h(512, '\0');
        h.replace(0, 4, "!BDN");
        h.replace(8, 2, "SM");
        h[10] = char(version & 0xFF);
        h[11] = char(version >> 8);
        const quint32 crc = PstCrc::compute(0, h.constData() + 8, 471) ^ (crcHolds ? 0 : 0x10001);
        for (int k = 0; k < 4; ++k)
            h[4 + k] = char(crc >> (8 * k));
        return h;
    };
    QTest::newRow("ansi 14") << header(14) << 1;
    QTest::newRow("ansi 15") << header(15) << 1;
    QTest::newRow("unicode 23") << header(23) << 2;
    QTest::newRow("unicode 35") << header(35) << 2;
    QTest::newRow("pages of 4 KiB") << header(36) << 0;
    QTest::newRow("unknown version") << header(19) << 0;
    QTest::newRow("ansi, CRC fails") << header(14, false) << 0;
    QTest::newRow("unicode, CRC fails") << header(23, false) << 0;
    QTest::newRow("no magic") << QByteArray(512, 'x') << 0;
    QTest::newRow("short") << QByteArray("!BDN") << 0;
}

void TestParallelScan::headerFormat()
{
    QFETCH(QByteArray, header);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QCOMPARE(PstFormatOfHeader(writeFile(dir, "h.pst", header + QByteArray(600, '\0'))), expected);
    QCOMPARE(PstFormatOfHeader(dir.filePath("missing.pst")), 0);
}

void TestParallelScan::stepsFromTheCallingThread()
{
    // About 1500 blocks: several activity steps, from chunks on every thread.
    QTemporaryDir dir;
    const QString path = writeFile(dir, "blocks.pst", blocksOnly(1500, 200));
    StepLog one;
    const qsizetype found = scanWith<Format2003>(path, kOnePass, false, &one).blocks.recordCount();
    QCOMPARE(found, 1500);
    QCOMPARE(one.steps, 1500 / 200);
    for (const ScanSplit &split : {ScanSplit{4, 4096}, ScanSplit{8, 496}}) {
        StepLog several;
        QCOMPARE(scanWith<Format2003>(path, split, false, &several).blocks.recordCount(), found);
        QCOMPARE(several.steps, one.steps);
        QVERIFY(!several.otherThread);
    }
}

void TestParallelScan::stopEndsEveryThread()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "blocks.pst", blocksOnly(20000, 100));
    const auto all = scanWith<Format2003>(path, kOnePass, false);
    QCOMPARE(all.blocks.recordCount(), 20000);

    // Stopped at the first step: what was found is the front of the file
    // (the chunks up to the one the stop cut short). One pass stops at
    // once; threads stop when the step reaches this thread.
    for (const ScanSplit &split : {kOnePass, ScanSplit{4, 4096}}) {
        StepLog log;
        log.onStep = [](int) { g_bAbortProcess = true; };
        const auto part = scanWith<Format2003>(path, split, false, &log);
        g_bAbortProcess = false;
        if (split.threads == 1)
            QCOMPARE(part.blocks.recordCount(), StoreScanner<Format2003>::kHitsPerStep);
        quint64 lastFound = 0;
        for (const auto &block : part.blocks.records()) {
            const auto *same = all.blocks.find(block.bid);
            QVERIFY(same && same->offset == block.offset);
            lastFound = qMax(lastFound, quint64(block.offset));
        }
        for (const auto &block : all.blocks.records())
            QVERIFY(block.offset > lastFound || part.blocks.find(block.bid));
    }

    // Stopped before the start: nothing.
    g_bAbortProcess = true;
    QCOMPARE(scanWith<Format2003>(path, {4, 4096}, false).blocks.recordCount(), 0);
}

QTEST_GUILESS_MAIN(TestParallelScan)
#include "tst_parallelscan.moc"
