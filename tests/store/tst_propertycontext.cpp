/*
 * Checks that property contexts built with PcBuilder and written into a TestStore come back intact
 * when read through the store's rows helper and through ReadPropertyRowsSingleBlock. Each slot
 * runs one templated check twice, once for Format2002 and once for Format2003. Every check builds
 * a NodeContent, writes it, opens the store, reads rows and inspects single values with FindValue.
 * The cases cover which value types are kept or dropped, heap and subnode references that do not
 * resolve, and values held in subnodes or data trees. They also cover multi-level BTHs, encoded
 * stores, damaged heaps that must leave the caller's rows as they were, and attachment objects
 * read from a single block.
 */
#include "tests/support/TestStore.h"

#include <QTest>

// Property contexts read by ReadPropertyRows and ReadPropertyRowsSingleBlock.
class TestPropertyContext : public QObject {
    Q_OBJECT

private slots:
    void valueTypes();
    void unresolvedValues();
    void largeValuesInSubnodes();
    void indexLevelsAndHeapBlocks();
    void encodedStores_data();
    void encodedStores();
    void failureKeepsRows_data();
    void failureKeepsRows();
    void singleBlock();
    void singleBlockObjects_data();
    void singleBlockObjects();
};

namespace {

// Writes content, then opens the store, so the content is in place before it is read. Reads into a
// fresh list and succeeds only when exactly one row comes back, which is copied into row.
template <class F>
bool readPc(TestStore<F> &s, const NodeContent &content, PropRow &row)
{
    const auto blocks = s.write(content);
    PropRows rows;
    if (!s.open() || !s.rows(blocks, rows) || rows.size() != 1)
        return false;
    row = rows.front();
    return true;
}

} // namespace

template <class F>
static void checkValueTypes()
{
    TestStore<F> s;
    PropRow row;
    QVERIFY(readPc(s, PcBuilder()
                          .addInt(0x0E07, PropType::Int32, 0x11223344)
                          .add(0x0037, PropType::Unicode, u"Subject")
                          .add(0x0E08, PropType::Float, QByteArray("\0\0\x80\x3f", 4))
                          .addInt(0x0017, PropType::Int16, 2)
                          .addInt(0x0E1B, PropType::Boolean, 1)
                          .add(0x0039, PropType::Time, LtpBytes::u64(0x01D0000011112222ull))
                          .add(0x0FFF, PropType::Binary, QByteArray("\x01\x02\x00\x03", 4))
                          .add(0x001A, PropType::String8, "IPM.Note")
                          .add(0x3701, PropType::Object, LtpBytes::u32(0x8025) + LtpBytes::u32(1234))
                          .add(0x8101, PropType::MultiInt32, LtpBytes::u32(2) + LtpBytes::u32(7) + LtpBytes::u32(9))
                          .build(),
                   row));
    // Ten properties were added and ten values come back, counting the Float whose type is not
    // kept.
    QCOMPARE(row.count(), 10);
    QCOMPARE(row.rowCount, 1);
    // Records come in BTH (id) order.
    QCOMPARE(row.values.front().id, 0x0017);

    const PropValue *v = FindValue(row, 0x0E07);
    // PropType::Int32 comes back as type 0x0003. The Int16 and Boolean values that follow come
    // back widened to four bytes each.
    QCOMPARE(v->type, 0x0003);
    QCOMPARE(v->data, LtpBytes::u32(0x11223344));
    QCOMPARE(FindValue(row, 0x0017)->data, LtpBytes::u32(2));
    QCOMPARE(FindValue(row, 0x0E1B)->data, LtpBytes::u32(1));
    v = FindValue(row, 0x0037);
    // PropType::Unicode comes back as type 0x001F.
    QCOMPARE(v->type, 0x001F);
    QCOMPARE(v->data, LtpBytes::utf16("Subject"));
    QVERIFY(ZeroTerminated(v->data));
    // A type that is not kept: its id with type 0 and no data.
    v = FindValue(row, 0x0E08);
    QCOMPARE(v->type, 0);
    QVERIFY(v->data.isNull());
    QCOMPARE(FindValue(row, 0x0039)->data, LtpBytes::u64(0x01D0000011112222ull));
    QCOMPARE(FindValue(row, 0x0FFF)->data, QByteArray("\x01\x02\x00\x03", 4));
    QCOMPARE(FindValue(row, 0x001A)->data, QByteArray("IPM.Note"));
    QCOMPARE(FindValue(row, 0x3701)->data, LtpBytes::u32(0x8025) + LtpBytes::u32(1234));
    // Every value that has data ends in a terminator, binary ones too, not only strings.
    for (const PropValue &value : row.values) {
        if (!value.data.isNull())
            QVERIFY(ZeroTerminated(value.data));
    }
    // With no map loaded, 0x8000 and above stays the store's id and is marked.
    QCOMPARE(FindValue(row, 0x8101)->unmappedNamed, true);
    // The unmapped named property keeps unmappedNamed set but is not resolved to a name.
    QVERIFY(!FindValue(row, 0x8101)->named);
    QVERIFY(!FindValue(row, 0x0037)->unmappedNamed);
}

void TestPropertyContext::valueTypes()
{
    checkValueTypes<Format2002>();
    checkValueTypes<Format2003>();
}

// Five properties go in, and each one has a different way of failing or succeeding to resolve its
// value.
template <class F>
static void checkUnresolved()
{
    TestStore<F> s;
    PropRow row;
    QVERIFY(readPc(s, PcBuilder()
                          .add(0x0037, PropType::Unicode, QByteArray(""))   // an empty allocation
                          .addRaw(0x0070, PropType::String8, 0x30020)       // a heap block that does not exist
                          .addRaw(0x1000, PropType::Unicode, 0x7FF)         // a subnode not in the list
                          .addRaw(0x1013, PropType::Binary, 0)              // HNID 0
                          .addInt(0x0E07, PropType::Int32, 5)
                          .build(),
                   row));
    // Unresolved HIDs drop their property; the slot goes to the next one.
    QCOMPARE(row.count(), 3);
    // The empty allocation stays with its type and null data. Of the two dropped properties, the
    // missing heap block and HNID 0 are gone. The rest keep id order, so 0x0E07 falls between
    // 0x0037 and 0x1000.
    QCOMPARE(row.values[0].id, 0x0037);
    QCOMPARE(row.values[0].type, 0x001F);
    QVERIFY(row.values[0].data.isNull());
    QCOMPARE(row.values[1].id, 0x0E07);
    // A subnode NID that is not in the list is not dropped like an HID. It keeps its type 0x001F
    // with null data.
    QCOMPARE(row.values[2].id, 0x1000);
    QCOMPARE(row.values[2].type, 0x001F);
    QVERIFY(row.values[2].data.isNull());
}

void TestPropertyContext::unresolvedValues()
{
    checkUnresolved<Format2002>();
    checkUnresolved<Format2003>();
}

template <class F>
static void checkLargeValues()
{
    // The numbers 0 to 2999, each followed by a space, give 10*2 + 90*3 + 900*4 + 2000*5 = 13890
    // bytes.
    QByteArray body;
    for (int i = 0; i < 3000; ++i)
        body += QByteArray::number(i) + ' ';
    TestStore<F> s;
    PropRow row;
    QVERIFY(readPc(s, PcBuilder()
                          .add(0x1000, PropType::String8, body)                    // a data tree
                          .addInSubnode(0x1009, PropType::Binary, QByteArray(40, 'r')) // a single block
                          .addInSubnode(0x3701, PropType::Binary, QByteArray(10000, 'z'), 777)
                          .build(),
                   row));
    // Checks that the text really spans more than one block, so it must come from a data tree.
    QVERIFY(body.size() > TestStore<F>::kMaxBlockData);
    QCOMPARE(FindValue(row, 0x1000)->data, body);
    // A String8 gathered from several blocks is still terminated.
    QVERIFY(ZeroTerminated(FindValue(row, 0x1000)->data));
    QCOMPARE(FindValue(row, 0x1009)->data, QByteArray(40, 'r'));
    QCOMPARE(FindValue(row, 0x3701)->data, QByteArray(10000, 'z'));
}

void TestPropertyContext::largeValuesInSubnodes()
{
    checkLargeValues<Format2002>();
    checkLargeValues<Format2003>();
}

template <class F>
static void checkIndexLevels()
{
    // Many properties, BTH nodes of 20 records (two index levels), values
    // over heap blocks of at most 1000 bytes.
    PcBuilder pc;
    // 500 records at 20 per BTH node give 25 leaf nodes. Those are more than one index node of 20
    // can hold, so a second index level is needed.
    pc.setRecordsPerNode(20).setMaxHeapBlockSize(1000);
    for (int i = 0; i < 500; ++i)
        pc.add(quint16(0x4000 + i), PropType::String8, "value " + QByteArray::number(i));
    const NodeContent content = pc.build();
    QVERIFY(content.heapBlocks.size() > 5);
    bool twoLevels = false;
    // Looks for a BTH header with key size 2, entry size 6 and two index levels, using the header
    // layout described in the failure check.
    for (const QByteArray &b : content.heapBlocks)
        twoLevels = twoLevels || b.contains(QByteArray("\xB5\x02\x06\x02", 4));
    QVERIFY(twoLevels);
    TestStore<F> s;
    PropRow row;
    QVERIFY(readPc(s, content, row));
    QCOMPARE(row.count(), 500);
    // Ids were added in increasing order, so the index order equals the insertion order i.
    for (int i = 0; i < 500; ++i) {
        QCOMPARE(row.values[size_t(i)].id, 0x4000 + i);
        QCOMPARE(row.values[size_t(i)].data, "value " + QByteArray::number(i));
    }
}

void TestPropertyContext::indexLevelsAndHeapBlocks()
{
    checkIndexLevels<Format2002>();
    checkIndexLevels<Format2003>();
}

void TestPropertyContext::encodedStores_data()
{
    // Crypt method values that are passed to setCryptMethod.
    QTest::addColumn<int>("method");
    QTest::newRow("permute") << 1;
    QTest::newRow("cyclic") << 2;
}

template <class F>
static void checkEncoded(int method)
{
    TestStore<F> s;
    s.image.setCryptMethod(quint8(method));
    PropRow row;
    // Blocks of at most 100 bytes spread the heap over several blocks, all of which are read back
    // through the store's encoding.
    QVERIFY(readPc(s, PcBuilder()
                          .add(0x0037, PropType::String8, "encoded subject")
                          .add(0x1000, PropType::String8, QByteArray(9000, 'b'))
                          .setMaxHeapBlockSize(100)
                          .build(),
                   row));
    QCOMPARE(FindValue(row, 0x0037)->data, QByteArray("encoded subject"));
    QCOMPARE(FindValue(row, 0x1000)->data, QByteArray(9000, 'b'));
}

void TestPropertyContext::encodedStores()
{
    QFETCH(int, method);
    checkEncoded<Format2002>(method);
    checkEncoded<Format2003>(method);
}

namespace {
// Each value except Good is one way of damaging the first heap block of an otherwise valid
// property context.
enum class Heap { Good, TooShort, NotHeap, OtherSignature, IndexedWrongKey, RootZero };
}
Q_DECLARE_METATYPE(Heap)

void TestPropertyContext::failureKeepsRows_data()
{
    QTest::addColumn<Heap>("heap");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("rows");
    // The row count starts from two prefilled rows. Success adds one row, making 3, and failure
    // leaves the two as they were.
    QTest::newRow("property context") << Heap::Good << true << 3;
    QTest::newRow("block under 16 bytes") << Heap::TooShort << false << 2;
    // A heap without its signature, or of another kind, is no property
    // context: what the caller asked for is not there.
    QTest::newRow("not a heap") << Heap::NotHeap << false << 2;
    QTest::newRow("signature 0xB5") << Heap::OtherSignature << false << 2;
    QTest::newRow("BTH with wrong key size") << Heap::IndexedWrongKey << false << 2;
    QTest::newRow("BTH root 0") << Heap::RootZero << false << 2;
}

template <class F>
static void checkFailureKeepsRows(Heap kind, bool ok, int expectedRows)
{
    TestStore<F> s;
    typename TestStore<F>::Blocks blocks;
    NodeContent pc = PcBuilder().add(0x0037, PropType::String8, "x").build();
    QByteArray &heap = pc.heapBlocks.front();
    switch (kind) {
    case Heap::Good:
        break;
    case Heap::TooShort:
        // 15 bytes, one short of the 16 that the row name gives as the minimum.
        pc.heapBlocks.front() = heap.left(15);
        break;
    case Heap::NotHeap:
        // Byte 2 no longer holds the heap's signature.
        heap[2] = 0x11;
        break;
    case Heap::OtherSignature:
        // Byte 3 becomes 0xB5, a heap of another kind rather than a property context.
        heap[3] = char(0xB5);
        break;
    case Heap::IndexedWrongKey:
    case Heap::RootZero: {
        // The BTH header is the last allocation: B5, cbKey, cbEnt, levels, hidRoot.
        const int at = heap.indexOf(QByteArray("\xB5\x02\x06\x00", 4));
        QVERIFY(at > 0);
        if (kind == Heap::IndexedWrongKey)
            heap[at + 1] = 4;
        else
            heap.replace(at + 4, 4, LtpBytes::u32(0));
        break;
    }
    }
    blocks = s.write(pc);
    QVERIFY(s.open());
    // The two prefilled rows, with 7 as a marker in the first, show whether the read touched what
    // the caller already held.
    PropRows rows(2);
    rows[0].rowCount = 7;
    QCOMPARE(s.rows(blocks, rows), ok);
    QCOMPARE(int(rows.size()), expectedRows);
    QCOMPARE(rows[size_t(expectedRows) - 2].rowCount, 7);
}

void TestPropertyContext::failureKeepsRows()
{
    QFETCH(Heap, heap);
    QFETCH(bool, ok);
    QFETCH(int, rows);
    checkFailureKeepsRows<Format2002>(heap, ok, rows);
    checkFailureKeepsRows<Format2003>(heap, ok, rows);
}

template <class F>
static void checkSingleBlock()
{
    TestStore<F> s;
    const auto blocks = s.write(PcBuilder()
                                    .addInt(0x3705, PropType::Int32, 1)
                                    .add(0x3707, PropType::Unicode, u"report.pdf")
                                    .add(0x3704, PropType::String8, QByteArray(""))
                                    .add(0x8001, PropType::MultiInt64, LtpBytes::u64(1))
                                    .addInSubnode(0x3701, PropType::Binary, QByteArray(9000, 'd'))
                                    .addRaw(0x3702, PropType::Binary, 0x7FF)
                                    .build());
    // A 30-byte heap block limit forces even this one small property over several heap blocks.
    const auto multi = s.write(PcBuilder().add(0x3707, PropType::String8, "x").setMaxHeapBlockSize(30).build());
    QVERIFY(s.open());
    const auto subnodes = s.subnodes(blocks);
    PropRows rows(1);
    // false is the attachedMessage flag. The list starts with one row, so the read appends and its
    // row is the last one.
    QVERIFY(s.reader.ReadPropertyRowsSingleBlock(s.scan, s.block(blocks.data), subnodes, false, rows));
    QCOMPARE(int(rows.size()), 2);
    const PropRow &row = rows.back();
    QCOMPARE(row.rowCount, 1);
    QCOMPARE(FindValue(row, 0x3705)->data, LtpBytes::u32(1));
    // The ANSI reader keeps no UTF-16 strings; neither reader keeps 64-bit multi-values.
    QCOMPARE(FindValue(row, 0x3707)->type, F::kUnicode ? 0x001F : 0);
    if (F::kUnicode)
        QCOMPARE(FindValue(row, 0x3707)->data, LtpBytes::utf16("report.pdf"));
    QCOMPARE(FindValue(row, 0x8001)->type, 0);
    // An empty allocation drops the property here.
    QVERIFY(!FindValue(row, 0x3704));
    QCOMPARE(FindValue(row, 0x3701)->data, QByteArray(9000, 'd'));
    // A Binary that names a subnode not in the list is kept with null data.
    QVERIFY(FindValue(row, 0x3702)->data.isNull());
    // Six properties were added and only 0x3704 is missing, so five remain, including 0x8001 with
    // type 0 and 0x3702 with null data.
    QCOMPARE(row.count(), 5);

    // A heap of several blocks is not a single-block heap, nor is nothing.
    PropRows none;
    // Both calls pass an empty subnode list. The first fails because the heap spans several
    // blocks, the second because there is no block at all.
    QVERIFY(!s.reader.ReadPropertyRowsSingleBlock(s.scan, s.block(multi.data), {}, false, none));
    QVERIFY(!s.reader.ReadPropertyRowsSingleBlock(s.scan, nullptr, {}, false, none));
    // A failed read leaves the caller's list empty.
    QVERIFY(none.empty());
}

void TestPropertyContext::singleBlock()
{
    checkSingleBlock<Format2002>();
    checkSingleBlock<Format2003>();
}

void TestPropertyContext::singleBlockObjects_data()
{
    QTest::addColumn<bool>("attachedMessage");
    QTest::addColumn<bool>("nidListed");
    QTest::addColumn<bool>("kept");
    // An Object value is kept only when the attached-message flag is set and its NID is in the
    // subnode list. Clearing either one drops its data.
    QTest::newRow("attached message") << true << true << true;
    QTest::newRow("flag clear") << false << true << false;
    QTest::newRow("nid not in the list") << true << false << false;
}

template <class F>
static void checkObjects(bool attachedMessage, bool nidListed, bool kept)
{
    TestStore<F> s;
    const quint32 messageNid = 0x2A1;
    NodeContent message;
    message.data = "message";
    PcBuilder pc;
    // The Object value is the target NID followed by a four-byte 7.
    pc.add(0x3701, PropType::Object, LtpBytes::u32(messageNid) + LtpBytes::u32(7));
    if (nidListed)
        pc.addSubnode(messageNid, message);
    const auto blocks = s.write(pc.build());
    QVERIFY(s.open());
    PropRows rows;
    QVERIFY(s.reader.ReadPropertyRowsSingleBlock(s.scan, s.block(blocks.data), s.subnodes(blocks), attachedMessage,
                                                 rows));
    const PropValue *v = FindValue(rows.front(), 0x3701);
    QCOMPARE(v->type, 0x000D);
    // When not kept, the value stays type 0x000D with an empty array. The next check shows that
    // this array is not null.
    QCOMPARE(v->data, kept ? LtpBytes::u32(messageNid) + LtpBytes::u32(7) : QByteArray(""));
    QVERIFY(!v->data.isNull());
}

void TestPropertyContext::singleBlockObjects()
{
    QFETCH(bool, attachedMessage);
    QFETCH(bool, nidListed);
    QFETCH(bool, kept);
    checkObjects<Format2002>(attachedMessage, nidListed, kept);
    checkObjects<Format2003>(attachedMessage, nidListed, kept);
}

QTEST_GUILESS_MAIN(TestPropertyContext)
#include "tst_propertycontext.moc"
