/*
 * Tests how a node's heap is loaded and how HNIDs and page-map entries inside it are resolved, for
 * both Format2002 and Format2003 stores. Data-driven cases build heaps with HeapBuilder, write
 * them through TestStore, load them with LoadHeap and resolve HNIDs with ResolveHnid, then compare
 * the bytes left in a ByteRange. Page-map lookups are checked directly on a hand-built 26-byte
 * block through GetHeapAllocBounds and PstUtil::HeapAllocBounds. Another case builds data trees
 * with missing, repeated or absent children and checks how many heap blocks remain, whether the
 * read budget reports a cut, and which HNIDs still resolve.
 */
#include "store/PstUtil.h"
#include "tests/support/TestStore.h"

#include <QTest>

// Heap-on-node: loading a node's heap, page map lookups and HNIDs.
class TestNodeHeap : public QObject {
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void pageMapBounds_data();
    void pageMapBounds();
    void allocationAtBlockEnd();
    void heapBlocksOfDataTree();
    void singleBlockBounds_data();
    void singleBlockBounds();
};

void TestNodeHeap::resolve_data()
{
    QTest::addColumn<quint32>("hnid");
    QTest::addColumn<QByteArray>("expected");   // null: nothing resolved
    QTest::newRow("block 0, allocation 1") << 0x20u << QByteArray("alpha");
    QTest::newRow("empty allocation") << 0x40u << QByteArray("");
    QTest::newRow("block 1, allocation 2") << 0x10040u << QByteArray("beta-two");
    // Block index 2 names a third heap block, but the heap built in checkResolve has only blocks 0
    // and 1.
    QTest::newRow("block 2 of two") << 0x20020u << QByteArray();
    QTest::newRow("allocation beyond cAlloc") << 0x80u << QByteArray();
    QTest::newRow("index 0") << 0x10000u << QByteArray();
    // 0x30 is allocation index 1 with a nonzero value in the low type bits, so it is not read as a
    // heap allocation and must not resolve.
    QTest::newRow("type bits set") << 0x30u << QByteArray();
    QTest::newRow("HNID 0") << 0u << QByteArray();
    // 0x3F matches the subnode that checkResolve adds under that id, so it resolves to that
    // subnode's data instead of to a heap allocation.
    QTest::newRow("subnode") << 0x3Fu << QByteArray("subnode bytes");
    QTest::newRow("subnode not in the list") << 0x5Fu << QByteArray();
}

// Builds a two-block heap (alpha, empty, gamma in block 0; beta-one, beta-two in block 1) plus one
// subnode, writes it in format F, reloads it and resolves a single HNID against it.
template <class F>
static void checkResolve(quint32 hnid, const QByteArray &expected)
{
    HeapBuilder heap(0xBC);
    heap.allocate("alpha");
    heap.allocate("");
    heap.allocate("gamma");
    heap.startBlock();
    heap.allocate("beta-one");
    heap.allocate("beta-two");
    NodeContent node;
    node.heapBlocks = heap.blocks();
    NodeContent sub;
    sub.data = "subnode bytes";
    node.subnodes.push_back({0x3F, sub});

    TestStore<F> s;
    const auto blocks = s.write(node);
    QVERIFY(s.open());
    NodeHeap loaded;
    QVERIFY(s.reader.LoadHeap(s.scan, s.block(blocks.data), loaded));
    QCOMPARE(int(loaded.blocks.size()), 2);
    ByteRange range;
    // Seeding the range with stale bytes makes the isSet check below prove that a failed lookup
    // clears the range rather than leaving old data behind.
    range.hold("stale");
    const bool set = s.reader.ResolveHnid(s.scan, s.subnodes(blocks), loaded, hnid, range, 0);
    // A null expected value in the table means the lookup must fail, while an empty but non-null
    // value means it must succeed with zero bytes.
    QCOMPARE(set, !expected.isNull());
    QCOMPARE(range.isSet(), set);
    if (set)
        QCOMPARE(range.copy(), expected);
}

void TestNodeHeap::resolve()
{
    QFETCH(quint32, hnid);
    QFETCH(QByteArray, expected);
    checkResolve<Format2002>(hnid, expected);
    checkResolve<Format2003>(hnid, expected);
}

namespace {
// A heap block of 26 bytes: allocations at 12-14 and 14-16, the page map at
// 16 (cAlloc 2, cFree 0, offsets 12, 14, 16).
QByteArray smallBlock()
{
    // Bytes 0-15 are filler. The page map follows at 16 as five 16-bit fields ending at byte 26,
    // and allocation 2 ends exactly at the page map.
    QByteArray b(16, 'x');
    b += LtpBytes::u16(2) + LtpBytes::u16(0) + LtpBytes::u16(12) + LtpBytes::u16(14) + LtpBytes::u16(16);
    return b;
}
} // namespace

void TestNodeHeap::pageMapBounds_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<quint32>("pageMap");
    QTest::addColumn<quint32>("hid");
    QTest::addColumn<int>("start");   // -1: not found
    QTest::addColumn<int>("end");
    const QByteArray b = smallBlock();
    QByteArray reversed = b;
    // Byte 24 holds allocation 2's end offset; setting it to 11 puts the end before the start of
    // 14.
    reversed.replace(24, 2, LtpBytes::u16(11));
    QByteArray oneAllocation = b;
    // Byte 16 is cAlloc, so setting it to 1 makes HID 0x40 fall past the last allocation.
    oneAllocation.replace(16, 2, LtpBytes::u16(1));
    QTest::newRow("allocation 1") << b << 16u << 0x20u << 12 << 14;
    QTest::newRow("allocation 2") << b << 16u << 0x40u << 14 << 16;
    QTest::newRow("beyond cAlloc") << oneAllocation << 16u << 0x40u << -1 << 0;
    QTest::newRow("page map at 0") << b << 0u << 0x20u << -1 << 0;
    QTest::newRow("type bits") << b << 16u << 0x21u << -1 << 0;
    // Dropping the last two bytes removes allocation 2's end offset, which sits at 24-25.
    QTest::newRow("page map cut off") << b.left(24) << 16u << 0x40u << -1 << 0;
    QTest::newRow("page map past the block") << b << 40000u << 0x20u << -1 << 0;
    QTest::newRow("end before start") << reversed << 16u << 0x40u << -1 << 0;
}

void TestNodeHeap::pageMapBounds()
{
    QFETCH(QByteArray, block);
    QFETCH(quint32, pageMap);
    QFETCH(quint32, hid);
    QFETCH(int, start);
    QFETCH(int, end);
    quint16 s = 0;
    quint16 e = 0;
    // The page map offset is passed separately from the block, so each case can point it at 0 or
    // far past the block's end.
    const bool found = PstStoreReader2003::GetHeapAllocBounds(reinterpret_cast<const uchar *>(block.constData()),
                                                              quint32(block.size()), pageMap, quint16(hid), s, e);
    QCOMPARE(found, start >= 0);
    if (found) {
        QCOMPARE(int(s), start);
        QCOMPARE(int(e), end);
    }
}

void TestNodeHeap::allocationAtBlockEnd()
{
    // An allocation may not run to the block's last byte (the page map follows it).
    QByteArray b = smallBlock();
    // Allocation 2's end now equals the block size of 26, so it overlaps the page map that starts
    // at 16.
    b.replace(24, 2, LtpBytes::u16(quint16(b.size())));
    NodeHeap heap;
    heap.blocks.push_back({b, 16});
    PstScanData2003 scan;
    PstStoreReader2003 reader;
    ByteRange range;
    QVERIFY(reader.ResolveHnid(scan, {}, heap, 0x20, range, 0));
    // The lookup fails even though the range was just set by the previous call, and the check
    // below shows that a failure unsets it.
    QVERIFY(!reader.ResolveHnid(scan, {}, heap, 0x40, range, 0));
    QVERIFY(!range.isSet());
}

// Each heap block is written as its own data block and then gathered by X-blocks, so the heap is
// loaded through a data tree.
template <class F>
static void checkDataTreeHeap()
{
    using Id = typename F::Id;
    TestStore<F> s;
    HeapBuilder heap(0x7C);
    heap.allocate("zero");
    heap.startBlock();
    heap.allocate("one");
    const auto blocks = heap.blocks();
    const Id b0 = s.writeData(blocks[0]);
    const Id b1 = s.writeData(blocks[1]);
    const quint32 size0 = quint32(blocks[0].size());
    const quint32 size1 = quint32(blocks[1].size());
    const Id whole = s.image.newInternalBid();
    s.image.addXBlock(whole, {b0, b1}, size0 + size1);
    const Id tree = s.image.newInternalBid();
    // b0 + 0x4000 is never written, so the middle child of this tree cannot be read.
    s.image.addXBlock(tree, {b0, b0 + 0x4000, b1}, 2 * size0 + size1);
    // A block named again ends the heap there.
    const Id repeated = s.image.newInternalBid();
    // After b0 and b1, the repeat of b0 stops the list, so only two heap blocks are loaded.
    s.image.addXBlock(repeated, {b0, b1, b0, b1}, 0);
    const Id empty = s.image.newInternalBid();
    s.image.addBlock(empty, QByteArray("\x01\x01\x00\x00", 4) + QByteArray(12, '\0'));
    s.image.addBlock(empty + 0x4000, QByteArray(15, '\0'));   // too small for a heap
    QVERIFY(s.open());

    // A heap block missing loses the values in it: the item being read is cut.
    NodeHeap loaded;
    ReadBudget wholeBudget(1 << 20);
    s.reader.SetReadBudget(&wholeBudget);
    QVERIFY(s.reader.LoadHeap(s.scan, s.block(whole), loaded));
    QVERIFY(!wholeBudget.cut());
    ReadBudget budget(1 << 20);
    s.reader.SetReadBudget(&budget);
    QVERIFY(s.reader.LoadHeap(s.scan, s.block(tree), loaded));
    s.reader.SetReadBudget(nullptr);
    // The unreadable middle child marks the budget as cut, but LoadHeap still succeeds and keeps a
    // slot with null data, so later block indexes stay aligned.
    QVERIFY(budget.cut());
    QCOMPARE(int(loaded.blocks.size()), 3);
    QVERIFY(loaded.blocks[1].data.isNull());
    quint8 signature = 0;
    quint32 root = 0;
    QVERIFY(loaded.header(signature, root));
    QCOMPARE(signature, quint8(0x7C));
    ByteRange range;
    // Block index 2 is b1, which holds "one" as its first allocation. Index 1 points into the
    // missing block and fails.
    QVERIFY(s.reader.ResolveHnid(s.scan, {}, loaded, 0x20020, range, 0));
    QCOMPARE(range.copy(), QByteArray("one"));
    QVERIFY(!s.reader.ResolveHnid(s.scan, {}, loaded, 0x10020, range, 0));

    QVERIFY(s.reader.LoadHeap(s.scan, s.block(repeated), loaded));
    QCOMPARE(int(loaded.blocks.size()), 2);
    // With the repeat dropped, b1 is block index 1 here.
    QVERIFY(s.reader.ResolveHnid(s.scan, {}, loaded, 0x10020, range, 0));
    QCOMPARE(range.copy(), QByteArray("one"));

    // A data tree without children is a heap without blocks and without header.
    QVERIFY(s.reader.LoadHeap(s.scan, s.block(empty), loaded));
    QVERIFY(loaded.blocks.empty());
    QVERIFY(!loaded.header(signature, root));
    // This tree's 15 bytes are too short to read, so LoadHeap reports failure, as it does for a
    // null block.
    QVERIFY(!s.reader.LoadHeap(s.scan, s.block(empty + 0x4000), loaded));
    QVERIFY(!s.reader.LoadHeap(s.scan, nullptr, loaded));
}

void TestNodeHeap::heapBlocksOfDataTree()
{
    checkDataTreeHeap<Format2002>();
    checkDataTreeHeap<Format2003>();
}

void TestNodeHeap::singleBlockBounds_data()
{
    QTest::addColumn<quint32>("hid");
    QTest::addColumn<quint32>("size");
    QTest::addColumn<int>("result");
    // The end offset is read at ibHnpm + HID / 16 + 4, and both of its bytes
    // must lie in the block.
    QTest::newRow("allocation 1") << 0x20u << 26u << 0;
    QTest::newRow("allocation 2") << 0x40u << 26u << 0;
    // With size 25, byte 25 (the second byte of the end offset at 24) lies outside the block.
    QTest::newRow("end offset's second byte outside") << 0x40u << 25u << -1;
    QTest::newRow("HID 0") << 0u << 26u << -1;
    // HeapAllocBounds handles only block index 0, so any HID with upper bits set is rejected.
    QTest::newRow("block index 1") << 0x10020u << 26u << -1;
}

void TestNodeHeap::singleBlockBounds()
{
    QFETCH(quint32, hid);
    QFETCH(quint32, size);
    QFETCH(int, result);
    const QByteArray b = smallBlock();
    quint16 start = 0;
    quint16 end = 0;
    QCOMPARE(PstUtil::HeapAllocBounds(reinterpret_cast<const uchar *>(b.constData()), 16, hid, &start, &end, size),
             result);
    if (result == 0)
        QCOMPARE(int(end) - int(start), 2);
    // A null block is rejected even for a HID that resolves with the real block.
    QCOMPARE(PstUtil::HeapAllocBounds(nullptr, 16, 0x20, &start, &end, 26), -1);
}

QTEST_GUILESS_MAIN(TestNodeHeap)
#include "tst_nodeheap.moc"
