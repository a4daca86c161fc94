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
bool HeapBlocks<F>::open(const BlockLocation<F> *dataBlock)
{
    m_blocks.clear();
    m_root = QByteArray();
    m_tree = false;
    if (!dataBlock || dataBlock->size < kMinHeapBlockSize)
        return false;
    m_root = m_reader.readRaw(dataBlock);
    if (m_root.isNull())
        return false;
    if (!IsInternalBid(dataBlock->bid)) {
        m_blocks.push_back(dataBlock);
        return true;
    }
    // A heap spread over several blocks. An internal block of any other
    // form is no heap.
    if (!BlockReader<F>::isDataTree(m_root)) {
        m_reader.markCut();
        return false;
    }
    m_tree = true;
    QSet<typename F::Id> seen;
    // The data blocks of one XBLOCK; false at a block named before.
    const auto addLeaves = [&](const QByteArray &tree) {
        const auto *p = reinterpret_cast<const uchar *>(tree.constData());
        const qsizetype count = m_reader.treeEntries(tree);
        for (qsizetype i = 0; i < count; ++i) {
            const BlockLocation<F> *child = m_reader.find(F::readId(p + 8 + i * F::kIdSize));
            if (child && IsInternalBid(child->bid))
                child = nullptr;
            if (child && seen.contains(child->bid))
                return false;
            if (child)
                seen.insert(child->bid);
            m_blocks.push_back(child);
        }
        return true;
    };
    if (BlockReader<F>::isDataTree(m_root, 1)) {
        addLeaves(m_root);
        return true;
    }
    // Two levels: XBLOCKs under the root, each with its data blocks.
    const auto *p = reinterpret_cast<const uchar *>(m_root.constData());
    const qsizetype count = m_reader.treeEntries(m_root);
    for (qsizetype i = 0; i < count; ++i) {
        const BlockLocation<F> *branch = m_reader.find(F::readId(p + 8 + i * F::kIdSize));
        const QByteArray bytes = branch && IsInternalBid(branch->bid) ? m_reader.readRaw(branch) : QByteArray();
        if (!BlockReader<F>::isDataTree(bytes, 1)) {
            m_reader.markCut();
            break;
        }
        if (!addLeaves(bytes))
            break;
    }
    return true;
}

template <class F>
HeapBlock HeapBlocks<F>::read(size_t i)
{
    const BlockLocation<F> *block = m_blocks[i];
    QByteArray bytes = m_tree ? (block ? m_reader.readRaw(block) : QByteArray()) : std::move(m_root);
    if (bytes.isNull())
        return {};
    m_reader.decodeHeap(bytes, block->bid);
    return heapBlock(std::move(bytes));
}

template <class F>
void HeapBlocks<F>::checkAllRead(qint64 bytesRead) const
{
    if (m_tree)
        m_reader.checkTreeRead(m_root, bytesRead);
}

template <class F>
bool load(const BlockReader<F> &reader, const BlockLocation<F> *dataBlock, NodeHeap &heap)
{
    heap.blocks.clear();
    HeapBlocks<F> blocks(reader);
    if (!blocks.open(dataBlock))
        return false;
    heap.blocks.reserve(blocks.count());
    qint64 read = 0;
    for (size_t i = 0; i < blocks.count(); ++i) {
        heap.blocks.push_back(blocks.read(i));
        read += heap.blocks.back().data.size();
    }
    // A heap block missing takes the values in it with it.
    blocks.checkAllRead(read);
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

template class HeapBlocks<Format2002>;
template class HeapBlocks<Format2003>;
template bool load(const BlockReader<Format2002> &, const BlockLocation<Format2002> *, NodeHeap &);
template bool load(const BlockReader<Format2003> &, const BlockLocation<Format2003> *, NodeHeap &);
template bool resolve(const BlockReader<Format2002> &, const SubnodeList<Format2002> &, const NodeHeap &,
                      quint32, ByteRange &, qint32);
template bool resolve(const BlockReader<Format2003> &, const SubnodeList<Format2003> &, const NodeHeap &,
                      quint32, ByteRange &, qint32);

} // namespace HeapReader
