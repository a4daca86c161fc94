/*
 * Builds table contexts with TcBuilder, writes them through TestStore in both formats, and checks
 * the rows that come back. The s.rows path, built on ReadPropertyRows, returns rows last-first and
 * puts them ahead of any entries the caller's vector already holds. ReadPropertyRowsSingleBlock
 * returns rows first-first. The cases cover how cells are widened, an empty table, a row matrix or
 * cell moved into subnodes, row indexes with extra records or extra levels, and cells placed
 * outside the matrix. BthReader::leafRecords is tested directly on lost and repeated leaves, and a
 * heap spread over XBLOCK and XXBLOCK trees is read under a ReadBudget.
 */
#include "store/BthReader.h"
#include "tests/support/TestStore.h"

#include <QTest>

#include <map>

// Table contexts read by ReadPropertyRows (last row first) and
// ReadPropertyRowsSingleBlock (first row first).
class TestTableContext : public QObject {
    Q_OBJECT

private slots:
    void rowsAndCells();
    void emptyTable();
    void largeTables_data();
    void largeTables();
    void cellOutsideMatrix();
    void bthLeavesLeftOut_data();
    void bthLeavesLeftOut();
    void treeHeap_data();
    void treeHeap();
};

namespace {

// Recipient-like rows: name, type, a flag, a time.
template <class F>
TcBuilder<F> recipients(int count)
{
    TcBuilder<F> tc;
    tc.addColumn(0x3001, PropType::Unicode)
        .addColumn(0x0C15, PropType::Int32)
        .addColumn(0x0E0F, PropType::Boolean)
        .addColumn(0x3007, PropType::Time);
    for (int i = 1; i <= count; ++i)
        tc.addRow({LtpBytes::utf16(QStringLiteral("name %1").arg(i)), LtpBytes::u32(quint32(i)),
                   QByteArray(1, char(i % 2)), LtpBytes::u64(0x0102030405060700ull + quint64(i))});
    return tc;
}

QByteArray nameOf(int i) { return LtpBytes::utf16(QStringLiteral("name %1").arg(i)); }

} // namespace

template <class F>
static void checkRowsAndCells()
{
    TestStore<F> s;
    const auto table = s.write(recipients<F>(3).build());
    QVERIFY(s.open());
    const auto subnodes = s.subnodes(table);

    PropRows rows(2);
    // Two entries set to rowCount 99 are already present before the read.
    rows[0].rowCount = rows[1].rowCount = 99;
    QVERIFY(s.rows(table, rows, ContextKind::Table));
    // The three rows read are placed ahead of the two existing entries, which keep rowCount 99, so
    // the vector grows to 5 instead of being cleared.
    QCOMPARE(int(rows.size()), 5);
    for (int r = 0; r < 3; ++r) {
        const PropRow &row = rows[size_t(r)];
        QCOMPARE(row.rowCount, 3);
        QCOMPARE(row.count(), 4);
        // r = 0 holds row 3 ("name 3"), because this path returns the last row first.
        QCOMPARE(FindValue(row, 0x3001)->data, nameOf(3 - r));
        QCOMPARE(FindValue(row, 0x0C15)->data, LtpBytes::u32(quint32(3 - r)));
    }
    QCOMPARE(rows[3].rowCount, 99);
    QCOMPARE(rows[4].rowCount, 99);

    // A one-byte cell is zero-extended to a 4-byte value; an 8-byte cell is kept whole.
    const PropValue *flag = FindValue(rows[0], 0x0E0F);
    QCOMPARE(flag->type, 0x000B);
    QCOMPARE(flag->data, LtpBytes::u32(1));
    QCOMPARE(flag->data.constData()[4], '\0');
    QCOMPARE(FindValue(rows[1], 0x0E0F)->data, LtpBytes::u32(0));
    const PropValue *time = FindValue(rows[0], 0x3007);
    QCOMPARE(time->type, 0x0040);
    // rows[0] is row 3, so its time ends in 03.
    QCOMPARE(time->data, LtpBytes::u64(0x0102030405060703ull));
    QCOMPARE(time->data.constData()[8], '\0');

    PropRows single;
    QVERIFY(s.reader.ReadPropertyRowsSingleBlock(s.scan, s.block(table.data), subnodes, false, single));
    QCOMPARE(int(single.size()), 3);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(single[size_t(r)].rowCount, 3);
        // This path returns rows in stored order, so r = 0 is row 1 with flag 1 % 2 = 1.
        QCOMPARE(FindValue(single[size_t(r)], 0x0C15)->data, LtpBytes::u32(quint32(r + 1)));
        QCOMPARE(FindValue(single[size_t(r)], 0x0E0F)->data, LtpBytes::u32(quint32((r + 1) % 2)));
    }
    QCOMPARE(FindValue(single[0], 0x3007)->data, LtpBytes::u64(0x0102030405060701ull));
    // The name column's type reads as 0x001F when F::kUnicode is set and as 0 otherwise.
    QCOMPARE(FindValue(single[0], 0x3001)->type, F::kUnicode ? 0x001F : 0);
}

void TestTableContext::rowsAndCells()
{
    checkRowsAndCells<Format2002>();
    checkRowsAndCells<Format2003>();
}

template <class F>
static void checkEmpty()
{
    TestStore<F> s;
    const auto table = s.write(recipients<F>(0).build());
    QVERIFY(s.open());
    PropRows rows;
    QVERIFY(s.rows(table, rows, ContextKind::Table));
    QVERIFY(rows.empty());
    // For an empty table, the row path succeeds with no rows, while the single-block read returns
    // false and adds nothing.
    QVERIFY(!s.reader.ReadPropertyRowsSingleBlock(s.scan, s.block(table.data), {}, false, rows));
    QVERIFY(rows.empty());
}

void TestTableContext::emptyTable()
{
    checkEmpty<Format2002>();
    checkEmpty<Format2003>();
}

namespace {
enum class Large { MatrixInSubnode, RowsBeyondMatrix, IndexLevels, LargeCell };
}
Q_DECLARE_METATYPE(Large)

void TestTableContext::largeTables_data()
{
    QTest::addColumn<Large>("kind");
    QTest::addColumn<int>("rows");
    // The second column is the row count handed to checkLarge; each kind changes how the builder
    // lays out the table.
    QTest::newRow("row matrix over several blocks") << Large::MatrixInSubnode << 400;
    QTest::newRow("row index beyond the matrix") << Large::RowsBeyondMatrix << 6;
    QTest::newRow("row index with index levels") << Large::IndexLevels << 300;
    QTest::newRow("cell value in a subnode") << Large::LargeCell << 2;
}

template <class F>
static void checkLarge(Large kind, int count)
{
    TcBuilder<F> tc = recipients<F>(count);
    QByteArray bigName;
    switch (kind) {
    case Large::MatrixInSubnode:
        tc.setMatrixInSubnode(7);
        break;
    case Large::RowsBeyondMatrix:
        tc.setExtraRowIndexRecords(4);
        break;
    case Large::IndexLevels:
        tc.setRowIndexRecordsPerNode(16);
        break;
    case Large::LargeCell:
        // A 5000-byte name is added as one extra row, so count goes up by one to cover it.
        bigName = QByteArray(5000, 'n');
        tc.addRow({bigName, LtpBytes::u32(77), QByteArray(1, '\1'), LtpBytes::u64(1)});
        ++count;
        break;
    }
    TestStore<F> s;
    const auto table = s.write(tc.build());
    QVERIFY(s.open());
    PropRows rows;
    QVERIFY(s.rows(table, rows, ContextKind::Table));
    QCOMPARE(int(rows.size()), count);
    for (int r = 0; r < count; ++r) {
        // Rows come back last-first, so rows[count - 1 - r] is row r + 1. In the LargeCell case
        // the appended row is last and carries 77.
        const PropRow &row = rows[size_t(count - 1 - r)];
        QCOMPARE(row.rowCount, count);
        QCOMPARE(FindValue(row, 0x0C15)->data, LtpBytes::u32(kind == Large::LargeCell && r == count - 1 ? 77 : r + 1));
    }
    if (kind == Large::LargeCell)
        QCOMPARE(FindValue(rows.front(), 0x3001)->data, bigName);
    else
        QCOMPARE(FindValue(rows.back(), 0x3001)->data, nameOf(1));
}

void TestTableContext::largeTables()
{
    QFETCH(Large, kind);
    QFETCH(int, rows);
    checkLarge<Format2002>(kind, rows);
    checkLarge<Format2003>(kind, rows);
}

template <class F>
static void checkCellOutside()
{
    // One row; the Int32 column's cell and the time column's cell are moved
    // past the end of the row matrix.
    NodeContent table = recipients<F>(1).build();
    QByteArray &heap = table.heapBlocks.front();
    for (quint32 tag : {0x0C150003u, 0x30070040u}) {
        // Each tag is a column's property id in the high half and its type in the low half. The
        // two bytes after the tag are overwritten with 200, an offset past the end of the one row.
        const int at = heap.indexOf(LtpBytes::u32(tag));
        QVERIFY(at > 0);
        heap.replace(at + 4, 2, LtpBytes::u16(200));
    }
    TestStore<F> s;
    const auto blocks = s.write(table);
    QVERIFY(s.open());
    PropRows rows;
    QVERIFY(s.rows(blocks, rows, ContextKind::Table));
    // Outside cells read as 0: an inline value of 0, a stored value dropped.
    QCOMPARE(rows.front().count(), 3);
    QCOMPARE(FindValue(rows.front(), 0x0C15)->data, LtpBytes::u32(0));
    QVERIFY(!FindValue(rows.front(), 0x3007));
    PropRows single;
    QVERIFY(s.reader.ReadPropertyRowsSingleBlock(s.scan, s.block(blocks.data), {}, false, single));
    // The single-block read also drops the outside Int32, leaving 2 values.
    QCOMPARE(single.front().count(), 2);
    QVERIFY(!FindValue(single.front(), 0x0C15));
}

void TestTableContext::cellOutsideMatrix()
{
    checkCellOutside<Format2002>();
    checkCellOutside<Format2003>();
}

// A BTH of one index level over three leaves of 4-byte keys and 4-byte
// data: a leaf that does not resolve, or an index record naming one met
// before, leaves records out, and the walk says it did.
void TestTableContext::bthLeavesLeftOut_data()
{
    // 0x60 is a real leaf, 0x80 is not in the heap, and 0x40 repeats the first leaf.
    QTest::addColumn<quint32>("secondLeaf");   // the HID the second index record names
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("whole");
    QTest::newRow("every leaf") << quint32(0x60) << 6 << true;
    QTest::newRow("a leaf lost") << quint32(0x80) << 4 << false;
    QTest::newRow("a leaf named twice") << quint32(0x40) << 4 << false;
}

void TestTableContext::bthLeavesLeftOut()
{
    QFETCH(quint32, secondLeaf);
    QFETCH(int, records);
    QFETCH(bool, whole);
    QByteArray index;
    for (const quint32 hid : {quint32(0x40), secondLeaf, quint32(0xA0)})
        index += LtpBytes::u32(hid) + LtpBytes::u32(hid);
    const std::map<quint32, QByteArray> heap{
        {0x20, index}, {0x40, QByteArray(16, 'a')}, {0x60, QByteArray(16, 'b')}, {0xA0, QByteArray(16, 'c')}};
    const auto resolve = [&](quint32 hid, ByteRange &range) {
        const auto it = heap.find(hid);
        if (it == heap.end())
            return false;
        range.set(reinterpret_cast<const uchar *>(it->second.constData()),
                  reinterpret_cast<const uchar *>(it->second.constData()) + it->second.size());
        return true;
    };
    // Type 0xB5, 4-byte keys, 4-byte data, one index level, root at HID 0x20.
    BthReader::Header header{0xB5, 4, 4, 1, 0x20};
    QByteArray out;
    // wholeRead starts as the opposite of the expected value, so the comparison proves leafRecords
    // set it.
    bool wholeRead = !whole;
    QVERIFY(BthReader::leafRecords(header, resolve, out, &wholeRead));
    QCOMPARE(int(out.size() / 8), records);
    QCOMPARE(wholeRead, whole);
    // A root that does not resolve reads nothing.
    header.root = 0x200;
    QVERIFY(!BthReader::leafRecords(header, resolve, out, &wholeRead));
}

// A contents table whose heap spreads over a data tree of one level, or of
// two (a folder of tens of thousands of mails): its row index reads whole,
// and its rows too.
void TestTableContext::treeHeap_data()
{
    QTest::addColumn<int>("levels");
    QTest::newRow("one level") << 1;
    QTest::newRow("two levels") << 2;
}

template <class F>
static void checkTreeHeap(int levels)
{
    using Id = typename F::Id;
    TcBuilder<F> tc;
    tc.addColumn(0x67F2, PropType::Int32).addColumn(0x0037, PropType::Unicode);
    std::vector<quint32> ids;
    for (int i = 0; i < 80; ++i) {
        // Each row gets a distinct id, kept in ids so the read order can be compared exactly.
        ids.push_back(quint32((0x10000 + i) << 5) | 0x04);
        tc.addRow({LtpBytes::u32(ids.back()), LtpBytes::utf16(QString(150, QChar(u'a' + i % 26)))});
    }
    const NodeContent table = tc.setRowIds(ids).setRowIndexRecordsPerNode(8).build();
    // 80 rows of 150 UTF-16 characters need several heap blocks, so the split into XBLOCKs below
    // has something to split.
    QVERIFY(table.heapBlocks.size() >= 3);

    TestStore<F> s;
    // Heap blocks in two XBLOCKs, or in one.
    const size_t count = size_t(levels);
    std::vector<std::vector<Id>> branches(count);
    std::vector<quint32> sizes(count);
    for (size_t i = 0; i < table.heapBlocks.size(); ++i) {
        // Blocks are split in order. With levels 2 and 4 blocks, blocks 0 and 1 go to branch 0 and
        // blocks 2 and 3 to branch 1; with levels 1, all go to branch 0.
        const size_t branch = i * count / table.heapBlocks.size();
        branches[branch].push_back(s.writeData(table.heapBlocks[i]));
        sizes[branch] += quint32(table.heapBlocks[i].size());
    }
    std::vector<Id> xblocks;
    for (size_t b = 0; b < branches.size(); ++b) {
        xblocks.push_back(s.image.newInternalBid());
        s.image.addXBlock(xblocks.back(), branches[b], sizes[b]);
    }
    Id root = xblocks.front();
    if (levels == 2) {
        root = s.image.newInternalBid();
        // The XXBLOCK's total size is the sum of both branches.
        s.image.addXXBlock(root, xblocks, sizes[0] + sizes[1]);
    }
    QVERIFY(s.open());

    std::vector<quint32> read;
    bool whole = false;
    QVERIFY(s.reader.ReadTableRowIds(s.scan, s.block(root), read, whole));
    QVERIFY(whole);
    QVERIFY(read == ids);
    // 1 << 24 is 16777216; cut() staying false below means reading all 80 rows stayed within that
    // budget.
    ReadBudget budget(1 << 24);
    s.reader.SetReadBudget(&budget);
    PropRows rows;
    QVERIFY(s.reader.ReadPropertyRows(s.scan, s.block(root), {}, ContextKind::Table, rows));
    // The reader is detached from the local budget before the budget is checked and goes out of
    // scope.
    s.reader.SetReadBudget(nullptr);
    QVERIFY(!budget.cut());
    QCOMPARE(int(rows.size()), 80);
    // front is the last row, whose id is ids.back().
    QCOMPARE(FindValue(rows.front(), 0x67F2)->data, LtpBytes::u32(ids.back()));
}

void TestTableContext::treeHeap()
{
    QFETCH(int, levels);
    checkTreeHeap<Format2002>(levels);
    checkTreeHeap<Format2003>(levels);
}

QTEST_GUILESS_MAIN(TestTableContext)
#include "tst_tablecontext.moc"
