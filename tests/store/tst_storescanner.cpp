#include "store/PstCrc.h"
#include "store/PstUtil.h"
#include "tests/support/FailingReads.h"
#include "tests/support/PstImageBuilder.h"
#include "tests/support/ScanTestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace ScanTestSupport;

namespace {

template <class F>
void fileShorterThanStart()
{
    PstImageBuilder<F> b;
    typename PstImageBuilder<F>::BlockOptions at;
    at.at = 0x4780; // its trailer is the first window the scan tests
    b.addBlock(0x24, QByteArray(100, 'a'), at);
    const ScanFindings<F> found = scanImage<F>(b.image().left(0x47F0));
    QVERIFY(found.blocks.isEmpty());
    // The same block in a file that reaches the start is found.
    QVERIFY(!scanImage<F>(b.image()).blocks.isEmpty());
}

template <class F>
void pageSlots()
{
    using E = NbtEntry<typename F::Id>;
    PstImageBuilder<F> b;
    std::vector<E> entries = {
        {0x21, 0x40, 0, 0x122},
        {0x122, 0x44, 0, 0x122},   // names itself as parent
        {0x61, 0x48, 0, 0},        // no parent
        {0x30, 0x30, 0x30, 0x30},  // stale slots beyond the count from here
        {0, 0x4C, 0, 0x122},       // no node identifier
        {0x42, 0x50, 0x54, 0x21},
        {0, 0, 0, 0},              // ends the page
        {0x99, 0x58, 0, 0x122},
    };
    typename PstImageBuilder<F>::PageOptions opts;
    opts.entryCount = 3;
    b.addNodePage(entries, opts);
    const ScanFindings<F> found = scanImage<F>(b.image());
    QCOMPARE(describeLinks<F>(found.linksWithParent),
             (QStringList{"21:40:0:122", "42:50:54:21", "122:44:0:0"}));
    QCOMPARE(describeLinks<F>(found.linksWithoutParent), QStringList{"61:48:0:0"});
}

template <class F>
void pageTests()
{
    using Options = typename PstImageBuilder<F>::PageOptions;
    const quint8 slotMax = quint8(F::kNbtSlots);
    struct Case {
        const char *name;
        Options options;
        bool recognised;
    };
    std::vector<Case> cases;
    const auto add = [&](const char *name, auto change, bool recognised) {
        Options o;
        change(o);
        cases.push_back({name, o, recognised});
    };
    add("plain", [](Options &) {}, true);
    add("full count", [&](Options &o) { o.entryCount = slotMax; }, true);
    add("count one over", [&](Options &o) { o.entryCount = quint8(slotMax + 1); }, false);
    add("count 0x80", [](Options &o) { o.entryCount = 0x80; }, false);
    add("count 0xFF", [](Options &o) { o.entryCount = 0xFF; }, false);
    add("slot count", [&](Options &o) { o.slotCount = quint8(slotMax - 1); }, false);
    add("entry size", [](Options &o) { o.entrySize = 24; }, false);
    add("level 1", [](Options &o) { o.level = 1; }, false);
    add("block tree page", [](Options &o) { o.pageType = 0x80; }, false);
    for (const Case &c : cases) {
        PstImageBuilder<F> b;
        b.addNodePage({{0x21, 0x40, 0, 0x122}}, c.options);
        const ScanFindings<F> found = scanImage<F>(b.image());
        QVERIFY2(found.linksWithParent.size() == (c.recognised ? 1u : 0u), c.name);
    }
}

template <class F>
void duplicateEntries()
{
    PstImageBuilder<F> b;
    const std::vector<NbtEntry<typename F::Id>> page = {{0x21, 0x40, 0, 0x122}, {0x61, 0x48, 0, 0}};
    b.addNodePage(page);
    b.addNodePage(page); // an old copy of the same page
    b.addNodePage({{0x21, 0x40, 0, 0x123}, {0x21, 0x40, 0, 0x122}, {0x61, 0x48, 0x4C, 0}});
    const ScanFindings<F> found = scanImage<F>(b.image());
    QCOMPARE(describeLinks<F>(found.linksWithParent), (QStringList{"21:40:0:122", "21:40:0:123"}));
    QCOMPARE(describeLinks<F>(found.linksWithoutParent), (QStringList{"61:48:0:0", "61:48:4c:0"}));
}

template <class F>
void trailerTests()
{
    using Options = typename PstImageBuilder<F>::BlockOptions;
    struct Case {
        const char *name;
        int size; // negative: that many zero bytes
        Options options;
        bool found;
    };
    std::vector<Case> cases;
    const auto add = [&](const char *name, int size, auto change, bool found) {
        Options o;
        change(o);
        cases.push_back({name, size, o, found});
    };
    add("crc and signature", 100, [](Options &) {}, true);
    add("signature only", 100, [](Options &o) { o.badCrc = true; }, true);
    add("crc only", 100, [](Options &o) { o.badSignature = true; }, true);
    add("crc, signature 0", 100, [](Options &o) { o.signature = 0; }, true);
    add("neither", 100, [](Options &o) { o.badCrc = o.badSignature = true; }, false);
    add("largest", 8180, [](Options &) {}, true);
    add("largest, signature only", 8180, [](Options &o) { o.badCrc = true; }, true);
    add("count over the largest", 8180, [](Options &o) { o.byteCount = 8181; }, false);
    add("16 bytes, signature only", 16, [](Options &o) { o.badCrc = true; }, true);
    // One byte of the recorded CRC changed: the data is as written, and the
    // signature beside it finds a block of any size.
    add("a byte of the CRC", 100, [](Options &o) { o.crcMask = 0x00200000; }, true);
    add("15 bytes, a byte of the CRC", 15, [](Options &o) { o.crcMask = 0x80; }, true);
    add("15 bytes, a byte of the CRC, wrong signature", 15, [](Options &o) { o.crcMask = 0x80; o.badSignature = true; },
        false);
    add("two bytes of the CRC", 100, [](Options &o) { o.crcMask = 0x0101; }, true);
    add("15 bytes by crc", 15, [](Options &) {}, true);
    add("15 bytes, signature only", 15, [](Options &o) { o.badCrc = true; }, false);
    add("1 byte by crc", 1, [](Options &) {}, true);
    add("count 0", 1, [](Options &o) { o.byteCount = 0; }, false);
    // Zero bytes: CRC 0, which decides only together with the signature.
    add("zero bytes, right signature", -15, [](Options &) {}, true);
    add("zero bytes, wrong signature", -40, [](Options &o) { o.badSignature = true; }, false);
    add("zero bytes, signature 0", -40, [](Options &o) { o.signature = 0; }, false);
    for (const Case &c : cases) {
        PstImageBuilder<F> b;
        const int size = qAbs(c.size);
        QByteArray data(size, '\0');
        for (int i = 0; c.size > 0 && i < size; ++i)
            data[i] = char(i * 7 + 1);
        const quint64 at = b.addBlock(0x24, data, c.options);
        b.addBlock(0x28, QByteArray(32, 'z')); // the file goes on
        PstScanData<F> scan;
        scan.blocks = scanImage<F>(b.image()).blocks;
        const BlockLocation<F> *found = PstUtil::FindBlock(scan, typename F::Id(0x24));
        QVERIFY2(bool(found) == c.found, c.name);
        if (found) {
            QCOMPARE(quint64(found->offset), at);
            QCOMPARE(found->size, quint32(size));
            // A block found by its signature alone is marked damaged, unless
            // one byte of its recorded CRC alone changed.
            int bytesChanged = 0;
            for (int k = 0; k < 4; ++k)
                bytesChanged += (c.options.crcMask >> (8 * k)) & 0xFF ? 1 : 0;
            const bool damaged = c.options.badCrc || bytesChanged > 1;
            QVERIFY2(scan.blocks.crcFails(found->offset, found->size) == damaged, c.name);
        }
        QVERIFY(PstUtil::FindBlock(scan, typename F::Id(0x28)));
    }
}

template <class F>
void copiesAndOddIds()
{
    PstImageBuilder<F> b;
    const quint64 a = b.addBlock(0x40, QByteArray(100, 'a'));
    const quint64 odd = b.addBlock(0x45, QByteArray(40, 'o'));
    const quint64 bb = b.addBlock(0x40, QByteArray(200, 'b'));
    const quint64 c = b.addBlock(0x40, QByteArray(50, 'c'));
    PstScanData<F> scan;
    scan.blocks = scanImage<F>(b.image()).blocks;

    const BlockLocation<F> *first = PstUtil::FindBlock(scan, typename F::Id(0x40));
    QVERIFY(first);
    QCOMPARE(quint64(first->offset), a);
    QVERIFY(first->nextCopy());
    QCOMPARE(quint64(first->nextCopy()->offset), c);
    QCOMPARE(quint64(first->nextCopy()->nextCopy()->offset), bb);
    QCOMPARE(first->nextCopy()->nextCopy()->nextCopy(), nullptr);

    const BlockLocation<F> *o = PstUtil::FindBlock(scan, typename F::Id(0x44));
    QVERIFY(o);
    QCOMPARE(quint64(o->offset), odd);
    QCOMPARE(PstUtil::FindBlock(scan, typename F::Id(0x45)), o);
}

// Blocks found by their signatures whose CRC fails are marked damaged, however
// many fail; a trailer CRC of 0 records none. kinds has a letter per block:
// h its CRC holds, b a wrong CRC, z CRC 0 (its data intact), r a byte of its
// recorded CRC changed (its data intact), f a block of
// 8 KiB whose data has a bit flipped at byte 100: the f blocks lie one after
// another, so their bits are flipped every 8 KiB. Blocks of 8 KiB of zeros,
// whose CRC is 0: Z as written, o and O with byte 100 changed, which is
// damage (o) where the store's writer sets CRCs, and no evidence (O) where
// it does not.
template <class F>
void blockCrcs()
{
    QFETCH(QString, kinds);
    PstImageBuilder<F> b;
    std::vector<quint64> places;
    for (int i = 0; i < kinds.size(); ++i) {
        const char kind = kinds[i].toLatin1();
        const bool flipped = kind == 'f';
        const bool zeros = kind == 'Z' || kind == 'o' || kind == 'O';
        typename PstImageBuilder<F>::BlockOptions o;
        o.badCrc = kind == 'b';
        if (kind == 'z' || zeros)
            o.crc = 0;
        if (kind == 'r')
            o.crcMask = 0x10u << (8 * (i % 4));
        if (flipped && (i == 0 || kinds[i - 1] != QLatin1Char('f')))
            b.skipTo((b.nextFreeOffset() + 8191) / 8192 * 8192);
        const int size = flipped || zeros ? int(8192 - F::kBlockTrailerSize) : 100;
        QByteArray data(size, Qt::Uninitialized);
        for (int k = 0; k < size; ++k)
            data[k] = zeros ? '\0' : char(k * 7 + i + 1);
        places.push_back(b.addBlock(typename F::Id(0x24 + 4 * i), data, o));
        if (flipped || kind == 'o' || kind == 'O') {
            data[100] = char(data[100] ^ 0x08);
            b.writeAt(places.back() + 100, data.mid(100, 1));
        }
    }
    const ScanFindings<F> found = scanImage<F>(b.image());
    QCOMPARE(found.blocks.recordCount(), kinds.size());
    for (int i = 0; i < kinds.size(); ++i) {
        const BlockLocation<F> *block = found.blocks.find(typename F::Id(0x24 + 4 * i));
        QVERIFY(block);
        QCOMPARE(quint64(block->offset), places[size_t(i)]);
        const bool damaged = kinds[i] == QLatin1Char('b') || kinds[i] == QLatin1Char('f') || kinds[i] == QLatin1Char('o');
        QVERIFY2(found.blocks.crcFails(block->offset, block->size) == damaged, qPrintable(QString::number(i)));
    }
}

void blockCrcRows()
{
    QTest::addColumn<QString>("kinds");
    QTest::newRow("every CRC holds") << "hhhh";
    QTest::newRow("one fails") << "bhhh";
    QTest::newRow("two fail") << "bbhh";
    QTest::newRow("three fail") << "bbbh";
    QTest::newRow("every one fails") << "bbbb";
    QTest::newRow("CRC 0 on some blocks") << "zhzh";
    QTest::newRow("CRC 0 on every block") << "zzzz";
    QTest::newRow("CRC 0 beside a wrong one") << "zbhh";
    QTest::newRow("a byte of the recorded CRC") << "rrrrhb";
    QTest::newRow("periodic damage") << "ffffffffffffhhhh";
    QTest::newRow("zeros as written") << "hhhhhhhhhhZ";
    QTest::newRow("zeros with a byte changed") << "hhhhhhhhhho";
    QTest::newRow("zeros with a byte changed, CRC 0 elsewhere too") << "hhhhhzhhhhhhhhho";
    QTest::newRow("zeros with a byte changed, no CRCs set") << "zzzzzzzzzzO";
    QTest::newRow("zeros with a byte changed, few CRCs set") << "hzhzhzhO";
}

// Where bytes that read as a block's trailer lie.
enum class Container {
    None,              // in bytes no block or page holds
    BlockPage,         // a block index leaf page's entries
    NodePage,          // a node index leaf page's empty slots
    DamagedBlockPage,  // a block index leaf page whose CRC fails
    DamagedNodePage,   // a node index leaf page whose CRC fails
    Block,             // the data of a block whose CRC holds
    DamagedBlock,      // the data of a block whose CRC fails
};

// What such a trailer records as CRC.
enum class LookAlikeCrc { None, Fails, Holds };

QByteArray bytes(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int k = 0; k < size; ++k)
        data[k] = char(k * 7 + seed * 13 + 1);
    return data;
}

// A block that fails its CRC, and further on bytes that read as another
// copy of it: a trailer of its identifier and byte count with the
// signature of the place such a copy would start at. Inside a page or a
// block whose CRC holds they are no block; a page or block whose CRC fails
// proves nothing about the bytes it spans, and yields them to a look-alike
// whose CRC holds. One whose CRC holds takes the bytes it spans: the
// blocks there are its data. Whatever the chunks the scan splits the file
// into.
template <class F>
void lookAlikeTrailer()
{
    QFETCH(Container, container);
    QFETCH(LookAlikeCrc, crc);
    QFETCH(bool, kept);
    using Id = typename F::Id;
    constexpr Id kBid = 0x24;
    constexpr int kSize = 1000;
    PstImageBuilder<F> b;
    typename PstImageBuilder<F>::BlockOptions damaged;
    damaged.badCrc = true;
    const quint64 realAt = b.addBlock(kBid, bytes(kSize, 1), damaged);
    // The look-alike's data lies in these.
    for (int i = 0; i < 20; ++i)
        b.addBlock(b.newDataBid(), bytes(400, i));
    b.skipTo((b.nextFreeOffset() + 511) / 512 * 512);
    quint64 end = 0;
    std::function<void()> seal = [] {};
    switch (container) {
    case Container::None:
        end = b.nextFreeOffset() + 256;
        b.skipTo(end + 64);
        break;
    case Container::BlockPage:
    case Container::DamagedBlockPage: {
        const quint64 at = b.addBlockLeafPage({{0x40, 0x4800, 100, 2}, {0x44, 0x4900, 100, 2}});
        end = at + 256;
        if (container == Container::BlockPage)
            seal = [&b, at] { b.sealPage(at); };
        break;
    }
    case Container::NodePage:
    case Container::DamagedNodePage: {
        const quint64 at = b.addNodePage({{0x21, 0x40, 0, 0x122}});
        end = at + 256;
        if (container == Container::NodePage)
            seal = [&b, at] { b.sealPage(at); };
        break;
    }
    case Container::Block:
    case Container::DamagedBlock: {
        const quint64 at = b.addBlock(b.newDataBid(), bytes(4000, 99));
        end = at + 2048;
        if (container == Container::Block)
            seal = [&b, at] { b.sealBlock(at, 4000); };
        break;
    }
    }
    b.addBlock(b.newDataBid(), bytes(100, 2)); // the file goes on
    const quint64 start = b.writeTrailerAt(end, kBid, kSize, crc == LookAlikeCrc::Fails ? 0x5EED5EEDu : 0);
    if (crc == LookAlikeCrc::Holds)
        b.writeTrailerAt(end, kBid, kSize, PstCrc::compute(0, b.image().constData() + start, kSize));
    seal();

    QTemporaryDir dir;
    PstFile file;
    QVERIFY(file.open(writeFile(dir, QStringLiteral("image.pst"), b.image())));
    const std::vector<quint64> expected = kept ? std::vector<quint64>{realAt, start} : std::vector<quint64>{realAt};
    for (const ScanSplit split : {ScanSplit{1, quint64(1) << 40}, ScanSplit{3, 496}, ScanSplit{2, 4096 + 16}}) {
        const ScanFindings<F> found = StoreScanner<F>::scan(file, PstIndexer<F>::kScanStart, nullptr, false, split);
        std::vector<quint64> places;
        for (const BlockLocation<F> *copy = found.blocks.find(kBid); copy; copy = copy->nextCopy())
            places.push_back(copy->offset);
        QCOMPARE(places, expected);
        QVERIFY(found.blocks.crcFails(realAt, kSize));
        if (kept)
            QCOMPARE(found.blocks.crcProves(start, kSize), crc == LookAlikeCrc::Holds);
        // The blocks whose bytes the look-alike's span stay, unless its CRC
        // holds: they are then its data.
        const quint64 lookAlikeEnd = end + 16;
        for (const auto &written : b.writtenBlocks()) {
            const bool spanned = written.offset < lookAlikeEnd && start < written.offset + written.size;
            QCOMPARE(found.blocks.find(written.bid) != nullptr, !(kept && crc == LookAlikeCrc::Holds && spanned));
        }
    }
}

void lookAlikeRows()
{
    QTest::addColumn<Container>("container");
    QTest::addColumn<LookAlikeCrc>("crc");
    QTest::addColumn<bool>("kept");
    QTest::newRow("free bytes, CRC 0") << Container::None << LookAlikeCrc::None << true;
    QTest::newRow("free bytes, CRC holds") << Container::None << LookAlikeCrc::Holds << true;
    QTest::newRow("block index page, CRC 0") << Container::BlockPage << LookAlikeCrc::None << false;
    QTest::newRow("block index page, CRC fails") << Container::BlockPage << LookAlikeCrc::Fails << false;
    QTest::newRow("block index page, CRC holds") << Container::BlockPage << LookAlikeCrc::Holds << false;
    QTest::newRow("node page, CRC 0") << Container::NodePage << LookAlikeCrc::None << false;
    // A page whose CRC fails proves nothing about the bytes it spans.
    QTest::newRow("damaged block index page, CRC 0") << Container::DamagedBlockPage << LookAlikeCrc::None << true;
    QTest::newRow("damaged block index page, CRC holds") << Container::DamagedBlockPage << LookAlikeCrc::Holds << true;
    // One that fails its CRC yields to the blocks whose CRC holds in its span.
    QTest::newRow("damaged node page, CRC fails") << Container::DamagedNodePage << LookAlikeCrc::Fails << false;
    QTest::newRow("block, CRC 0") << Container::Block << LookAlikeCrc::None << false;
    QTest::newRow("block, CRC holds") << Container::Block << LookAlikeCrc::Holds << false;
    QTest::newRow("damaged block, CRC 0") << Container::DamagedBlock << LookAlikeCrc::None << true;
    QTest::newRow("damaged block, CRC holds") << Container::DamagedBlock << LookAlikeCrc::Holds << true;
}

} // namespace

Q_DECLARE_METATYPE(Container)
Q_DECLARE_METATYPE(LookAlikeCrc)

// Page and trailer recognition of the whole-file scan, on synthetic images
// of both formats.
class TestStoreScanner : public QObject {
    Q_OBJECT

private slots:
    void fileShorterThanStart2002() { fileShorterThanStart<Format2002>(); }
    void fileShorterThanStart2003() { fileShorterThanStart<Format2003>(); }
    void pageSlots2002() { pageSlots<Format2002>(); }
    void pageSlots2003() { pageSlots<Format2003>(); }
    void pageTests2002() { pageTests<Format2002>(); }
    void pageTests2003() { pageTests<Format2003>(); }
    void duplicateEntries2002() { duplicateEntries<Format2002>(); }
    void duplicateEntries2003() { duplicateEntries<Format2003>(); }
    void trailerTests2002() { trailerTests<Format2002>(); }
    void trailerTests2003() { trailerTests<Format2003>(); }
    void copiesAndOddIds2002() { copiesAndOddIds<Format2002>(); }
    void copiesAndOddIds2003() { copiesAndOddIds<Format2003>(); }
    void blockCrcs2002_data() { blockCrcRows(); }
    void blockCrcs2002() { blockCrcs<Format2002>(); }
    void blockCrcs2003_data() { blockCrcRows(); }
    void blockCrcs2003() { blockCrcs<Format2003>(); }
    void lookAlikeTrailer2002_data() { lookAlikeRows(); }
    void lookAlikeTrailer2002() { lookAlikeTrailer<Format2002>(); }
    void lookAlikeTrailer2003_data() { lookAlikeRows(); }
    void lookAlikeTrailer2003() { lookAlikeTrailer<Format2003>(); }
    void blockBehindPageLikeBytes();
    void unicodeIdsAboveFourGiB();
    void unreadableSector_data();
    void unreadableSector();
    void stopInBadStretch_data() { unreadableSector_data(); }
    void stopInBadStretch();
};

void TestStoreScanner::blockBehindPageLikeBytes()
{
    // The 16-byte window before the trailer starts with 1F 10 00, like an
    // ANSI page tail, but the page types are missing: the block is still tested.
    PstImageBuilder2002 b;
    QByteArray data(52, 'd');
    data[49] = 0x1F;
    data[50] = 0x10;
    data[51] = 0x00;
    const quint64 at = b.addBlock(0x24, data);
    PstScanData2002 scan;
    scan.blocks = scanImage<Format2002>(b.image()).blocks;
    QVERIFY(PstUtil::FindBlock2002(scan, 0x24));
    QCOMPARE(quint64(PstUtil::FindBlock2002(scan, 0x24)->offset), at);
}

void TestStoreScanner::unicodeIdsAboveFourGiB()
{
    PstImageBuilder2003 b;
    b.addBlock(0x1'0000'0040ull, QByteArray(64, 'h'));
    b.addBlock(0x40, QByteArray(64, 'l'));
    b.addNodePage({{0x2'0000'0021ull, 0x1'0000'0040ull, 0, 0x122}});
    const ScanFindings<Format2003> found = scanImage<Format2003>(b.image());
    PstScanData2003 scan;
    scan.blocks = std::move(const_cast<BlockIndex<Format2003> &>(found.blocks));
    QVERIFY(PstUtil::FindBlock2003(scan, 0x1'0000'0040ull));
    QVERIFY(PstUtil::FindBlock2003(scan, 0x1'0000'0040ull) != PstUtil::FindBlock2003(scan, 0x40));
    QCOMPARE(PstUtil::FindBlock2003(scan, 0x2'0000'0040ull), nullptr);
    // A node identifier is 32 bits: the upper four bytes of its entry's
    // field are padding, a block identifier's are its own.
    QCOMPARE(describeLinks<Format2003>(found.linksWithParent), QStringList{"21:100000040:0:122"});
}

void TestStoreScanner::unreadableSector_data()
{
    QTest::addColumn<bool>("wholeReadsFail");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("chunkBytes");
    for (const bool whole : {false, true}) {
        const char *read = whole ? "read failing whole" : "short read";
        QTest::addRow("%s, one pass", read) << whole << 1 << (1 << 30);
        QTest::addRow("%s, chunks", read) << whole << 3 << 65536;
    }
}

// A store without index on a disk with one bad sector in the middle of a
// read: every block not lying on it is found, however the read that meets
// it answers, in one pass and in chunks. The block the sector lies in is
// not taken, although its trailer reads and its signature holds.
void TestStoreScanner::unreadableSector()
{
    QFETCH(bool, wholeReadsFail);
    QFETCH(int, threads);
    QFETCH(int, chunkBytes);
    using F = Format2003;
    PstImageBuilder<F> b;
    QRandomGenerator random(42);
    for (int i = 0; i < 800; ++i) {
        QByteArray data(int(random.bounded(16, 1500)), Qt::Uninitialized);
        for (char &c : data)
            c = char(random.bounded(256));
        b.addBlock(b.newDataBid(), data);
    }
    QTemporaryDir dir;
    PstFile file;
    QVERIFY(file.open(writeFile(dir, QStringLiteral("store.pst"), b.image())));
    const auto scan = [&] {
        return StoreScanner<F>::scan(file, PstIndexer<F>::kScanStart, nullptr, false,
                                     ScanSplit{threads, quint64(chunkBytes)});
    };
    const ScanFindings<F> intact = scan();
    QCOMPARE(intact.blocks.recordCount(), 800);

    // A sector inside the data of a block about 128 KiB into the file,
    // well inside the first read.
    quint64 from = 0;
    for (const auto &block : intact.blocks.records()) {
        if (block.offset >= 0x20000 && block.size >= 1200) {
            from = (quint64(block.offset) + 511) / 512 * 512;
            break;
        }
    }
    QVERIFY(from != 0);
    const quint64 to = from + 512;
    FailingReads::set(from, to, -1, wholeReadsFail);
    SetFileReadCalls(FailingReads::calls());
    const ScanFindings<F> damaged = scan();
    SetFileReadCalls({});

    QStringList expected;
    for (const auto &block : intact.blocks.records()) {
        const quint64 end = block.offset + (block.size + F::kBlockTrailerSize + 63) / 64 * 64;
        if (end <= from || block.offset >= to)
            expected << QStringLiteral("%1@%2").arg(hex(block.bid), hex(block.offset));
    }
    QCOMPARE(expected.size(), 799);
    QStringList found;
    for (const auto &block : damaged.blocks.records())
        found << QStringLiteral("%1@%2").arg(hex(block.bid), hex(block.offset));
    QCOMPARE(found, expected);
}

// A stop while a long stretch of the file cannot be read ends the scan
// without reading the rest of it: past the read in which it came, each
// scanning thread reads the stretch once at most.
void TestStoreScanner::stopInBadStretch()
{
    QFETCH(bool, wholeReadsFail);
    QFETCH(int, threads);
    QFETCH(int, chunkBytes);
    using F = Format2003;
    PstImageBuilder<F> b;
    while (b.image().size() < (3 << 20))
        b.addBlock(b.newDataBid(), QByteArray(8000, 'd'));
    QTemporaryDir dir;
    PstFile file;
    QVERIFY(file.open(writeFile(dir, QStringLiteral("store.pst"), b.image())));
    constexpr int kStopAt = 3;
    FailingReads::set(1 << 20, 2 << 20, -1, wholeReadsFail);
    FailingReads::stopAt(kStopAt);
    SetFileReadCalls(FailingReads::calls());
    StoreScanner<F>::scan(file, PstIndexer<F>::kScanStart, nullptr, false, ScanSplit{threads, quint64(chunkBytes)});
    SetFileReadCalls({});
    QVERIFY(g_bAbortProcess);
    g_bAbortProcess = false;
    QVERIFY2(FailingReads::failedCalls <= kStopAt + threads - 1,
             qPrintable(QString::number(FailingReads::failedCalls.load())));
}

QTEST_GUILESS_MAIN(TestStoreScanner)
#include "tst_storescanner.moc"
