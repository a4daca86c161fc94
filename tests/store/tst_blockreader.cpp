#include "store/BlockEncoding.h"
#include "store/PstUtil.h"
#include "tests/support/TestStore.h"

#include <QFile>
#include <QTest>

// Reading blocks, data trees and subnode data through the block index.
class TestBlockReader : public QObject {
    Q_OBJECT

private slots:
    void blockSizes_data();
    void blockSizes();
    void blockAtEndOfFile();
    void shortReadFails();
    void decoding_data();
    void decoding();
    void dataTrees_data();
    void dataTrees();
    void oversizedTreeFails();
    void treeCutShort_data();
    void treeCutShort();
    void subnodeRows_data();
    void subnodeRows();
    void damagedBlocks_data();
    void damagedBlocks();
};

namespace {

QByteArray pattern(int size, int seed = 0)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 31 + 1) & 0xFF);
    return b;
}

template <class F>
qint32 readWhole(const TestStore<F> &s, typename F::Id bid, QByteArray &out, bool decode = true, bool expand = true)
{
    const BlockLocation<F> *b = s.block(bid);
    return b ? s.reader.ReadBlock(s.scan, b->offset, b->size, out, decode, expand, b->bid) : -1;
}

} // namespace

void TestBlockReader::blockSizes_data()
{
    QTest::addColumn<int>("size");
    // Blocks of any size are data, from one byte up.
    for (int size : {1, 15, 16, 100, 8176})
        QTest::addRow("%d bytes", size) << size;
}

template <class F>
static void checkBlockSize(int size)
{
    TestStore<F> s;
    const QByteArray data = pattern(size);
    const auto bid = s.writeData(data);
    QVERIFY(s.open());
    QByteArray out("old");
    QCOMPARE(readWhole(s, bid, out), size);
    QCOMPARE(out, data);
    QVERIFY(ZeroTerminated(out));
}

void TestBlockReader::blockSizes()
{
    QFETCH(int, size);
    checkBlockSize<Format2002>(size);
    checkBlockSize<Format2003>(size);
}

void TestBlockReader::blockAtEndOfFile()
{
    TestStore<Format2003> s;
    s.writeData(pattern(64));
    QVERIFY(s.open());
    const quint64 size = s.reader.PstFileSize();
    QByteArray out;
    // A block is followed by its trailer: one that ends with the file is not one.
    QCOMPARE(s.reader.ReadBlock(s.scan, size - 10, 10, out, false, false, 4), 0);
    QVERIFY(out.isNull());
    QCOMPARE(s.reader.ReadBlock(s.scan, size - 10, 9, out, false, false, 4), 9);
    QCOMPARE(s.reader.ReadBlock(s.scan, ~quint64(0) - 4, 8, out, false, false, 4), 0);
    QCOMPARE(s.reader.ReadBlock(s.scan, 0, 0, out, false, false, 4), 0);
}

void TestBlockReader::shortReadFails()
{
    TestStore<Format2002> s;
    const auto first = s.writeData(pattern(100, 1));
    const auto last = s.writeData(pattern(100, 2));
    QVERIFY(s.open());
    // The file loses its tail after it was opened: reads there fail instead
    // of handing out zeros.
    QVERIFY(QFile::resize(s.path(), qint64(s.block(last)->offset) + 50));
    QByteArray out;
    QCOMPARE(readWhole(s, last, out), 0);
    QVERIFY(out.isNull());
    QCOMPARE(readWhole(s, first, out), 100);
}

void TestBlockReader::decoding_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("decode");
    QTest::addColumn<bool>("heapLike");
    QTest::addColumn<bool>("asHeap");
    QTest::addColumn<bool>("expectClear");
    QTest::newRow("none") << 0 << true << false << false << true;
    QTest::newRow("permute") << 1 << true << false << false << true;
    QTest::newRow("cyclic") << 2 << true << false << false << true;
    QTest::newRow("permute, not decoded") << 1 << false << false << false << false;
    // Stored bytes that begin like a heap (EC BC at 2-3) are left alone only
    // where a heap is read; data that happens to be encoded so is decoded.
    QTest::newRow("heap in the clear, permute") << 1 << true << true << true << true;
    QTest::newRow("heap in the clear, cyclic") << 2 << true << true << true << true;
    QTest::newRow("data encoded like a heap, permute") << 1 << true << true << false << true;
    QTest::newRow("data encoded like a heap, cyclic") << 2 << true << true << false << true;
}

template <class F>
static void checkDecoding(int method, bool decode, bool heapLike, bool asHeap, bool expectClear)
{
    TestStore<F> s;
    s.image.setCryptMethod(quint8(method));
    QByteArray data = pattern(300);
    const auto bid = s.image.newDataBid();
    typename PstImageBuilder<F>::BlockOptions options;
    if (heapLike) {
        data[2] = char(0xEC);
        data[3] = char(0xBC);
        // A heap in the clear is stored as it is; the data is what encodes
        // to these bytes.
        if (!asHeap)
            PstUtil::DecodeBlock(reinterpret_cast<quint8 *>(data.data()), qint32(data.size()), method, bid);
        options.encode = !asHeap;
    }
    s.image.addBlock(bid, data, options);
    QVERIFY(s.open());
    QByteArray out;
    if (asHeap) {
        NodeHeap heap;
        QVERIFY(s.reader.LoadHeap(s.scan, s.block(bid), heap));
        QCOMPARE(heap.blocks.size(), size_t(1));
        out = heap.blocks.front().data;
    } else {
        QCOMPARE(readWhole(s, bid, out, decode, false), 300);
    }
    QCOMPARE(out == data, expectClear || method == 0);
}

void TestBlockReader::decoding()
{
    QFETCH(int, method);
    QFETCH(bool, decode);
    QFETCH(bool, heapLike);
    QFETCH(bool, asHeap);
    QFETCH(bool, expectClear);
    checkDecoding<Format2002>(method, decode, heapLike, asHeap, expectClear);
    checkDecoding<Format2003>(method, decode, heapLike, asHeap, expectClear);
}

namespace {
// The shapes of data tree tried below.
enum class Tree {
    ThreeChildren, MissingMiddle, NoChildren, TwoLevels, PlainLooksLikeTree, CountBeyondBlock,
    TreeUnderXBlock, SelfUnderXXBlock, DataUnderXXBlock, LevelThree, LevelThreeCounted, RepeatedBranch,
    NotExpanded, RepeatedLeaf, LeafInTwoBranches, ShortLeaf,
};
}
Q_DECLARE_METATYPE(Tree)

void TestBlockReader::dataTrees_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QList<int>>("parts");   // the parts a, b, c, d expected in order
    // cut: the item being read is marked cut, as it holds fewer bytes than
    // the tree says, names a block twice or is no data tree of its form.
    QTest::addColumn<bool>("cut");
    QTest::newRow("XBLOCK of three") << Tree::ThreeChildren << QList<int>{0, 1, 2} << false;
    QTest::newRow("second child missing") << Tree::MissingMiddle << QList<int>{0} << true;
    QTest::newRow("no children") << Tree::NoChildren << QList<int>{} << true;
    QTest::newRow("XXBLOCK") << Tree::TwoLevels << QList<int>{0, 1, 2, 3} << false;
    QTest::newRow("data block beginning 01 01") << Tree::PlainLooksLikeTree << QList<int>{-1} << false;
    QTest::newRow("count beyond the block") << Tree::CountBeyondBlock << QList<int>{0, 1} << true;
    QTest::newRow("XBLOCK under an XBLOCK") << Tree::TreeUnderXBlock << QList<int>{0} << true;
    QTest::newRow("XXBLOCK naming itself") << Tree::SelfUnderXXBlock << QList<int>{} << false;
    QTest::newRow("data block under an XXBLOCK") << Tree::DataUnderXXBlock << QList<int>{} << true;
    QTest::newRow("level 3") << Tree::LevelThree << QList<int>{} << true;
    QTest::newRow("level 3 with a byte count") << Tree::LevelThreeCounted << QList<int>{} << true;
    QTest::newRow("XBLOCK twice in an XXBLOCK") << Tree::RepeatedBranch << QList<int>{0, 1} << true;
    QTest::newRow("not expanded") << Tree::NotExpanded << QList<int>{-2} << false;
    // A block is never part of one stream twice: the stream ends where one is named again.
    QTest::newRow("block named twice") << Tree::RepeatedLeaf << QList<int>{0, 1} << true;
    QTest::newRow("block in two XBLOCKs") << Tree::LeafInTwoBranches << QList<int>{0, 1, 2} << true;
    QTest::newRow("leaf shorter than the tree says") << Tree::ShortLeaf << QList<int>{0, 1, 2} << true;
}

template <class F>
static void checkDataTree(Tree tree, const QList<int> &expected, bool cut)
{
    using Id = typename F::Id;
    TestStore<F> s;
    auto &img = s.image;
    const QByteArray parts[] = {pattern(1000, 1), pattern(2000, 2), pattern(7, 3), pattern(500, 4)};
    std::vector<Id> ids;
    for (const QByteArray &p : parts) {
        ids.push_back(img.newDataBid());
        img.addBlock(ids.back(), p);
    }
    const Id top = img.newInternalBid();
    QByteArray special;
    bool expand = true;
    switch (tree) {
    case Tree::ThreeChildren:
        img.addXBlock(top, {ids[0], ids[1], ids[2]}, 3007);
        break;
    case Tree::MissingMiddle:
        img.addXBlock(top, {ids[0], ids[0] + 0x1000, ids[2]}, 3007);
        break;
    case Tree::NoChildren:
        img.addXBlock(top, {}, 0);
        break;
    case Tree::TwoLevels: {
        const Id x1 = img.newInternalBid();
        const Id x2 = img.newInternalBid();
        img.addXBlock(x1, {ids[0], ids[1]}, 3000);
        img.addXBlock(x2, {ids[2], ids[3]}, 507);
        img.addXXBlock(top, {x1, x2}, 3507);
        break;
    }
    case Tree::PlainLooksLikeTree: {
        // A data block identifier: never a tree, whatever its bytes.
        special = QByteArray("\x01\x01\x02\x00\x00\x00\x00\x00", 8) + pattern(40);
        typename PstImageBuilder<F>::BlockOptions o;
        img.addBlock(top & ~Id(2), special, o);
        break;
    }
    case Tree::CountBeyondBlock: {
        QByteArray b(8, '\0');
        b[0] = 0x01;
        b[1] = 0x01;
        b[2] = char(200);   // cEnt far beyond the two identifiers the block holds
        for (int i = 0; i < 2; ++i) {
            QByteArray id(F::kIdSize, '\0');
            F::writeId(reinterpret_cast<uchar *>(id.data()), ids[size_t(i)]);
            b += id;
        }
        img.addBlock(top, b);
        break;
    }
    case Tree::TreeUnderXBlock: {
        const Id inner = img.newInternalBid();
        img.addXBlock(inner, {ids[1]}, 2000);
        img.addXBlock(top, {ids[0], inner, ids[2]}, 3007);
        break;
    }
    case Tree::SelfUnderXXBlock:
        img.addXXBlock(top, {top, top}, 0);
        break;
    case Tree::DataUnderXXBlock:
        img.addXXBlock(top, {ids[0], ids[1]}, 3000);
        break;
    case Tree::LevelThree:
    case Tree::LevelThreeCounted: {
        const Id x = img.newInternalBid();
        img.addXBlock(x, {ids[0]}, 1000);
        QByteArray b(8, '\0');
        b[0] = 0x01;
        b[1] = 0x03;
        b[2] = 0x01;
        if (tree == Tree::LevelThreeCounted)
            b[5] = 0x03;   // 768 bytes
        QByteArray id(F::kIdSize, '\0');
        F::writeId(reinterpret_cast<uchar *>(id.data()), x);
        img.addBlock(top, b + id);
        break;
    }
    case Tree::RepeatedBranch: {
        const Id x = img.newInternalBid();
        img.addXBlock(x, {ids[0], ids[1]}, 3000);
        img.addXXBlock(top, {x, x}, 6000);
        break;
    }
    case Tree::NotExpanded:
        img.addXBlock(top, {ids[0], ids[1]}, 3000);
        expand = false;
        break;
    case Tree::RepeatedLeaf:
        img.addXBlock(top, {ids[0], ids[1], ids[0], ids[2]}, 4007);
        break;
    case Tree::ShortLeaf:
        img.addXBlock(top, {ids[0], ids[1], ids[2]}, 3008);
        break;
    case Tree::LeafInTwoBranches: {
        const Id x1 = img.newInternalBid();
        const Id x2 = img.newInternalBid();
        img.addXBlock(x1, {ids[0], ids[1]}, 3000);
        img.addXBlock(x2, {ids[2], ids[1], ids[3]}, 2507);
        img.addXXBlock(top, {x1, x2}, 5507);
        break;
    }
    }
    QVERIFY(s.open());

    const Id read = tree == Tree::PlainLooksLikeTree ? (top & ~Id(2)) : top;
    QByteArray out;
    ReadBudget budget(qint64(1) << 30);
    s.reader.SetReadBudget(&budget);
    const qint32 n = readWhole(s, read, out, true, expand);
    s.reader.SetReadBudget(nullptr);
    QCOMPARE(budget.cut(), cut);
    if (expected == QList<int>{-1}) {
        QCOMPARE(out, special);
        return;
    }
    if (expected == QList<int>{-2}) {
        QCOMPARE(n, qint32(s.block(top)->size));
        QCOMPARE(uchar(out[0]), uchar(0x01));
        return;
    }
    QByteArray want;
    for (int i : expected)
        want += parts[i];
    QCOMPARE(n, qint32(want.size()));
    QCOMPARE(out, want.isEmpty() ? QByteArray() : want);
    QCOMPARE(out.isNull(), want.isEmpty());
    if (!want.isEmpty())
        QVERIFY(ZeroTerminated(out));

    // Read again into buffers that hold bytes already: one of its own, larger
    // than needed, and one shared with another array, which keeps its bytes.
    const QByteArray filler(20000, 'x');
    QByteArray own(filler.constData(), filler.size());
    QByteArray shared = filler;
    for (QByteArray *into : {&own, &shared}) {
        QCOMPARE(readWhole(s, read, *into, true, expand), n);
        QCOMPARE(*into, out);
        QCOMPARE(into->isNull(), want.isEmpty());
        if (!want.isEmpty())
            QVERIFY(ZeroTerminated(*into));
    }
    QCOMPARE(filler, QByteArray(20000, 'x'));
}

void TestBlockReader::dataTrees()
{
    QFETCH(Tree, tree);
    QFETCH(QList<int>, parts);
    QFETCH(bool, cut);
    checkDataTree<Format2002>(tree, parts, cut);
    checkDataTree<Format2003>(tree, parts, cut);
}

template <class F>
static void checkOversizedTree()
{
    using Id = typename F::Id;
    TestStore<F> s;
    const Id leaf = s.image.newDataBid();
    s.image.addBlock(leaf, pattern(TestStore<F>::kMaxBlockData));
    // XBLOCKs as full as a block allows under one XXBLOCK, naming distinct
    // identifiers that all lead to the same stored bytes (overlapping blocks
    // of a hostile file): more than the largest value there may be.
    const int perX = (TestStore<F>::kMaxBlockData - 8) / F::kIdSize;
    const qint64 perXBytes = qint64(perX) * TestStore<F>::kMaxBlockData;
    const int branches = int(BlockReader<F>::kMaxDataSize / perXBytes) + 1;
    std::vector<Id> xs;
    std::vector<Id> aliases;
    for (int i = 0; i < branches; ++i) {
        std::vector<Id> children;
        for (int k = 0; k < perX; ++k)
            children.push_back(s.image.newDataBid());
        aliases.insert(aliases.end(), children.begin(), children.end());
        xs.push_back(s.image.newInternalBid());
        s.image.addXBlock(xs.back(), children, quint32(perXBytes));
    }
    const Id top = s.image.newInternalBid();
    s.image.addXXBlock(top, xs, 0);
    QVERIFY(s.open());
    typename BlockIndex<F>::Builder index;
    for (const BlockLocation<F> &b : s.scan.blocks.records())
        index.add(b.bid, b.offset, b.size);
    const BlockLocation<F> stored = *s.block(leaf);
    for (const Id alias : aliases)
        index.add(alias, stored.offset, stored.size);
    s.scan.blocks = index.finish();

    QByteArray out;
    QCOMPARE(readWhole(s, top, out), 0);
    QVERIFY(out.isNull());

    // Within the limit, the budget of the item being read still decides:
    // a value that does not fit is left out whole.
    const Id small = xs.front();
    ReadBudget budget(perXBytes / 2);
    s.reader.SetReadBudget(&budget);
    QCOMPARE(readWhole(s, small, out), 0);
    QVERIFY(budget.cut());
    ReadBudget enough(perXBytes + 8192);
    s.reader.SetReadBudget(&enough);
    QCOMPARE(readWhole(s, small, out), qint32(perXBytes));
    QVERIFY(!enough.cut());
    s.reader.SetReadBudget(nullptr);
}

void TestBlockReader::oversizedTreeFails()
{
    checkOversizedTree<Format2002>();
    checkOversizedTree<Format2003>();
}

void TestBlockReader::treeCutShort_data()
{
    QTest::addColumn<int>("cutInLeaf");
    QTest::addColumn<int>("kept");
    // The file loses its tail inside one of the leaves, which lie one after
    // another: the leaves before it are kept.
    QTest::newRow("in the first") << 0 << 0;
    QTest::newRow("in the second") << 1 << 1000;
    QTest::newRow("in the last") << 2 << 3000;
}

void TestBlockReader::treeCutShort()
{
    QFETCH(int, cutInLeaf);
    QFETCH(int, kept);
    using F = Format2003;
    TestStore<F> s;
    const QByteArray parts[] = {pattern(1000, 1), pattern(2000, 2), pattern(700, 3)};
    // The XBLOCK before its leaves, so that it is whole.
    std::vector<F::Id> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(s.image.newDataBid());
    const F::Id top = s.image.newInternalBid();
    s.image.addXBlock(top, ids, 3700);
    for (int i = 0; i < 3; ++i)
        s.image.addBlock(ids[size_t(i)], parts[i]);
    QVERIFY(s.open());
    QVERIFY(s.block(top)->offset < s.block(ids[0])->offset);
    QVERIFY(QFile::resize(s.path(), qint64(s.block(ids[size_t(cutInLeaf)])->offset) + 50));
    QByteArray out;
    ReadBudget budget(qint64(1) << 30);
    s.reader.SetReadBudget(&budget);
    QCOMPARE(readWhole(s, top, out), kept);
    s.reader.SetReadBudget(nullptr);
    QVERIFY(budget.cut());
    QCOMPARE(out, parts[0].left(kept) + parts[1].left(qMax(0, kept - 1000)));
    QCOMPARE(out.isNull(), kept == 0);
}


namespace {
enum class Rows { SplitRows, RowSizeZero, MissingChild, PlainBlock, XXBlock, RepeatedChild };
}
Q_DECLARE_METATYPE(Rows)

void TestBlockReader::subnodeRows_data()
{
    QTest::addColumn<Rows>("shape");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("cut");   // the item being read is marked cut
    // Children of 8160 and 45 bytes with 20-byte rows: 408 + 2 whole rows.
    QTest::newRow("rows over two blocks") << Rows::SplitRows << 8200 << false;
    QTest::newRow("XBLOCK with row size 0") << Rows::RowSizeZero << 0 << false;
    QTest::newRow("missing child skipped") << Rows::MissingChild << 8160 + 40 << true;
    QTest::newRow("plain block") << Rows::PlainBlock << 45 << false;
    QTest::newRow("XXBLOCK") << Rows::XXBlock << 8200 + 40 << false;
    QTest::newRow("child named twice") << Rows::RepeatedChild << 8200 << true;
}

template <class F>
static void checkSubnodeRows(Rows shape, int expected, bool cut)
{
    using Id = typename F::Id;
    TestStore<F> s;
    const QByteArray a = pattern(8160, 1);
    const QByteArray b = pattern(45, 2);
    const Id ia = s.image.newDataBid();
    const Id ib = s.image.newDataBid();
    s.image.addBlock(ia, a);
    s.image.addBlock(ib, b);
    Id top = s.image.newInternalBid();
    qint32 rowSize = 20;
    QByteArray want = a + b.left(40);
    switch (shape) {
    case Rows::SplitRows:
        s.image.addXBlock(top, {ia, ib}, 8205);
        break;
    case Rows::RowSizeZero:
        s.image.addXBlock(top, {ia, ib}, 8205);
        rowSize = 0;
        break;
    case Rows::MissingChild:
        s.image.addXBlock(top, {ia, ia + 0x4000, ib}, 8205 + 8160);
        break;
    case Rows::PlainBlock:
        top = ib;
        want = b;
        break;
    case Rows::XXBlock: {
        const QByteArray c = pattern(45, 3);
        const Id ic = s.image.newDataBid();
        s.image.addBlock(ic, c);
        const Id x1 = s.image.newInternalBid();
        const Id x2 = s.image.newInternalBid();
        s.image.addXBlock(x1, {ia, ib}, 8205);
        s.image.addXBlock(x2, {ic}, 45);
        s.image.addXXBlock(top, {x1, x2}, 8250);
        want += c.left(40);
        break;
    }
    case Rows::RepeatedChild:
        s.image.addXBlock(top, {ia, ib, ia, ib}, 16410);
        break;
    }
    QVERIFY(s.open());
    // A fresh buffer and one of its own that holds more bytes already.
    QByteArray fresh;
    QByteArray used(30000, 'x');
    for (QByteArray *out : {&fresh, &used}) {
        ReadBudget budget(qint64(1) << 30);
        s.reader.SetReadBudget(&budget);
        QCOMPARE(s.reader.ReadSubnodeData(s.scan, s.block(top), *out, rowSize), expected);
        s.reader.SetReadBudget(nullptr);
        QCOMPARE(budget.cut(), cut);
        if (expected) {
            QCOMPARE(*out, want);
            QVERIFY(ZeroTerminated(*out));
        } else {
            QVERIFY(out->isNull());
        }
    }
}

void TestBlockReader::subnodeRows()
{
    QFETCH(Rows, shape);
    QFETCH(int, expected);
    QFETCH(bool, cut);
    checkSubnodeRows<Format2002>(shape, expected, cut);
    checkSubnodeRows<Format2003>(shape, expected, cut);
}

namespace {
// Which block's data fails the CRC its trailer records, and what other
// copy of it the file holds.
enum class Crc { Block, BlockCopy, BlockCopyOtherSize, BlockCopyNoCrc, Leaf, LeafCopy, Tree, TreeRows, NoneSet, AllWrong };
}
Q_DECLARE_METATYPE(Crc)

void TestBlockReader::damagedBlocks_data()
{
    QTest::addColumn<Crc>("damage");
    QTest::addColumn<bool>("fromCopy");  // the bytes come from the intact copy
    QTest::addColumn<bool>("cut");
    // With no intact copy, what was read is still handed out, and the item
    // is cut.
    QTest::newRow("data block") << Crc::Block << false << true;
    QTest::newRow("data block, intact copy") << Crc::BlockCopy << true << false;
    QTest::newRow("data block, copy of another size") << Crc::BlockCopyOtherSize << false << true;
    // A copy whose trailer records no CRC proves nothing: other bytes that
    // happen to read as one, as a look-alike trailer makes them.
    QTest::newRow("data block, copy without a CRC") << Crc::BlockCopyNoCrc << false << true;
    QTest::newRow("data tree leaf") << Crc::Leaf << false << true;
    QTest::newRow("data tree leaf, intact copy") << Crc::LeafCopy << true << false;
    QTest::newRow("data tree block") << Crc::Tree << false << true;
    QTest::newRow("data tree block, read as rows") << Crc::TreeRows << false << true;
    // A store whose writer set no CRCs leaves 0 in every trailer: nothing
    // fails. A store whose every CRC is wrong is damaged throughout.
    QTest::newRow("no CRC set") << Crc::NoneSet << false << false;
    QTest::newRow("every CRC wrong") << Crc::AllWrong << false << true;
}

template <class F>
static void checkDamagedBlock(Crc damage, bool fromCopy, bool cut)
{
    using Id = typename F::Id;
    using Options = typename PstImageBuilder<F>::BlockOptions;
    TestStore<F> s;
    auto &img = s.image;
    const bool noneSet = damage == Crc::NoneSet;
    const bool allWrong = damage == Crc::AllWrong;
    Options written;
    if (noneSet)
        written.crc = 0;
    written.badCrc = allWrong;
    // Intact blocks beside the damaged one, as every store has.
    for (int i = 0; i < 4; ++i)
        img.addBlock(img.newDataBid(), pattern(100, 10 + i), written);
    const QByteArray a = pattern(1000, 1);
    const QByteArray b = pattern(60, 2);
    const Id ia = img.newDataBid();
    const Id ib = img.newDataBid();
    // The damaged copy lies first, where a lookup finds it: one byte of its
    // data changed after its trailer was written.
    const bool treeDamaged = damage == Crc::Tree || damage == Crc::TreeRows;
    const bool leafDamaged = !treeDamaged && !noneSet && !allWrong;
    QByteArray damaged = a;
    damaged[500] = char(damaged[500] ^ 0x10);
    const quint64 at = img.addBlock(ia, a, written);
    if (leafDamaged)
        img.writeAt(at + 500, damaged.mid(500, 1));
    if (damage == Crc::BlockCopy || damage == Crc::LeafCopy)
        img.addBlock(ia, a);
    if (damage == Crc::BlockCopyOtherSize)
        img.addBlock(ia, a.left(999));
    if (damage == Crc::BlockCopyNoCrc) {
        Options none;
        none.crc = 0;
        img.addBlock(ia, pattern(1000, 7), none);
    }
    img.addBlock(ib, b, written);
    const Id top = img.newInternalBid();
    Options treeOptions = written;
    treeOptions.badCrc = treeDamaged || allWrong;
    img.addBlock(top, PstImageBuilder<F>::dataTreeBlock(1, {ia, ib}, 1060), treeOptions);
    QVERIFY(s.open());

    const bool tree = damage != Crc::Block && damage != Crc::BlockCopy && damage != Crc::BlockCopyOtherSize
        && damage != Crc::BlockCopyNoCrc;
    QByteArray out;
    ReadBudget budget(qint64(1) << 30);
    s.reader.SetReadBudget(&budget);
    if (damage == Crc::TreeRows)
        QCOMPARE(s.reader.ReadSubnodeData(s.scan, s.block(top), out, 20), 1060);
    else
        readWhole(s, tree ? top : ia, out);
    s.reader.SetReadBudget(nullptr);
    QCOMPARE(budget.cut(), cut);
    const QByteArray first = leafDamaged && !fromCopy ? damaged : a;
    QCOMPARE(out, tree ? first + b : first);
}

void TestBlockReader::damagedBlocks()
{
    QFETCH(Crc, damage);
    QFETCH(bool, fromCopy);
    QFETCH(bool, cut);
    checkDamagedBlock<Format2002>(damage, fromCopy, cut);
    checkDamagedBlock<Format2003>(damage, fromCopy, cut);
}

QTEST_GUILESS_MAIN(TestBlockReader)
#include "tst_blockreader.moc"
