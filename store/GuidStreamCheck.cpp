#include "store/GuidStreamCheck.h"

#include "store/ContextLayout.h"
#include "store/CrcByteChange.h"
#include "store/NodeHeap.h"

#include <optional>
#include <utility>

namespace GuidStreamCheck {

namespace {

constexpr quint16 kGuidStream = 0x0002;

// The stream as the property context gives it: the record of its last
// property of that id (id, type, value field) and the bytes it names.
struct Stream {
    QByteArray record;
    QByteArray bytes;
    bool operator==(const Stream &) const = default;
};

template <class F>
Stream streamOf(const BlockReader<F> &reader, const SubnodeList<F> &subnodes, const NodeHeap &heap)
{
    quint8 signature = 0;
    quint32 userRoot = 0;
    if (!heap.header(signature, userRoot) || signature != quint8(ContextKind::Property))
        return {};
    const ContextLayout::Resolve resolve = [&](quint32 hnid, qint32 rowSize, ByteRange &range) {
        return HeapReader::resolve(reader, subnodes, heap, hnid, range, rowSize);
    };
    QByteArray records;
    if (!ContextLayout::propertyRecords(resolve, userRoot, records))
        return {};
    Stream stream;
    const auto *p = reinterpret_cast<const uchar *>(records.constData());
    for (qsizetype at = 0; at + 8 <= records.size(); at += 8) {
        if (PstBytes::u16(p + at) == kGuidStream)
            stream.record = records.mid(at, 8);
    }
    if (stream.record.isNull())
        return stream;
    const quint32 hnid = PstBytes::u32(reinterpret_cast<const uchar *>(stream.record.constData()) + 4);
    ByteRange range;
    if (HeapReader::isSubnodeHnid(hnid))
        stream.bytes = reader.readData(SubnodeTree::find(subnodes, hnid));
    else if (HeapReader::resolve(reader, subnodes, heap, hnid, range, 0))
        stream.bytes = range.copy();
    return stream;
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

// Whether a block's damage may reach anything it holds: its data changed,
// or it cannot be told where.
bool reaches(const std::optional<CrcByteChange::Change> &change)
{
    return change && change->kind != CrcByteChange::Change::Recorded && change->kind != CrcByteChange::Change::None;
}

// The GUIDs a stream as written and the stream as read differ in.
void compare(const Stream &asRead, const Stream &written, Doubt &doubt)
{
    if (asRead.record != written.record || asRead.bytes.size() != written.bytes.size()) {
        doubt.all = true;
        return;
    }
    for (qsizetype at = 0; at < asRead.bytes.size(); at += 16) {
        if (asRead.bytes.mid(at, 16) != written.bytes.mid(at, 16))
            doubt.indexes.push_back(quint32(3 + at / 16));
    }
}

} // namespace

template <class F>
Doubt check(const BlockReader<F> &reader, ReadBudget &probe, const BlockLocation<F> *dataBlock,
            const BlockLocation<F> *subnodeBlock, const SubnodeList<F> &subnodes)
{
    Doubt doubt;
    HeapReader::HeapBlocks<F> blocks(reader);
    NodeHeap heap;
    if (!blocks.open(dataBlock))
        return {true, {}};
    for (size_t i = 0; i < blocks.count(); ++i)
        heap.blocks.push_back(blocks.read(i));
    const Stream asRead = streamOf(reader, subnodes, heap);
    QByteArray raw;
    // The tree that says which blocks the heap is.
    if (asRead.record.isNull() || (blocks.isTree() && reaches(damageOf(reader, probe, dataBlock, raw))))
        return {true, {}};
    using Change = CrcByteChange::Change;
    for (size_t i = 0; i < blocks.count() && !doubt.all; ++i) {
        const BlockLocation<F> *block = blocks.location(i);
        const auto change = damageOf(reader, probe, block, raw);
        if (!reaches(change))
            continue;
        if (change->kind != Change::Data) {
            doubt.all = true;
            break;
        }
        raw[change->offset] = char(quint8(raw[change->offset]) ^ change->mask);
        reader.decodeHeap(raw, block->bid);
        // The heap with this block as written, for as long as it is read.
        HeapBlock written;
        written.pageMapOffset = raw.size() >= 2 ? PstBytes::u16(reinterpret_cast<const uchar *>(raw.constData())) : 0;
        written.data = raw;
        std::swap(heap.blocks[i], written);
        compare(asRead, streamOf(reader, subnodes, heap), doubt);
        std::swap(heap.blocks[i], written);
    }
    // A stream kept in a subnode: the subnode tree that finds it (one
    // SLBLOCK; the blocks under an SIBLOCK are not looked at), and its own
    // block.
    const quint32 hnid = PstBytes::u32(reinterpret_cast<const uchar *>(asRead.record.constData()) + 4);
    if (doubt.all || !HeapReader::isSubnodeHnid(hnid))
        return doubt;
    const BlockLocation<F> *block = SubnodeTree::find(subnodes, hnid);
    const bool treeDamaged = reaches(damageOf(reader, probe, subnodeBlock, raw));
    if (treeDamaged || raw.size() < 2 || raw[1] != 0 || !block || IsInternalBid(block->bid))
        return {true, {}};
    const auto change = damageOf(reader, probe, block, raw);
    if (!reaches(change))
        return doubt;
    if (change->kind != Change::Data)
        return {true, {}};
    raw[change->offset] = char(quint8(raw[change->offset]) ^ change->mask);
    reader.decode(raw, block->bid);
    compare(asRead, Stream{asRead.record, raw}, doubt);
    return doubt;
}

template Doubt check<Format2002>(const BlockReader<Format2002> &, ReadBudget &, const BlockLocation<Format2002> *,
                                 const BlockLocation<Format2002> *, const SubnodeList<Format2002> &);
template Doubt check<Format2003>(const BlockReader<Format2003> &, ReadBudget &, const BlockLocation<Format2003> *,
                                 const BlockLocation<Format2003> *, const SubnodeList<Format2003> &);

} // namespace GuidStreamCheck
