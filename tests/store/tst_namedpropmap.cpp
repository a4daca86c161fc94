#include "store/BlockEncoding.h"
#include "store/NamedPropMap.h"
#include "store/PstCrc.h"
#include "store/PstFormatProbe.h"
#include "store/PstIndexer.h"
#include "store/PstUtil.h"
#include "store/ReadBudget.h"
#include "tests/support/CrcTwoBytes.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The name-to-id map: building it from node 0x61's streams, loading it from
// the store's copies of the node, and mapping property ids through it.
class TestNamedPropMap : public QObject {
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void propertySets();
    void narrowing();
    void loadingCopies();
    void idMapping();
    void wholeness_data();
    void wholeness();
    void damagedMap_data();
    void damagedMap();
    void sampleStoreMaps_data();
    void sampleStoreMaps();
    void sampleStoreGuidByte_data();
    void sampleStoreGuidByte();
    void wellKnownSets();
};

namespace {

// "key=lid:XXXXXXXX" or "key=name:TEXT" ("(none)" for no name) per entry.
QStringList describe(const std::vector<NamedPropEntry> &map)
{
    QStringList out;
    for (const NamedPropEntry &e : map) {
        const QString value = e.kind == NamedPropEntry::Numeric
            ? QStringLiteral("lid:%1").arg(e.lid, 8, 16, QLatin1Char('0'))
            : QStringLiteral("name:%1").arg(e.name.isNull() ? QStringLiteral("(none)") : QString::fromLatin1(e.name));
        out << QStringLiteral("%1=%2").arg(e.key, 0, 16).arg(value);
    }
    return out;
}

QByteArray record(quint32 id, quint16 word, quint16 index)
{
    return LtpBytes::u32(id) + LtpBytes::u16(word) + LtpBytes::u16(index);
}

} // namespace

void TestNamedPropMap::entries_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<QStringList>("expected");

    const QByteArray keywords = LtpBytes::u32(16) + LtpBytes::utf16("Keywords");
    QTest::newRow("three records")
        << record(0x8205, 2, 0) + record(0x8005, 2, 1) + record(0x8103, 2, 2) << QByteArray()
        << QStringList{"8000=lid:00008205", "8001=lid:00008005", "8002=lid:00008103"};
    QTest::newRow("one record") << record(0x8205, 2, 5) << QByteArray() << QStringList{"8005=lid:00008205"};
    QTest::newRow("partial record after the last") << record(0x8205, 2, 5) + QByteArray(7, '\x01') << QByteArray()
        << QStringList{"8005=lid:00008205"};
    QTest::newRow("second record's word 0") << record(0x8205, 2, 0) + record(0x8005, 0, 1) << QByteArray()
        << QStringList{"8000=lid:00008205"};
    QTest::newRow("first record's word 0") << record(0x8205, 0, 0) + record(0x8005, 2, 1) << QByteArray()
        << QStringList{};
    QTest::newRow("keys sorted") << record(1, 2, 2) + record(2, 2, 0) + record(3, 2, 1) << QByteArray()
        << QStringList{"8000=lid:00000002", "8001=lid:00000003", "8002=lid:00000001"};
    QTest::newRow("later record of a key first") << record(1, 2, 4) + record(2, 2, 4) << QByteArray()
        << QStringList{"8004=lid:00000002", "8004=lid:00000001"};
    QTest::newRow("32-bit LID") << record(0x00018005, 2, 0) << QByteArray() << QStringList{"8000=lid:00018005"};
    QTest::newRow("string name") << record(0, 5, 3) << keywords << QStringList{"8003=name:Keywords"};
    QTest::newRow("length field too large")
        << record(0, 5, 3) << LtpBytes::u32(65552) + LtpBytes::utf16("Keywords") + QByteArray(76, 'x')
        << QStringList{"8003=name:(none)"};
    QTest::newRow("name past the stream") << record(0, 5, 3) << keywords.left(18) << QStringList{"8003=name:(none)"};
    QTest::newRow("length field past the stream") << record(18, 5, 3) << keywords << QStringList{"8003=name:(none)"};
    QTest::newRow("length 0") << record(0, 5, 3) << LtpBytes::u32(0) + keywords << QStringList{"8003=name:(none)"};
    QTest::newRow("offset above 64 KiB") << record(0x10004, 5, 3) << QByteArray(0x10004, '\0') + keywords
        << QStringList{"8003=name:Keywords"};
    QTest::newRow("offset wraps in 16 bits") << record(0x10004, 5, 3) << QByteArray(4, '\0') + keywords
        << QStringList{"8003=name:(none)"};
}

void TestNamedPropMap::entries()
{
    QFETCH(QByteArray, entries);
    QFETCH(QByteArray, strings);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(NamedPropMap::build(entries, strings, QByteArray())), expected);
}

void TestNamedPropMap::propertySets()
{
    const QUuid psMapi("{00020328-0000-0000-C000-000000000046}");
    const QUuid psPublicStrings("{00020329-0000-0000-C000-000000000046}");
    const QUuid address("{00062004-0000-0000-C000-000000000046}");
    NameMapBuilder b;
    QCOMPARE(b.addGuid(address), quint16(3));
    b.addNumeric(0, 0x8083, 3).addNumeric(1, 0x0001, 1).addString(2, "x-custom", 2).addNumeric(3, 0x8001, 4);
    const std::vector<NamedPropEntry> map = NamedPropMap::build(b.entryStream(), b.stringStream(), b.guidStream());
    QCOMPARE(int(map.size()), 4);
    QCOMPARE(map[0].propertySet, address);
    QCOMPARE(map[0].guidWord, 6u);
    QCOMPARE(map[1].propertySet, psMapi);
    QCOMPARE(map[2].propertySet, psPublicStrings);
    QCOMPARE(map[2].name, QByteArray("x-custom"));
    QVERIFY(map[3].propertySet.isNull());
}

void TestNamedPropMap::narrowing()
{
    const QByteArray text = LtpBytes::utf16(QString::fromUtf16(u"A\u0142B")) + LtpBytes::u16(0) + LtpBytes::utf16("C");
    const auto *p = reinterpret_cast<const uchar *>(text.constData());
    // Each code unit keeps its low byte; the first zero ends the text.
    QCOMPARE(PstUtil::NarrowUtf16(p, qint32(text.size())), QByteArray("A\x42" "B"));
    QCOMPARE(PstUtil::NarrowUtf16(p, 3), QByteArray("AB"));
    QCOMPARE(PstUtil::NarrowUtf16(p, 0), QByteArray());
}

template <class F>
static void checkLoading()
{
    TestStore<F> s;
    // No node 0x61 at all.
    {
        TestStore<F> empty;
        empty.writeData("x");
        QVERIFY(empty.open());
        empty.reader.SetNameMapPending(true);
        QCOMPARE(empty.reader.LoadNamedPropertyMap(empty.scan), 0);
        QVERIFY(!empty.reader.NameMapPending());
        QVERIFY(empty.scan.namedPropMap.empty());
    }
    // Copies of node 0x61 in tree order: an old version, one without an
    // entry stream, one whose first word is 0, the newest (a small map with
    // few properties), and an old one again. One call reads them all and
    // keeps the one that knows the most ids.
    const auto old = s.write(NameMapBuilder().addNumeric(0, 0x8205).addString(1, "Keywords").build());
    PcBuilder noEntries;
    for (int i = 0; i < 60; ++i)
        noEntries.add(quint16(0x1000 + i), PropType::Binary, LtpBytes::u32(quint32(i)));
    const auto withoutStream = s.write(noEntries.build());
    const auto zeroWord = s.write(NameMapBuilder().addRecord(0x8205, 0, 0).build());
    const auto newest = s.write(NameMapBuilder()
                                    .addNumeric(0, 0x8205)
                                    .addString(1, "Keywords")
                                    .addNumeric(2, 0x8208)
                                    .setBucketCount(3)
                                    .build());
    const auto oldest = s.write(NameMapBuilder().addNumeric(0, 0x8205).build());
    s.addNode(0x122, s.write(PcBuilder().add(0x3001, PropType::String8, "root").build()));
    for (const auto &blocks : {old, withoutStream, zeroWord, newest, oldest})
        s.addNode(0x61, blocks, 0x122);
    QVERIFY(s.open());

    s.reader.SetNameMapPending(true);
    QCOMPARE(s.reader.LoadNamedPropertyMap(s.scan), 1);
    QVERIFY(!s.reader.NameMapPending());
    QCOMPARE(describe(s.scan.namedPropMap), QStringList({"8000=lid:00008205", "8001=name:Keywords", "8002=lid:00008208"}));
    QCOMPARE(s.reader.LoadNamedPropertyMap(s.scan), 0);
    QCOMPARE(int(s.scan.namedPropMap.size()), 3);

    // Of two copies that know as many ids, the one written later, though it
    // comes second in the tree.
    TestStore<F> tie;
    const auto earlier = tie.write(NameMapBuilder().addNumeric(0, 0x8205).build());
    const auto later = tie.write(NameMapBuilder().addNumeric(0, 0x8208).build());
    tie.addNode(0x61, earlier);
    tie.addNode(0x61, later);
    QVERIFY(tie.open());
    tie.reader.SetNameMapPending(true);
    QCOMPARE(tie.reader.LoadNamedPropertyMap(tie.scan), 1);
    QCOMPARE(describe(tie.scan.namedPropMap), QStringList({"8000=lid:00008208"}));

    // Copies that never read as a map: no map, and nothing left to try.
    TestStore<F> none;
    none.addNode(0x61, none.write(noEntries.build()));
    QVERIFY(none.open());
    none.reader.SetNameMapPending(true);
    QCOMPARE(none.reader.LoadNamedPropertyMap(none.scan), 0);
    QVERIFY(!none.reader.NameMapPending());
    QVERIFY(none.scan.namedPropMap.empty());
}

void TestNamedPropMap::loadingCopies()
{
    checkLoading<Format2002>();
    checkLoading<Format2003>();
}

namespace {
// The value whose id in the store was stored.
const PropValue *storedAs(const PropRow &row, quint16 stored)
{
    for (const PropValue &v : row.values)
        if ((v.named && v.named->key == stored) || (!v.named && v.id == stored))
            return &v;
    return nullptr;
}
} // namespace

template <class F>
static void checkIdMapping()
{
    TestStore<F> s;
    const auto map = s.write(NameMapBuilder()
                                 .addNumeric(0, 0x8205, 3)
                                 .addString(1, "Keywords")
                                 .addNumeric(2, 0x00018005)
                                 .build());
    s.addNode(0x61, map);
    const auto pc = s.write(PcBuilder()
                                .addInt(0x8000, PropType::Int32, 2)
                                .add(0x8001, PropType::String8, "tags")
                                .addInt(0x8002, PropType::Int32, 3)
                                .addInt(0x8003, PropType::Int32, 4)
                                .addInt(0x0E07, PropType::Int32, 5)
                                .build());
    TcBuilder<F> tc;
    tc.addColumn(0x8000, PropType::Int32).addColumn(0x8001, PropType::String8).addRow({LtpBytes::u32(9), "t"});
    const auto table = s.write(tc.build());
    QVERIFY(s.open());
    s.reader.SetNameMapPending(true);
    while (s.scan.namedPropMap.empty() && s.reader.NameMapPending())
        s.reader.LoadNamedPropertyMap(s.scan);
    QCOMPARE(int(s.scan.namedPropMap.size()), 3);

    PropRows rows;
    QVERIFY(s.rows(pc, rows));
    QCOMPARE(storedAs(rows.front(), 0x8000)->id, 0x8205);
    QCOMPARE(storedAs(rows.front(), 0x8000)->named->propertySet.isNull(), true);   // no GUID stream entry
    const PropValue *keywords = storedAs(rows.front(), 0x8001);
    QCOMPARE(keywords->id, -1);
    QCOMPARE(QByteArray(keywords->name()), QByteArray("Keywords"));
    QCOMPARE(keywords->data, QByteArray("tags"));
    QCOMPARE(storedAs(rows.front(), 0x8002)->id, 0x18005);
    const PropValue *unknown = storedAs(rows.front(), 0x8003);
    QCOMPARE(unknown->id, 0x8003);
    QVERIFY(unknown->unmappedNamed);
    QVERIFY(!unknown->name());
    QVERIFY(!storedAs(rows.front(), 0x0E07)->unmappedNamed);

    // The single-block reader keeps the store's id for a string name.
    PropRows single;
    QVERIFY(s.reader.ReadPropertyRowsSingleBlock(s.scan, s.block(pc.data), {}, false, single));
    const PropValue *singleKeywords = storedAs(single.front(), 0x8001);
    QCOMPARE(singleKeywords->id, 0x8001);
    QCOMPARE(QByteArray(singleKeywords->name()), QByteArray("Keywords"));
    QCOMPARE(storedAs(single.front(), 0x8000)->id, 0x8205);

    // Table columns are mapped the same way.
    PropRows tableRows;
    QVERIFY(s.rows(table, tableRows, ContextKind::Table));
    QCOMPARE(tableRows.front().values[0].id, 0x8205);
    QCOMPARE(tableRows.front().values[1].id, -1);
}

void TestNamedPropMap::idMapping()
{
    checkIdMapping<Format2002>();
    checkIdMapping<Format2003>();
}

namespace {
// The map node as the store holds it.
enum class MapNode { Missing, Whole, EntryStreamLost, CrcFails, CrcFailsNoBuckets };

// Changes the CRC the trailer of a written block records.
template <class F>
void ChangeRecordedCrc(TestStore<F> &s, typename F::Id bid, quint32 mask)
{
    const auto &blocks = s.image.writtenBlocks();
    const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto &b) { return b.bid == bid; });
    QVERIFY(block != blocks.end());
    const quint64 trailerAt = block->offset + (block->size + F::kBlockTrailerSize + 63) / 64 * 64 - F::kBlockTrailerSize;
    QByteArray trailer = s.image.image().mid(qsizetype(trailerAt), F::kBlockTrailerSize);
    auto *t = reinterpret_cast<uchar *>(trailer.data());
    BlockTrailer<typename F::Id> fields = F::readTrailer(t);
    fields.crc ^= mask;
    F::writeTrailer(t, fields);
    s.image.writeAt(trailerAt, trailer);
}

// Loads the map of an opened store.
template <class F>
void LoadMap(TestStore<F> &s)
{
    s.reader.SetNameMapPending(true);
    while (s.scan.namedPropMap.empty() && s.reader.NameMapPending())
        s.reader.LoadNamedPropertyMap(s.scan);
}

// Whether reading a node's property context was cut.
template <class F>
bool ReadCut(TestStore<F> &s, typename TestStore<F>::Blocks blocks)
{
    ReadBudget budget(1 << 20);
    s.reader.SetReadBudget(&budget);
    PropRows rows;
    const bool read = s.rows(blocks, rows);
    s.reader.SetReadBudget(nullptr);
    return read && budget.cut();
}
} // namespace
Q_DECLARE_METATYPE(MapNode)

void TestNamedPropMap::wholeness_data()
{
    QTest::addColumn<MapNode>("mapNode");
    QTest::addColumn<bool>("indexRead");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<bool>("knownCut");

    QTest::newRow("no map node") << MapNode::Missing << false << false << true << true;
    QTest::newRow("entry stream's subnode lost") << MapNode::EntryStreamLost << false << false << true << true;
    QTest::newRow("read whole, no index") << MapNode::Whole << false << false << false << false;
    QTest::newRow("read whole, the copy the index names") << MapNode::Whole << true << true << false << false;
    QTest::newRow("read whole, not the copy the index names") << MapNode::Whole << true << false << true << false;
    QTest::newRow("the copy the index names, its stream lost") << MapNode::EntryStreamLost << true << true << true << true;
    // One bit of the CRC its context's block records changed: the data is
    // as written, with buckets to check against or without (damage to the
    // data of a map without buckets is in damagedMap).
    QTest::newRow("its block's CRC field") << MapNode::CrcFails << true << true << false << false;
    QTest::newRow("its block's CRC field, no buckets") << MapNode::CrcFailsNoBuckets << true << true << false << false;
}

// A map that may not be whole: an item holding a named property id it does
// not know is cut, as the name may be one the map lost; where it was read
// from damaged blocks, one holding an id it knows too. Any id where the map
// is whole reads as before.
template <class F>
static void checkWholeness()
{
    QFETCH(MapNode, mapNode);
    QFETCH(bool, indexRead);
    QFETCH(bool, named);
    QFETCH(bool, partial);
    QFETCH(bool, knownCut);

    TestStore<F> s;
    if (mapNode != MapNode::Missing) {
        const int buckets = mapNode == MapNode::CrcFailsNoBuckets ? 0 : 251;
        const auto map = s.write(NameMapBuilder().addNumeric(0, 0x820D).setEntryStreamInSubnode().setBucketCount(buckets).build());
        s.addNode(0x61, {map.data, mapNode == MapNode::EntryStreamLost ? 0 : map.subnodes});
        // One bit of the CRC in the trailer of the map's context block.
        if (mapNode == MapNode::CrcFails || mapNode == MapNode::CrcFailsNoBuckets)
            ChangeRecordedCrc(s, map.data, 1);
    }
    const auto known = s.write(PcBuilder().addInt(0x8000, PropType::Int32, 1).build());
    const auto unknown = s.write(PcBuilder().addInt(0x8000, PropType::Int32, 1).addInt(0x8001, PropType::Int32, 2).build());
    QVERIFY(s.open());
    s.scan.storeIndexRead = indexRead;
    if (FolderTreeNode<F> *node = s.scan.tree.findFirst(0x61))
        node->named = named ? 1 : 0;
    LoadMap(s);
    QCOMPARE(s.scan.namedPropMapPartial, partial);
    // A later walk over the same scan, with every copy taken, keeps it.
    s.reader.SetNameMapPending(true);
    s.reader.LoadNamedPropertyMap(s.scan);
    QCOMPARE(s.scan.namedPropMapPartial, partial);

    QCOMPARE(ReadCut(s, unknown), partial);
    QCOMPARE(ReadCut(s, known), knownCut);
}

void TestNamedPropMap::wholeness()
{
    checkWholeness<Format2002>();
    checkWholeness<Format2003>();
}

namespace {
// One changed byte (or a run of them) in the block of a map: which of its
// parts it lies in.
enum class MapDamage {
    BucketLid,      // the LID of a bucket record
    BucketIndex,    // the property index of a bucket record
    BucketProperty, // the value field of a bucket's record in the property context
    BucketCount,    // the bucket count
    PageMap,        // the page map's end of a bucket's allocation
    FreeSpace,      // free bytes of the heap
    TrailerCrc,     // the CRC the block's trailer records
    EntryLid,       // the LID of an entry-stream record
    SubnodeEntryLid, // the same, the entry stream in a subnode of its own (as a large map keeps it)
    EntryIndex,     // the property index of an entry-stream record
    EntryWord,      // the N-and-wGuid word of an entry-stream record, made 0
    StringName,     // a character of a string name
    StringPlace,    // the value field of the string stream's record in the property context
    EntryPlace,     // the same of the entry stream's record
    GuidStreamEnd,  // the page map's end of the GUID stream's allocation (the string stream's start)
    StringBucket,   // a byte of the name CRC in a string name's bucket record
    Guid,           // a byte of a GUID of the GUID stream
    OtherGuid,      // a byte of the third set's GUID
    GuidRun,        // eight bytes of the GUID stream
    GuidTwoBytes,   // two bytes of a GUID whose CRC is that of one byte of free heap space
};

// A third property set of the map, held by the item "other".
enum class OtherSet {
    None,
    Own,    // a set of the store's own, unlike any well-known one
    Near,   // Outlook's {0006200B-...}: one byte from PSETID_Log, and not among the well-known
};

// An older copy of the map, which knows one id less (as a store's map only
// ever gains entries).
enum class OlderCopy {
    None,
    Same,       // read whole, with the same GUID stream
    OtherSet,   // read whole, with PSETID_Task in the place of the address set
    Damaged,    // the same GUID stream, and a changed byte of an entry: its block fails its CRC
};

// The entries of the address set: its LIDs lie in 0x8000-0x80FF.
enum class AddressLids {
    One,            // 0x8083
    Two,            // 0x8083 and 0x8084
    OneElsewhere,   // 0x8083 and a LID of the task set's range, 0x8104
};

// A GUID's bytes as the GUID stream holds them.
QByteArray StreamGuid(const QUuid &u)
{
    return LtpBytes::u32(u.data1) + LtpBytes::u16(u.data2) + LtpBytes::u16(u.data3)
        + QByteArray(reinterpret_cast<const char *>(u.data4), 8);
}
} // namespace
Q_DECLARE_METATYPE(MapDamage)
Q_DECLARE_METATYPE(OtherSet)
Q_DECLARE_METATYPE(OlderCopy)
Q_DECLARE_METATYPE(AddressLids)

void TestNamedPropMap::damagedMap_data()
{
    QTest::addColumn<MapDamage>("damage");
    QTest::addColumn<int>("buckets");
    // String names' bucket records where their offset selects the bucket.
    QTest::addColumn<bool>("byOffset");
    QTest::addColumn<OtherSet>("other");
    QTest::addColumn<OlderCopy>("older");
    QTest::addColumn<AddressLids>("addressLids");
    // The items that hold one named property each (and "plain" none) whose
    // reading is cut.
    QTest::addColumn<QStringList>("cut");
    const auto row = [](const char *name, MapDamage damage, const QStringList &cut, bool byOffset = false,
                        OtherSet other = OtherSet::None, int buckets = 251, OlderCopy older = OlderCopy::None,
                        AddressLids lids = AddressLids::One) {
        QTest::newRow(name) << damage << buckets << byOffset << other << older << lids << cut;
    };

    // The other copy of each entry confirms it.
    row("bucket record's LID", MapDamage::BucketLid, {});
    row("bucket record's index", MapDamage::BucketIndex, {});
    row("string name's bucket record", MapDamage::StringBucket, {});
    row("string name's bucket record, placed by its offset", MapDamage::StringBucket, {}, true);
    // The buckets as read do not confirm entries, the buckets as written do:
    // the one changed byte is put back.
    row("bucket's property", MapDamage::BucketProperty, {});
    row("bucket count", MapDamage::BucketCount, {});
    row("page map", MapDamage::PageMap, {});
    row("free heap space", MapDamage::FreeSpace, {});
    row("trailer's CRC", MapDamage::TrailerCrc, {});
    // A writer that places a string name's twin by its offset: every record
    // still has its twin.
    row("trailer's CRC, string names placed by their offset", MapDamage::TrailerCrc, {}, true);
    row("free heap space, string names placed by their offset", MapDamage::FreeSpace, {}, true);
    // The GUIDs the byte put back leaves alone are a well-known set's, or
    // one of the store's own that no few changed bytes make one; a GUID one
    // byte from a well-known set may be that set damaged.
    row("free heap space, a set of the store's own", MapDamage::FreeSpace, {}, false, OtherSet::Own);
    row("free heap space, a set near a well-known one", MapDamage::FreeSpace, {"other"}, false, OtherSet::Near);
    // The entry the copies disagree on.
    row("entry's LID", MapDamage::EntryLid, {"appointment"});
    row("entry's LID, in a subnode", MapDamage::SubnodeEntryLid, {"appointment"});
    // Index 1 became 3: both ids, the one the map no longer knows as the
    // buckets as written name it.
    row("entry's index", MapDamage::EntryIndex, {"address", "mapi"});
    // The records from there on are not read: the ids they held.
    row("entry's word", MapDamage::EntryWord, {"address", "keywords", "mapi"});
    row("string name", MapDamage::StringName, {"keywords"});
    row("string name, placed by its offset", MapDamage::StringName, {"keywords"}, true);
    // Where the string stream lies, none of its bytes: the names as read,
    // found where they were written, have their twins.
    row("string stream's property", MapDamage::StringPlace, {});
    row("entry stream's property", MapDamage::EntryPlace, {});
    // A GUID has no other copy: the entries of the GUID the changed byte
    // lies in; of any GUID of the stream where the damage is no one byte.
    row("GUID", MapDamage::Guid, {"address"});
    row("GUID, a set of the store's own", MapDamage::Guid, {"address"}, false, OtherSet::Own);
    // A set of the store's own is no set a reader knows, before the change
    // or after it; one near a well-known set may be that set.
    row("GUID of a set of the store's own", MapDamage::OtherGuid, {}, false, OtherSet::Own);
    row("GUID of a set near a well-known one", MapDamage::OtherGuid, {"other"}, false, OtherSet::Near);
    row("run of GUID bytes", MapDamage::GuidRun, {"appointment", "address"});
    // Where the GUID stream ends and the string stream starts, none of
    // their bytes: the stream as written holds well-known sets, read where
    // they were written, and the names their twins; a set of the store's
    // own, in a place a guess gives, has no witness.
    row("GUID stream's end", MapDamage::GuidStreamEnd, {});
    row("GUID stream's end, a set of the store's own", MapDamage::GuidStreamEnd, {"other"}, false, OtherSet::Own);
    row("run of GUID bytes, a set of the store's own", MapDamage::GuidRun, {"appointment", "address", "other"}, false,
        OtherSet::Own);
    // Two bytes of the appointment set's GUID that the CRC places as one
    // byte of free heap space: put back, it changes no GUID, but the GUID
    // as read is no well-known set, two bytes from one.
    row("two bytes of a GUID placed as one elsewhere", MapDamage::GuidTwoBytes, {"appointment"});
    // Nothing to check the entries against.
    row("free heap space, no buckets", MapDamage::FreeSpace, {"appointment", "address", "keywords", "mapi", "unknown"},
        false, OtherSet::None, 0);
    // An older copy read whole holds each GUID at its place, a second
    // witness beside the CRC: the GUID as written where the byte put back
    // changes it, the GUID as read where it leaves it alone.
    row("GUID, an older copy holds it", MapDamage::Guid, {}, false, OtherSet::None, 251, OlderCopy::Same);
    row("GUID of a set near a well-known one, an older copy holds it", MapDamage::OtherGuid, {}, false, OtherSet::Near,
        251, OlderCopy::Same);
    row("free heap space, a set near a well-known one, an older copy holds it", MapDamage::FreeSpace, {}, false,
        OtherSet::Near, 251, OlderCopy::Same);
    // A copy that holds another GUID there, or fails its CRC, confirms
    // nothing; nor does one where the CRC places no byte in the GUID.
    row("GUID, an older copy holds another set", MapDamage::Guid, {"address"}, false, OtherSet::None, 251,
        OlderCopy::OtherSet);
    row("GUID, an older copy that fails its CRC", MapDamage::Guid, {"address"}, false, OtherSet::None, 251,
        OlderCopy::Damaged);
    row("run of GUID bytes, an older copy", MapDamage::GuidRun, {"appointment", "address"}, false, OtherSet::Near, 251,
        OlderCopy::Same);
    row("two bytes of a GUID placed as one elsewhere, an older copy", MapDamage::GuidTwoBytes, {"appointment"}, false,
        OtherSet::None, 251, OlderCopy::Same);
    // The set the byte put back gives numbers its LIDs in a range of its
    // own: its entries' LIDs, two or more and each confirmed by its twin,
    // are a second witness. One is not (the "GUID" row), nor are LIDs of
    // which one lies in another set's range.
    row("GUID of a set whose entries are numbered as it numbers them", MapDamage::Guid, {}, false, OtherSet::None, 251,
        OlderCopy::None, AddressLids::Two);
    row("GUID of a set, an entry numbered as another set", MapDamage::Guid, {"address"}, false, OtherSet::None, 251,
        OlderCopy::None, AddressLids::OneElsewhere);
    row("run of GUID bytes, entries numbered as their set", MapDamage::GuidRun, {"appointment", "address"}, false,
        OtherSet::None, 251, OlderCopy::None, AddressLids::Two);
}

// A map whose block fails its CRC: each entry is checked against its copy
// in the hash buckets, its GUID against the block's CRC, and only the items
// holding a property the damage may have changed are cut.
template <class F>
static void checkDamagedMap()
{
    QFETCH(MapDamage, damage);
    QFETCH(int, buckets);
    QFETCH(bool, byOffset);
    QFETCH(OtherSet, other);
    QFETCH(OlderCopy, older);
    QFETCH(AddressLids, addressLids);
    QFETCH(QStringList, cut);

    TestStore<F> s;
    NameMapBuilder b;
    const QUuid appointmentSet("{00062002-0000-0000-C000-000000000046}");
    const QUuid addressSet("{00062004-0000-0000-C000-000000000046}");
    const quint16 appointment = b.addGuid(appointmentSet);
    const quint16 address = b.addGuid(addressSet);
    b.addNumeric(0, 0x820D, appointment).addNumeric(1, 0x8083, address).addString(2, "Keywords").addNumeric(3, 0x8205, 1);
    std::vector<std::pair<QString, quint16>> holders{
        {"appointment", 0x8000}, {"address", 0x8001}, {"keywords", 0x8002}, {"mapi", 0x8003}, {"unknown", 0x8004}};
    const QUuid otherSet = other == OtherSet::Own ? QUuid("{5A3C0E11-7B2D-4F60-9E84-1D2C3B4A5F60}")
                                                  : QUuid("{0006200B-0000-0000-C000-000000000046}");
    QByteArray otherGuid;
    if (other != OtherSet::None) {
        b.addNumeric(5, 0x8809, b.addGuid(otherSet));
        holders.push_back({"other", 0x8005});
        otherGuid = StreamGuid(otherSet);
    }
    if (addressLids != AddressLids::One)
        b.addNumeric(6, addressLids == AddressLids::Two ? 0x8084 : 0x8104, address);
    holders.push_back({"plain", 0});
    if (older != OlderCopy::None) {
        NameMapBuilder o;
        o.addGuid(appointmentSet);
        o.addGuid(older == OlderCopy::OtherSet ? QUuid("{00062003-0000-0000-C000-000000000046}") : addressSet);
        if (other != OtherSet::None)
            o.addGuid(otherSet);
        o.addNumeric(0, 0x820D, appointment).addNumeric(1, 0x8083, address).addString(2, "Keywords");
        const auto copy = s.write(o.setBucketCount(buckets).build());
        s.addNode(0x61, copy);
        if (older == OlderCopy::Damaged) {
            const auto &written = s.image.writtenBlocks();
            const auto block = std::find_if(written.begin(), written.end(), [&](const auto &w) { return w.bid == copy.data; });
            QVERIFY(block != written.end());
            const qsizetype lid = s.image.image().mid(qsizetype(block->offset), block->size).indexOf(LtpBytes::u32(0x820D));
            QVERIFY(lid >= 0);
            s.image.writeAt(block->offset + quint64(lid), QByteArray(1, char(0x0D ^ 0x01)));
        }
    }
    b.setBucketCount(buckets).setFreeHeapBytes(64);
    // The GUID stream is followed by the string stream where the entry
    // stream lies in a subnode, as in stores whose maps are large.
    if (damage == MapDamage::SubnodeEntryLid || damage == MapDamage::GuidStreamEnd)
        b.setEntryStreamInSubnode();
    if (byOffset)
        b.setStringBucketsByOffset();
    const auto map = s.write(b.build());
    s.addNode(0x61, map);
    std::vector<typename TestStore<F>::Blocks> items;
    for (const auto &[name, id] : holders) {
        PcBuilder pc;
        pc.addInt(0x0E07, PropType::Int32, 1);
        if (id)
            pc.addInt(id, PropType::Int32, 2);
        items.push_back(s.write(pc.build()));
    }

    // Each numeric record is in the entry stream first, then in a bucket.
    const QByteArray startRecord = LtpBytes::u32(0x820D) + LtpBytes::u16(quint16(appointment << 1)) + LtpBytes::u16(0);
    const QByteArray addressRecord = LtpBytes::u32(0x8083) + LtpBytes::u16(quint16(address << 1)) + LtpBytes::u16(1);
    // The bytes changed lie in the map's data block, or in its entry stream's.
    const auto &written = s.image.writtenBlocks();
    const auto block = std::find_if(written.begin(), written.end(), [&](const auto &w) {
        if (damage != MapDamage::SubnodeEntryLid)
            return w.bid == map.data;
        return w.bid != map.data && s.image.image().mid(qsizetype(w.offset), w.size).contains(startRecord);
    });
    QVERIFY(block != written.end());
    const QByteArray bytes = s.image.image().mid(qsizetype(block->offset), block->size);
    const auto change = [&](qsizetype at, const QByteArray &with) {
        QVERIFY(at >= 0);
        s.image.writeAt(block->offset + quint64(at), with);
    };
    const auto flip = [&](qsizetype at, quint8 mask) { change(at, QByteArray(1, char(quint8(bytes[at]) ^ mask))); };
    const QByteArray addressGuid = bytes.mid(bytes.indexOf(LtpBytes::u32(addressSet.data1)), 16);
    // The property context's record of the start's bucket, and the page map.
    const quint16 startBucket = quint16(0x1000 + (0x820D ^ (appointment << 1)) % 251);
    const qsizetype bucketRecord = bytes.indexOf(LtpBytes::u16(startBucket) + LtpBytes::u16(PropType::Binary));
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    const quint16 pageMap = PstBytes::u16(raw);
    switch (damage) {
    case MapDamage::BucketLid:
        flip(bytes.lastIndexOf(startRecord), 0x01);
        break;
    case MapDamage::BucketIndex:
        flip(bytes.lastIndexOf(addressRecord) + 6, 0x02);
        break;
    case MapDamage::BucketProperty:
        // Its HID names the next allocation.
        flip(bucketRecord + 4, 0x20);
        break;
    case MapDamage::BucketCount:
        flip(bytes.indexOf(LtpBytes::u16(0x0001) + LtpBytes::u16(PropType::Int32)) + 4, 0x01);
        break;
    case MapDamage::PageMap: {
        // The allocation ends a record earlier.
        const quint32 hidIndex = (PstBytes::u32(raw + bucketRecord + 4) >> 5) & 0x7FF;
        flip(pageMap + 4 + 2 * hidIndex, 0x08);
        break;
    }
    case MapDamage::FreeSpace:
        flip(pageMap - 8, 0xFF);
        break;
    case MapDamage::TrailerCrc:
        ChangeRecordedCrc(s, map.data, 0x00100000);
        break;
    case MapDamage::EntryLid:
    case MapDamage::SubnodeEntryLid:
        flip(bytes.indexOf(startRecord), 0x01);
        break;
    case MapDamage::EntryIndex:
        flip(bytes.indexOf(addressRecord) + 6, 0x02);
        break;
    case MapDamage::EntryWord:
        flip(bytes.indexOf(addressRecord) + 4, quint8(address << 1));
        break;
    case MapDamage::StringName:
        flip(bytes.indexOf(LtpBytes::utf16("Keywords")) + 2, 0x01);
        break;
    case MapDamage::StringPlace:
    case MapDamage::EntryPlace:
        // Its HID names the next allocation.
        flip(bytes.indexOf(LtpBytes::u16(damage == MapDamage::StringPlace ? 0x0004 : 0x0003) + LtpBytes::u16(PropType::Binary))
                 + 4,
             0x20);
        break;
    case MapDamage::GuidStreamEnd: {
        const qsizetype record = bytes.indexOf(LtpBytes::u16(0x0002) + LtpBytes::u16(PropType::Binary));
        QVERIFY(record >= 0);
        const quint32 hidIndex = (PstBytes::u32(raw + record + 4) >> 5) & 0x7FF;
        flip(pageMap + 4 + 2 * hidIndex, 0x10);
        break;
    }
    case MapDamage::StringBucket: {
        const QByteArray name = LtpBytes::utf16("Keywords");
        const quint32 crc = PstCrc::compute(0, name.constData(), name.size());
        flip(bytes.indexOf(LtpBytes::u32(crc) + LtpBytes::u16(5) + LtpBytes::u16(2)) + 1, 0x04);
        break;
    }
    case MapDamage::Guid:
        flip(bytes.indexOf(addressGuid) + 5, 0x01);
        break;
    case MapDamage::OtherGuid:
        flip(bytes.indexOf(otherGuid) + 9, 0x10);
        break;
    case MapDamage::GuidRun:
        change(bytes.indexOf(addressGuid) - 4, QByteArray(8, '\xAA'));
        break;
    case MapDamage::GuidTwoBytes: {
        const qsizetype guid = bytes.indexOf(StreamGuid(appointmentSet));
        std::vector<qsizetype> free;
        for (qsizetype at = pageMap - 60; at < pageMap - 4; ++at)
            free.push_back(at);
        const auto pair = CrcTwoBytes::find(bytes.size(), guid, guid + 16, free);
        QVERIFY(guid >= 0 && pair);
        flip(pair->first, pair->firstMask);
        flip(pair->second, pair->secondMask);
        break;
    }
    }
    QVERIFY(s.open());
    LoadMap(s);
    QCOMPARE(int(s.scan.namedPropMap.size()), (damage == MapDamage::EntryWord ? 1 : 4) + (other != OtherSet::None ? 1 : 0)
                                                  + (addressLids != AddressLids::One ? 1 : 0));

    QStringList wasCut;
    for (size_t i = 0; i < items.size(); ++i) {
        if (ReadCut(s, items[i]))
            wasCut << holders[i].first;
    }
    QCOMPARE(wasCut, cut);
    // An entry in no doubt has the set that was written (a set of the
    // store's own may be read changed: no reader gives it meaning).
    if (!cut.contains(QStringLiteral("address")))
        QCOMPARE(NamedPropMap::find(s.scan.namedPropMap, 0x8001)->propertySet, addressSet);
    if (older != OlderCopy::None && other != OtherSet::None && !cut.contains(QStringLiteral("other")))
        QCOMPARE(NamedPropMap::find(s.scan.namedPropMap, 0x8005)->propertySet, otherSet);
}

void TestNamedPropMap::damagedMap()
{
    checkDamagedMap<Format2002>();
    checkDamagedMap<Format2003>();
}

void TestNamedPropMap::sampleStoreMaps_data()
{
    if (!TestPaths::addFixtureRows())
        QSKIP("no sample files");
}

// The map of each sample store, as its writer made it, checked as a map
// read from damaged blocks is: every record of the entry stream has its
// twin in the buckets, and every bucket record its entry. Each holds
// string names, whose twins lie where their name's CRC places them. Older
// copies of the node that still read whole are checked too.
template <class F>
static void checkSampleStoreMap(const QString &path)
{
    PstScanData<F> scan;
    PstIndexer<F>().scanPstFile(path, scan);
    PstStoreReader<F> reader;
    QVERIFY(reader.OpenPstFile(path));
    int checked = 0;
    int stringNames = 0;
    for (const auto *node = scan.firstTopLevel(); node; node = FolderTree<F>::preorderNext(node)) {
        if (node->nid != 0x61)
            continue;
        ReadBudget budget(qint64(1) << 30);
        reader.SetReadBudget(&budget);
        const auto subnodes = reader.ReadSubnodeList(scan, node->subnodeBlock);
        PropRows rows;
        const bool read = reader.ReadPropertyRows(scan, node->dataBlock, subnodes, ContextKind::Property, rows);
        reader.SetReadBudget(nullptr);
        if (!read || rows.empty() || budget.cut())
            continue;
        const PropValue *entries = FindValue(rows.front(), 0x0003);
        const PropValue *strings = FindValue(rows.front(), 0x0004);
        if (!entries || entries->data.isEmpty())
            continue;
        const auto verification = NamedPropMap::verify(entries->data, strings ? strings->data : QByteArray(),
                                                       NamedPropMap::bucketsOf(rows.front()));
        QVERIFY(verification.checked);
        QCOMPARE(verification.doubtful, std::vector<qint32>());
        QCOMPARE(verification.unmatched, std::vector<qint32>());
        QVERIFY(verification.complete);
        ++checked;
        for (const NamedPropEntry &e : NamedPropMap::build(entries->data, QByteArray(), QByteArray()))
            stringNames += e.kind == NamedPropEntry::String;
    }
    QVERIFY(checked > 0);
    QVERIFY(stringNames > 0);
}

void TestNamedPropMap::sampleStoreMaps()
{
    QFETCH(QString, path);
    if (DetectPstFormat(path) == 1)
        checkSampleStoreMap<Format2002>(path);
    else
        checkSampleStoreMap<Format2003>(path);
}

namespace {
// The map of a store as the reader loads it, with each entry's property set
// and whether it is in doubt.
struct LoadedMap {
    QStringList entries;
    bool partial = false;
    bool damaged = false;
};
LoadedMap LoadSampleMap(const QString &path)
{
    PstScanData<Format2003> scan;
    PstIndexer<Format2003>().scanPstFile(path, scan);
    PstStoreReader<Format2003> reader;
    LoadedMap out;
    if (!reader.OpenPstFile(path))
        return out;
    reader.SetNameMapPending(true);
    while (scan.namedPropMap.empty() && reader.NameMapPending())
        reader.LoadNamedPropertyMap(scan);
    const QStringList names = describe(scan.namedPropMap);
    for (size_t i = 0; i < scan.namedPropMap.size(); ++i) {
        const NamedPropEntry &e = scan.namedPropMap[i];
        out.entries << names[qsizetype(i)] + e.propertySet.toString() + (e.inDoubt ? " in doubt" : "");
    }
    out.partial = scan.namedPropMapPartial;
    out.damaged = scan.namedPropMapDamaged;
    return out;
}
} // namespace

void TestNamedPropMap::sampleStoreGuidByte_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("set");
    QTest::addColumn<qint64>("offset");   // where the damage sweep met it
    // The set whose entries stay in doubt, or none.
    QTest::addColumn<QString>("doubted");
    // Every mail holds a property of the set; the store keeps an older copy
    // of its map (read whole), which holds the set at that place, and the
    // set's entries are numbered in its range. The set near PSETID_Log the
    // map holds ({0006200B-...}) that copy confirms.
    QTest::newRow("tika-testPST, PSETID_Common") << "tika-testPST.pst" << "{00062008-0000-0000-C000-000000000046}"
                                                 << qint64(178131) << QString();
    // One copy of the map: the 41 entries of the set, numbered in its
    // range. Nothing confirms the set near PSETID_Log.
    QTest::newRow("aspose-Test_part1, PSETID_Task") << "aspose-Test_part1.pst"
                                                    << "{00062003-0000-0000-C000-000000000046}" << qint64(2137931)
                                                    << "{0006200b-0000-0000-c000-000000000046}";
}

// One byte of a sample store's map changed: the last byte of a property set
// in the GUID stream, which most items' named properties use. The block's
// CRC places the byte, and a second witness confirms the set as written:
// the map reads as the intact store's, no entry in doubt.
void TestNamedPropMap::sampleStoreGuidByte()
{
    QFETCH(QString, store);
    QFETCH(QString, set);
    QFETCH(qint64, offset);
    QFETCH(QString, doubted);
    const QString path = TestPaths::fixture(store);
    if (path.isEmpty())
        QSKIP("no sample files");
    QCOMPARE(DetectPstFormat(path), 2);
    const LoadedMap intact = LoadSampleMap(path);
    QVERIFY(!intact.entries.isEmpty());

    // The map's data block: the copy the store's index names.
    PstScanData<Format2003> scan;
    PstIndexer<Format2003>().scanPstFile(path, scan);
    QCOMPARE(scan.cryptMethod, 1);
    const FolderTreeNode<Format2003> *map = nullptr;
    for (const auto *node = scan.firstTopLevel(); node; node = FolderTree<Format2003>::preorderNext(node)) {
        if (node->nid == 0x61 && node->named)
            map = node;
    }
    QVERIFY(map && map->dataBlock);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    QByteArray block = bytes.mid(qsizetype(map->dataBlock->offset), map->dataBlock->size);
    BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(block.data()), block.size());
    const qsizetype guid = block.indexOf(StreamGuid(QUuid(set)));
    QVERIFY(guid >= 0);
    auto changed = quint8(quint8(block[guid + 15]) ^ 0x05);
    BlockEncoding::permuteEncode(&changed, 1);
    const qsizetype at = qsizetype(map->dataBlock->offset) + guid + 15;
    QCOMPARE(qint64(at), offset);
    bytes[at] = char(changed);
    QTemporaryDir dir;
    const QString copy = dir.filePath(store);
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();

    QStringList expected = intact.entries;
    for (QString &entry : expected) {
        if (!doubted.isEmpty() && entry.endsWith(doubted))
            entry += QStringLiteral(" in doubt");
    }
    const LoadedMap loaded = LoadSampleMap(copy);
    QCOMPARE(loaded.entries, expected);
    QCOMPARE(loaded.partial, intact.partial);
    QVERIFY(!loaded.damaged);
}

// How far a GUID lies from the commonly used property sets: a set the
// sample stores use is none; a changed byte moves one a byte away; the sets
// of a store's own the sample stores hold lie far from all of them.
void TestNamedPropMap::wellKnownSets()
{
    for (const char *set : {"{00062002-0000-0000-C000-000000000046}", "{00020386-0000-0000-C000-000000000046}",
                            "{6ED8DA90-450B-101B-98DA-00AA003F1305}", "{11000E07-B51B-40D6-AF21-CAA85EDAB1D0}",
                            "{23239608-685D-4732-9C55-4C95CB4E8E33}", "{96357F7F-59E1-47D0-99A7-46515C183B54}"})
        QCOMPARE(NamedPropMap::bytesFromWellKnownSet(QUuid(QString::fromLatin1(set))), 0);
    QCOMPARE(NamedPropMap::bytesFromWellKnownSet(QUuid("{00062002-0000-0000-C000-000000000047}")), 1);
    QCOMPARE(NamedPropMap::bytesFromWellKnownSet(QUuid("{0006200B-0000-0000-C000-000000000046}")), 1);
    for (const char *set : {"{33EBA41F-7AA8-422E-BE7B-79E1A98E54B3}", "{0B63E350-9CCC-11D0-BCDB-00805FCCCE04}",
                            "{A98A1EF9-FF40-470B-A0D7-4D7DCE6A6462}", "{E550B918-9859-47B9-8095-97E4E72F1926}",
                            "{403FC56B-CD30-47C5-86F8-EDE9E35A022B}"})
        QVERIFY(NamedPropMap::bytesFromWellKnownSet(QUuid(QString::fromLatin1(set))) > 12);
}

QTEST_GUILESS_MAIN(TestNamedPropMap)
#include "tst_namedpropmap.moc"
