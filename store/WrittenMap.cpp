#include "store/WrittenMap.h"

#include "store/ContextLayout.h"
#include "store/CrcByteChange.h"
#include "store/NodeHeap.h"
#include "store/PropertyRowReader.h"

#include <optional>
#include <utility>

namespace WrittenMap {

namespace {

constexpr quint16 kGuidStream = 0x0002;
constexpr quint16 kEntryStream = 0x0003;
constexpr quint16 kStringStream = 0x0004;
// Heap blocks read again with their byte put back, at most: each such read
// reads the whole map, and damage spread over more blocks is no damage of
// single bytes here and there.
constexpr int kMaxPutBack = 4;

// What the map's property context gives: its streams (the last value of
// each id) and its buckets.
struct Parts {
    bool read = false;
    bool hasGuids = false;
    qint32 guidType = 0;
    QByteArray guids;
    QByteArray entries;
    QByteArray strings;
    NamedPropMap::Buckets buckets;
};

template <class F>
Parts partsOf(const BlockReader<F> &reader, const SubnodeList<F> &subnodes, const NodeHeap &heap)
{
    Parts parts;
    PropRows rows;
    if (!PropertyRowReader::read(reader, heap, subnodes, ContextKind::Property, rows) || rows.empty())
        return parts;
    parts.read = true;
    for (const PropValue &v : rows.front().values) {
        if (v.id == kGuidStream) {
            parts.hasGuids = true;
            parts.guidType = v.type;
            parts.guids = v.data;
        }
        if (v.id == kEntryStream)
            parts.entries = v.data;
        if (v.id == kStringStream)
            parts.strings = v.data;
    }
    parts.buckets = NamedPropMap::bucketsOf(rows.front());
    return parts;
}

// The value fields of the property context's records: where the streams
// (the last record of each id) and the buckets are kept.
struct Places {
    quint32 guids = 0;
    quint32 entries = 0;
    quint32 strings = 0;
    std::vector<quint32> bucketSubnodes;
    std::vector<quint32> subnodes;   // of every value kept in one
};
Places placesOf(const NodeHeap &heap, const ContextLayout::Resolve &resolve, quint32 bucketCount)
{
    Places places;
    quint8 signature = 0;
    quint32 userRoot = 0;
    QByteArray records;
    if (!heap.header(signature, userRoot) || !ContextLayout::propertyRecords(resolve, userRoot, records))
        return places;
    const auto *p = reinterpret_cast<const uchar *>(records.constData());
    for (qsizetype at = 0; at + 8 <= records.size(); at += 8) {
        const quint16 id = PstBytes::u16(p + at);
        const quint32 hnid = PstBytes::u32(p + at + 4);
        if (id == kGuidStream)
            places.guids = hnid;
        if (id == kEntryStream)
            places.entries = hnid;
        if (id == kStringStream)
            places.strings = hnid;
        if (!HeapReader::isSubnodeHnid(hnid))
            continue;
        places.subnodes.push_back(hnid);
        if (id >= 0x1000 && quint32(id - 0x1000) < bucketCount)
            places.bucketSubnodes.push_back(hnid);
    }
    return places;
}

// What damage a block holds: none where it reads as written (or from an
// intact copy); else where one changed byte lies, its bytes in raw.
template <class F>
std::optional<CrcByteChange::Change> damageOf(const BlockReader<F> &reader, ReadBudget &probe,
                                              const BlockLocation<F> *block, QByteArray &raw)
{
    raw = QByteArray();
    if (!block)
        return std::nullopt;
    probe = ReadBudget(qint64(1) << 30);
    raw = reader.readRaw(block);
    if (!probe.cut())
        return std::nullopt;
    const quint64 extent = (quint64(block->size) + F::kBlockTrailerSize + 63) / 64 * 64;
    const QByteArray trailer = reader.readRaw(block->offset + extent - F::kBlockTrailerSize, F::kBlockTrailerSize);
    if (raw.size() != qsizetype(block->size) || trailer.isNull())
        return CrcByteChange::Change{};
    return CrcByteChange::locate(reinterpret_cast<const uchar *>(raw.constData()), raw.size(),
                                 F::readTrailer(reinterpret_cast<const uchar *>(trailer.constData())).crc);
}

// Whether the byte at offset of a heap block is one of the bytes of a
// stream (kGuidStream, kEntryStream, kStringStream), in the heap as it is:
// a byte of its GUIDs, records or names, not of where they lie.
bool inStream(const NodeHeap &heap, const ContextLayout::Resolve &resolve, quint16 id, size_t block, qint64 offset)
{
    ByteRange range;
    const Places places = placesOf(heap, resolve, 0);
    const quint32 hnid = id == kGuidStream ? places.guids : id == kEntryStream ? places.entries : places.strings;
    if (!hnid || HeapReader::isSubnodeHnid(hnid) || !resolve(hnid, 0, range))
        return false;
    const auto *at = reinterpret_cast<const uchar *>(heap.blocks[block].data.constData()) + offset;
    return range.begin <= at && at < range.end;
}

// Notes a stream as written where the byte put back moves it, or changes
// where it ends, and none of its bytes (ownByte): its bytes as read, where
// they were written. Bytes put back in two blocks that give two: neither.
void noteMoved(MovedStream &moved, const QByteArray &asRead, const QByteArray &written, bool ownByte)
{
    if (ownByte || written.isNull() || written == asRead)
        return;
    moved.twoWays = moved.twoWays || (!moved.bytes.isNull() && moved.bytes != written);
    moved.bytes = moved.twoWays ? QByteArray() : written;
}

// Whether a block's damage may reach anything it holds: its data changed,
// or it cannot be told where.
bool reaches(const std::optional<CrcByteChange::Change> &change)
{
    return change && change->kind != CrcByteChange::Change::Recorded && change->kind != CrcByteChange::Change::None;
}

// A GUID that shares at least half its bytes with one of the commonly used
// property sets may be that set, a few changed bytes away. One that lies
// farther from all of them is a set of the store's own, which no reader
// gives meaning: its entries mean the same whatever its bytes, and a few
// changed bytes make it of no set a reader knows.
constexpr int kNearWellKnown = 8;
bool nearWellKnown(const QByteArray &guids, quint32 index)
{
    return NamedPropMap::bytesFromWellKnownSet(NamedPropMap::propertySet(index, guids)) <= kNearWellKnown;
}

// Findings where any GUID of the stream may have changed.
Findings everyGuid()
{
    Findings findings;
    findings.allGuids = true;
    return findings;
}

// Notes the GUID stream as written. Bytes put back in two blocks that
// change it two ways: neither alone gives it.
void noteWrittenGuids(const QByteArray &guids, bool moved, Findings &findings)
{
    const bool other = !findings.guids.isNull() && (findings.guids != guids || findings.guidsMoved != moved);
    findings.guids = other ? QByteArray() : guids;
    findings.guidsMoved = !other && moved;
    findings.allGuids = findings.allGuids || other;
}

// The GUIDs in which the stream as written differs from the stream as read,
// where either is near a well-known set; and the stream as written where
// it differs.
void compareGuids(const Parts &asRead, const Parts &written, Findings &findings)
{
    if (written.read && written.guids != asRead.guids)
        noteWrittenGuids(written.guids, false, findings);
    if (!written.read || asRead.hasGuids != written.hasGuids || asRead.guidType != written.guidType
        || asRead.guids.size() != written.guids.size()) {
        findings.allGuids = true;
        return;
    }
    for (qsizetype at = 0; at < asRead.guids.size(); at += 16) {
        const auto index = quint32(3 + at / 16);
        if (asRead.guids.mid(at, 16) != written.guids.mid(at, 16)
            && (nearWellKnown(asRead.guids, index) || nearWellKnown(written.guids, index)))
            findings.guidIndexes.push_back(index);
    }
}

// The byte put back moves the GUID stream, or changes where it ends, and
// none of its bytes: the stream as written is the one to read. Its GUIDs
// are bytes as read, in places a guess gives: only a well-known set is
// confirmed so, the others need a witness of their own.
void moveGuids(const Parts &written, Findings &findings)
{
    noteWrittenGuids(written.guids, true, findings);
    for (quint32 index = 3; (quint64(index) - 3) * 16 + 16 <= quint64(written.guids.size()); ++index) {
        if (NamedPropMap::bytesFromWellKnownSet(NamedPropMap::propertySet(index, written.guids)) != 0)
            findings.guidIndexes.push_back(index);
    }
}

// A byte put back is the likeliest change, not the only one: two changed
// bytes may give the CRC of one elsewhere. A GUID it leaves as read is
// confirmed only where a second witness agrees: the set is a well-known one,
// or one of the store's own. The others, near a well-known set, stay in
// doubt.
void doubtNearWellKnown(const QByteArray &guids, Findings &findings)
{
    for (quint32 index = 3; (quint64(index) - 3) * 16 + 16 <= quint64(guids.size()); ++index) {
        const int differ = NamedPropMap::bytesFromWellKnownSet(NamedPropMap::propertySet(index, guids));
        if (differ > 0 && differ <= kNearWellKnown)
            findings.guidIndexes.push_back(index);
    }
}

} // namespace

template <class F>
Findings read(const BlockReader<F> &reader, ReadBudget &probe, const BlockLocation<F> *dataBlock,
              const BlockLocation<F> *subnodeBlock, const SubnodeList<F> &subnodes)
{
    Findings findings;
    HeapReader::HeapBlocks<F> blocks(reader);
    NodeHeap heap;
    if (!blocks.open(dataBlock))
        return everyGuid();
    for (size_t i = 0; i < blocks.count(); ++i)
        heap.blocks.push_back(blocks.read(i));
    const Parts asRead = partsOf(reader, subnodes, heap);
    QByteArray raw;
    // The tree that says which blocks the heap is.
    if (!asRead.read || (blocks.isTree() && reaches(damageOf(reader, probe, dataBlock, raw))))
        return everyGuid();
    using Change = CrcByteChange::Change;
    int putBack = 0;
    int damaged = 0;
    bool missing = false;
    bool placed = false;   // a byte put back in a block the GUID stream depends on
    const ContextLayout::Resolve resolve = [&](quint32 hnid, qint32 rowSize, ByteRange &range) {
        return HeapReader::resolve(reader, subnodes, heap, hnid, range, rowSize);
    };
    for (size_t i = 0; i < blocks.count(); ++i) {
        const BlockLocation<F> *block = blocks.location(i);
        missing = missing || heap.blocks[i].data.isNull();
        const auto change = damageOf(reader, probe, block, raw);
        if (!reaches(change))
            continue;
        ++damaged;
        if (change->kind != Change::Data || ++putBack > kMaxPutBack) {
            findings.allGuids = true;
            continue;
        }
        placed = true;
        raw[change->offset] = char(quint8(raw[change->offset]) ^ change->mask);
        reader.decodeHeap(raw, block->bid);
        // The heap with this block as written, for as long as it is read.
        HeapBlock written;
        written.pageMapOffset = raw.size() >= 2 ? PstBytes::u16(reinterpret_cast<const uchar *>(raw.constData())) : 0;
        written.data = raw;
        std::swap(heap.blocks[i], written);
        const Parts parts = partsOf(reader, subnodes, heap);
        const bool guidByte = inStream(heap, resolve, kGuidStream, i, change->offset);
        const bool entryByte = inStream(heap, resolve, kEntryStream, i, change->offset);
        const bool nameByte = inStream(heap, resolve, kStringStream, i, change->offset);
        std::swap(heap.blocks[i], written);
        if (parts.read && parts.hasGuids && !guidByte && parts.guids != asRead.guids)
            moveGuids(parts, findings);
        else
            compareGuids(asRead, parts, findings);
        if (parts.read)
            findings.buckets.push_back(parts.buckets);
        if (parts.read) {
            noteMoved(findings.entries, asRead.entries, parts.entries, entryByte);
            noteMoved(findings.strings, asRead.strings, parts.strings, nameByte);
        }
    }
    const Places places = placesOf(heap, resolve, asRead.buckets.count);
    // The subnode tree (one SLBLOCK; the blocks under an SIBLOCK are not
    // looked at), for what the map keeps in subnodes.
    const bool treeDamaged
        = subnodeBlock && (reaches(damageOf(reader, probe, subnodeBlock, raw)) || raw.size() < 2 || raw[1] != 0);

    // The buckets as written, where that is known of each: every heap block
    // and every subnode of the map there (where a part of it is lost, what
    // it lost is not told), no heap block damaged but the one whose byte
    // was put back, and no bucket in a subnode that may have changed.
    bool bucketsKnown = !missing && damaged <= 1 && putBack == damaged && !treeDamaged;
    for (const quint32 nid : places.subnodes)
        bucketsKnown = bucketsKnown && SubnodeTree::find(subnodes, nid);
    for (const quint32 nid : places.bucketSubnodes) {
        const BlockLocation<F> *block = SubnodeTree::find(subnodes, nid);
        bucketsKnown = bucketsKnown && !treeDamaged && block && !reaches(damageOf(reader, probe, block, raw));
    }
    if (bucketsKnown && damaged == 0)
        findings.written = asRead.buckets;
    else if (bucketsKnown && findings.buckets.size() == 1)
        findings.written = findings.buckets.front();

    // A GUID stream kept in a subnode: that tree, and its own block.
    const quint32 hnid = places.guids;
    if (!findings.allGuids && HeapReader::isSubnodeHnid(hnid)) {
        const BlockLocation<F> *block = SubnodeTree::find(subnodes, hnid);
        const auto change = damageOf(reader, probe, block, raw);
        if (treeDamaged || !block || IsInternalBid(block->bid) || (reaches(change) && change->kind != Change::Data)) {
            findings.allGuids = true;
        } else if (reaches(change)) {
            placed = true;
            raw[change->offset] = char(quint8(raw[change->offset]) ^ change->mask);
            reader.decode(raw, block->bid);
            Parts written = asRead;
            written.guids = raw;
            compareGuids(asRead, written, findings);
        }
    }
    if (placed && !findings.allGuids)
        doubtNearWellKnown(findings.guidsMoved ? findings.guids : asRead.guids, findings);
    return findings;
}

template Findings read<Format2002>(const BlockReader<Format2002> &, ReadBudget &, const BlockLocation<Format2002> *,
                                   const BlockLocation<Format2002> *, const SubnodeList<Format2002> &);
template Findings read<Format2003>(const BlockReader<Format2003> &, ReadBudget &, const BlockLocation<Format2003> *,
                                   const BlockLocation<Format2003> *, const SubnodeList<Format2003> &);

} // namespace WrittenMap
