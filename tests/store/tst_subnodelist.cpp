/*
 * Builds small store images through TestStore, reads their subnode trees with ReadSubnodeList, and
 * checks the flattened list by rendering it as "nid@depth" strings. Each check template runs once
 * for Format2002 and once for Format2003. The cases cover nested lists and nid lookup, damaged or
 * looping entries, a block filled to capacity, an entry count larger than the block, index blocks
 * that join lists, and the bound on nesting depth. A separate test checks VisitedSet's insert
 * result on both sides of its switch to a hash.
 */
#include "store/PstUtil.h"
#include "store/VisitedSet.h"
#include "tests/support/TestStore.h"

#include <QFile>
#include <QTest>

// Subnode trees flattened into one list, and lookups in it.
class TestSubnodeList : public QObject {
    Q_OBJECT

private slots:
    void nestedOrderAndLookup();
    void brokenEntries_data();
    void brokenEntries();
    void fullBlockAndCount();
    void indexBlockJoinsLists();
    void nestingIsBounded();
    void visitedSet();
};

namespace {

template <class F>
using Entry = typename PstImageBuilder<F>::SubnodeEntry;

// "nid@depth" for each entry.
template <class F>
QStringList describe(const SubnodeList<F> &list)
{
    QStringList out;
    // The nid is printed in hex, so nid 0xD shows as "d" in the expected lists.
    for (const SubnodeEntry<F> &e : list)
        out << QStringLiteral("%1@%2").arg(e.nid, 0, 16).arg(e.depth);
    return out;
}

template <class F>
typename F::Id dataBlock(TestStore<F> &s, char fill)
{
    const auto bid = s.image.newDataBid();
    s.image.addBlock(bid, QByteArray(20, fill));
    return bid;
}

} // namespace

template <class F>
static void checkNested()
{
    using Id = typename F::Id;
    TestStore<F> s;
    const Id a = dataBlock(s, 'a'), b = dataBlock(s, 'b'), c = dataBlock(s, 'c'), d = dataBlock(s, 'd');
    // A(B(C), D); B's own tree also has an entry of nid 0xD (as an attached
    // message's recipient table has the item's nid), which must not shadow D.
    const Id slC = s.image.newInternalBid();
    s.image.addSubnodeBlock(slC, {{0xC, c, 0}, {0xD, c, 0}});
    const Id slB = s.image.newInternalBid();
    s.image.addSubnodeBlock(slB, {{0xB, b, slC}});
    const Id top = s.image.newInternalBid();
    s.image.addSubnodeBlock(top, {{0xA, a, slB}, {0xD, d, 0}});
    QVERIFY(s.open());

    const SubnodeList<F> list = s.reader.ReadSubnodeList(s.scan, s.block(top));
    // Each entry is followed at once by its nested tree, one depth deeper. So B and its list (C
    // and the inner D at depth 2) come before the top-level D at depth 0.
    QCOMPARE(describe<F>(list), QStringList({"a@0", "b@1", "c@2", "d@2", "d@0"}));
    // The nested 0xD appears earlier in the list, but the lookup still returns the depth-0 entry's
    // block d rather than block c.
    QCOMPARE(PstUtil::FindSubnodeBlock(list, 0xD), s.block(d));
    QCOMPARE(PstUtil::FindSubnodeBlock(list, 0xC), s.block(c));
    QVERIFY(!PstUtil::FindSubnodeBlock(list, 0xE));
    // nested() keeps only the entries under A and shifts each depth down by one, so B becomes
    // depth 0.
    QCOMPARE(describe<F>(SubnodeTree::nested(list, 0xA)), QStringList({"b@0", "c@1", "d@1"}));
    const SubnodeList<F> ofB = SubnodeTree::nested(SubnodeTree::nested(list, 0xA), 0xB);
    // Inside B's own subtree, 0xD resolves to that tree's entry, which points at block c.
    QCOMPARE(PstUtil::FindSubnodeBlock(ofB, 0xD), s.block(c));
    // A null block reads as an empty list rather than failing.
    QVERIFY(s.reader.ReadSubnodeList(s.scan, nullptr).empty());
}

void TestSubnodeList::nestedOrderAndLookup()
{
    checkNested<Format2002>();
    checkNested<Format2003>();
}

namespace {
enum class Broken { ZeroData, MissingData, SelfNested, Cycle, IndexAsNested, NotSubnodeBlock };
}
Q_DECLARE_METATYPE(Broken)

void TestSubnodeList::brokenEntries_data()
{
    QTest::addColumn<Broken>("broken");
    QTest::addColumn<QStringList>("expected");
    // Each row pairs one kind of damage with the list that is still expected. Good entries 1 and 3
    // always survive, and a bad nested link is not followed a second time.
    QTest::newRow("bidData 0 between good entries") << Broken::ZeroData << QStringList{"1@0", "3@0"};
    QTest::newRow("data block not found, nested tree left out") << Broken::MissingData << QStringList{"1@0", "3@0"};
    QTest::newRow("nested tree naming its own block") << Broken::SelfNested << QStringList{"1@0", "2@0", "3@0"};
    // other is read once under entry 1 (9@1). Entry 2's second reference to it, and 9's link back
    // to top, add nothing more.
    QTest::newRow("two lists naming each other") << Broken::Cycle << QStringList{"1@0", "9@1", "2@0", "3@0"};
    // An index block given as a nested tree is followed through to the list it names.
    QTest::newRow("nested SIBLOCK") << Broken::IndexAsNested << QStringList{"1@0", "9@1", "2@0", "3@0"};
    QTest::newRow("a data tree block") << Broken::NotSubnodeBlock << QStringList{};
}

template <class F>
static void checkBroken(Broken broken, const QStringList &expected)
{
    using Id = typename F::Id;
    TestStore<F> s;
    const Id d1 = dataBlock(s, '1'), d2 = dataBlock(s, '2'), d3 = dataBlock(s, '3'), d9 = dataBlock(s, '9');
    const Id top = s.image.newInternalBid();
    const Id other = s.image.newInternalBid();
    switch (broken) {
    case Broken::ZeroData:
        s.image.addSubnodeBlock(top, {{1, d1, 0}, {2, 0, 0}, {3, d3, 0}});
        break;
    case Broken::MissingData:
        s.image.addSubnodeBlock(other, {{9, d9, 0}});
        // d2 + 0x1000 is a bid that was never added, so entry 2 is dropped along with its valid
        // nested list other.
        s.image.addSubnodeBlock(top, {{1, d1, 0}, {2, d2 + 0x1000, other}, {3, d3, 0}});
        break;
    case Broken::SelfNested:
        s.image.addSubnodeBlock(top, {{1, d1, 0}, {2, d2, top}, {3, d3, 0}});
        break;
    case Broken::Cycle:
        s.image.addSubnodeBlock(other, {{9, d9, top}});
        s.image.addSubnodeBlock(top, {{1, d1, other}, {2, d2, other}, {3, d3, 0}});
        break;
    case Broken::IndexAsNested: {
        const Id sl = s.image.newInternalBid();
        s.image.addSubnodeBlock(sl, {{9, d9, 0}});
        s.image.addSubnodeIndexBlock(other, {{9, sl}});
        s.image.addSubnodeBlock(top, {{1, d1, other}, {2, d2, 0}, {3, d3, 0}});
        break;
    }
    case Broken::NotSubnodeBlock:
        // An XBLOCK in place of a subnode block yields an empty list.
        s.image.addXBlock(top, {d1, d2}, 40);
        break;
    }
    QVERIFY(s.open());
    QCOMPARE(describe<F>(s.reader.ReadSubnodeList(s.scan, s.block(top))), expected);
}

void TestSubnodeList::brokenEntries()
{
    QFETCH(Broken, broken);
    QFETCH(QStringList, expected);
    checkBroken<Format2002>(broken, expected);
    checkBroken<Format2003>(broken, expected);
}

template <class F>
static void checkFullBlock()
{
    using Id = typename F::Id;
    // As many entries as one block holds: 340 of 24 bytes, 681 of 12.
    const int header = F::kUnicode ? 8 : 4;
    // Each entry takes three ids' worth of bytes, so the capacity is whatever fits after the
    // header in the largest data area.
    const int capacity = (TestStore<F>::kMaxBlockData - header) / (3 * F::kIdSize);
    TestStore<F> s;
    const Id d = dataBlock(s, 'x');
    std::vector<Entry<F>> entries;
    for (int i = 0; i < capacity; ++i)
        entries.push_back({Id(0x20 + 32 * i), d, 0});
    const Id full = s.image.newInternalBid();
    s.image.addSubnodeBlock(full, entries);

    // A count above what the block holds reads the entries it does hold.
    const Id overCounted = s.image.newInternalBid();
    s.image.addSubnodeBlock(overCounted, {{1, d, 0}, {2, d, 0}});
    QVERIFY(s.open());
    QCOMPARE(int(s.reader.ReadSubnodeList(s.scan, s.block(full)).size()), capacity);
    QCOMPARE(s.reader.ReadSubnodeList(s.scan, s.block(full)).back().nid, quint32(0x20 + 32 * (capacity - 1)));

    QFile file(s.path());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Overwrites the two bytes at offset 2 of the block with 0x7FFF, far more entries than the
    // block's two.
    QVERIFY(file.seek(qint64(s.block(overCounted)->offset) + 2));
    QVERIFY(file.write(QByteArray("\xFF\x7F", 2)) == 2);
    file.close();
    QCOMPARE(int(s.reader.ReadSubnodeList(s.scan, s.block(overCounted)).size()), 2);
}

void TestSubnodeList::fullBlockAndCount()
{
    checkFullBlock<Format2002>();
    checkFullBlock<Format2003>();
}

template <class F>
static void checkIndexBlock()
{
    using Id = typename F::Id;
    TestStore<F> s;
    const Id d1 = dataBlock(s, '1'), d2 = dataBlock(s, '2'), d3 = dataBlock(s, '3');
    const Id sl1 = s.image.newInternalBid();
    const Id sl2 = s.image.newInternalBid();
    s.image.addSubnodeBlock(sl1, {{1, d1, 0}, {2, d2, 0}});
    s.image.addSubnodeBlock(sl2, {{3, d3, 0}});
    const Id si = s.image.newInternalBid();
    s.image.addSubnodeIndexBlock(si, {{1, sl1}, {3, sl2}});
    QVERIFY(s.open());
    // The lists named by the index block are joined in index order, all at depth 0.
    QCOMPARE(describe<F>(s.reader.ReadSubnodeList(s.scan, s.block(si))), QStringList({"1@0", "2@0", "3@0"}));
}

void TestSubnodeList::indexBlockJoinsLists()
{
    checkIndexBlock<Format2002>();
    checkIndexBlock<Format2003>();
}

void TestSubnodeList::nestingIsBounded()
{
    using F = Format2003;
    TestStore<F> s;
    const auto d = dataBlock(s, 'n');
    // A chain of nested lists deeper than the bound.
    std::vector<F::Id> lists(SubnodeTree::kMaxDepth + 10);
    for (auto &l : lists)
        l = s.image.newInternalBid();
    for (size_t i = 0; i < lists.size(); ++i)
        s.image.addSubnodeBlock(lists[i], {{quint32(i + 1), d, i + 1 < lists.size() ? lists[i + 1] : 0}});
    QVERIFY(s.open());
    const SubnodeList<F> list = s.reader.ReadSubnodeList(s.scan, s.block(lists.front()));
    // The walk stops at depth kMaxDepth, keeping one entry at each depth from 0 through kMaxDepth.
    QCOMPARE(int(list.size()), SubnodeTree::kMaxDepth + 1);
    QCOMPARE(int(list.back().depth), SubnodeTree::kMaxDepth);
}

// The visited set of the walks: a value is new once, before and after the
// set moves from its few kept in place to a hash.
void TestSubnodeList::visitedSet()
{
    VisitedSet<quint32> seen;
    const quint32 kValues = 3 * VisitedSet<quint32>::kFew;
    for (quint32 v = 0; v < kValues; ++v) {
        // insert returns true only the first time a value is seen.
        QVERIFY(seen.insert(v * 7));
        QVERIFY(!seen.insert(v * 7));
        // 0 was inserted when v was 0, so from then on every later insert of 0 must report it as
        // already seen.
        QVERIFY(!seen.insert(0));
        // Just before and just after the set passes kFew values, every earlier value is checked
        // again.
        if (v == VisitedSet<quint32>::kFew - 1 || v == VisitedSet<quint32>::kFew) {
            for (quint32 u = 0; u <= v; ++u)
                QVERIFY(!seen.insert(u * 7));
        }
    }
    for (quint32 v = 0; v < kValues; ++v)
        QVERIFY(!seen.insert(v * 7));
    // kValues * 7 is one step past the last inserted multiple of 7, so it is new.
    QVERIFY(seen.insert(kValues * 7));
}

QTEST_GUILESS_MAIN(TestSubnodeList)
#include "tst_subnodelist.moc"
