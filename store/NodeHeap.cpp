#include "store/NodeHeap.h"

#include <QSet>

bool NodeHeap::header(quint8 &clientSignature, quint32 &userRoot) const
{
    if (blocks.empty() || blocks.front().data.size() < 8)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(blocks.front().data.constData());
    if (p[2] != 0xEC)
        return false;
    clientSignature = p[3];
    userRoot = PstBytes::u32(p + 4);
    return true;
}

namespace HeapReader {

namespace {
HeapBlock heapBlock(QByteArray data)
{
    HeapBlock b;
    b.pageMapOffset = data.size() >= 2 ? PstBytes::u16(reinterpret_cast<const uchar *>(data.constData())) : 0;
    b.data = std::move(data);
    return b;
}
} // namespace

template <class F>
bool load(const BlockReader<F> &reader, const BlockLocation<F> *dataBlock, NodeHeap &heap)
{
    heap.blocks.clear();
    if (!dataBlock || dataBlock->size < kMinHeapBlockSize)
        return false;
    QByteArray raw = reader.readRaw(dataBlock);
    if (raw.isNull())
        return false;

    const auto *p = reinterpret_cast<const uchar *>(raw.constData());
    if (IsInternalBid(dataBlock->bid)) {
        // A heap spread over several blocks: each data block of the XBLOCK
        // is one heap block. An internal block of any other form is no heap.
        if (!BlockReader<F>::isDataTree(raw, 1)) {
            reader.markCut();
            return false;
        }
        const qsizetype count = reader.treeEntries(raw);
        heap.blocks.reserve(size_t(count));
        QSet<typename F::Id> seen;
        qint64 read = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const BlockLocation<F> *child = reader.find(F::readId(p + 8 + i * F::kIdSize));
            // A block is never part of one heap twice: the heap ends there.
            if (child && !IsInternalBid(child->bid)) {
                if (seen.contains(child->bid))
                    break;
                seen.insert(child->bid);
            }
            QByteArray bytes = child && !IsInternalBid(child->bid) ? reader.readRaw(child) : QByteArray();
            if (!bytes.isNull())
                reader.decodeHeap(bytes, child->bid);
            read += bytes.size();
            heap.blocks.push_back(bytes.isNull() ? HeapBlock() : heapBlock(std::move(bytes)));
        }
        // A heap block missing takes the values in it with it.
        reader.checkTreeRead(raw, read);
        return true;
    }
    reader.decodeHeap(raw, dataBlock->bid);
    heap.blocks.push_back(heapBlock(std::move(raw)));
    return true;
}

bool allocEntries(const uchar *data, quint32 length, quint64 at, quint16 &start, quint16 &end)
{
    if (at + 4 > length)
        return false;
    start = PstBytes::u16(data + at);
    end = PstBytes::u16(data + at + 2);
    return true;
}

bool allocBounds(const uchar *data, quint32 length, quint32 ibHnpm, quint16 hid, quint16 &start, quint16 &end)
{
    if (!data || (hid & 0x1F) != 0 || ibHnpm == 0)
        return false;
    const quint32 index = hid >> 5;
    // HNPAGEMAP: cAlloc, cFree, then cAlloc + 1 offsets; the allocation's
    // are entries index - 1 and index. cAlloc lies before them.
    quint16 s = 0;
    quint16 e = 0;
    if (index == 0 || !allocEntries(data, length, quint64(ibHnpm) + 2 * quint64(index) + 2, s, e)
        || index > PstBytes::u16(data + ibHnpm))
        return false;
    start = s;
    end = e;
    return end >= start;
}

template <class F>
bool resolve(const BlockReader<F> &reader, const SubnodeList<F> &subnodes, const NodeHeap &heap,
             quint32 hnid, ByteRange &range, qint32 rowSize)
{
    range.clear();
    if (hnid == 0)
        return false;
    if (isSubnodeHnid(hnid)) {
        // A subnode the heap names that is not there is a loss.
        const BlockLocation<F> *block = SubnodeTree::find(subnodes, hnid);
        if (!block)
            reader.markCut();
        QByteArray bytes;
        if (reader.readSubnodeData(block, bytes, rowSize) <= 0)
            return false;
        range.hold(std::move(bytes));
        return true;
    }
    const quint32 blockIndex = hnid >> 16;
    if (blockIndex >= heap.blocks.size())
        return false;
    const HeapBlock &block = heap.blocks[blockIndex];
    const auto *data = reinterpret_cast<const uchar *>(block.data.constData());
    const quint32 length = quint32(block.data.size());
    quint16 start = 0;
    quint16 end = 0;
    if (block.data.isNull() || !allocBounds(data, length, block.pageMapOffset, quint16(hnid), start, end)
        || start >= length || end >= length)
        return false;
    range.set(data + start, data + end);
    return true;
}

template bool load(const BlockReader<Format2002> &, const BlockLocation<Format2002> *, NodeHeap &);
template bool load(const BlockReader<Format2003> &, const BlockLocation<Format2003> *, NodeHeap &);
template bool resolve(const BlockReader<Format2002> &, const SubnodeList<Format2002> &, const NodeHeap &,
                      quint32, ByteRange &, qint32);
template bool resolve(const BlockReader<Format2003> &, const SubnodeList<Format2003> &, const NodeHeap &,
                      quint32, ByteRange &, qint32);

} // namespace HeapReader
