#include "store/TableRowIds.h"

#include "store/ContextLayout.h"
#include "store/NodeHeap.h"

namespace TableRowIds {

namespace {

// A node's heap whose blocks are read when first resolved into.
template <class F>
class LazyHeap {
public:
    explicit LazyHeap(const BlockReader<F> &reader) : m_reader(reader) {}

    bool open(const BlockLocation<F> *dataBlock)
    {
        if (!dataBlock || dataBlock->size < HeapReader::kMinHeapBlockSize)
            return false;
        QByteArray raw = m_reader.readRaw(dataBlock);
        if (raw.isNull())
            return false;
        const auto *p = reinterpret_cast<const uchar *>(raw.constData());
        if (IsInternalBid(dataBlock->bid) && p[0] == 0x01 && p[1] == 0x01) {
            // Each data block of the XBLOCK is one heap block.
            const qsizetype count = qMin<qsizetype>(PstBytes::u16(p + 2), (raw.size() - 8) / F::kIdSize);
            for (qsizetype i = 0; i < count; ++i) {
                const BlockLocation<F> *child = m_reader.find(F::readId(p + 8 + i * F::kIdSize));
                m_blocks.push_back(child && !IsInternalBid(child->bid) ? child : nullptr);
            }
        } else {
            m_blocks.push_back(dataBlock);
        }
        m_heap.blocks.resize(m_blocks.size());
        m_tried.assign(m_blocks.size(), false);
        if (m_blocks.empty())
            return true;
        m_tried[0] = true;
        if (m_blocks[0] == dataBlock)
            set(0, std::move(raw));
        else
            load(0);
        return true;
    }

    const NodeHeap &heap() const { return m_heap; }

    bool resolve(quint32 hnid, qint32 rowSize, ByteRange &range)
    {
        const size_t block = hnid >> 16;
        if (!HeapReader::isSubnodeHnid(hnid) && block < m_tried.size() && !m_tried[block]) {
            m_tried[block] = true;
            load(block);
        }
        return HeapReader::resolve(m_reader, m_none, m_heap, hnid, range, rowSize);
    }

private:
    void load(size_t block)
    {
        QByteArray bytes = m_blocks[block] ? m_reader.readRaw(m_blocks[block]) : QByteArray();
        if (!bytes.isNull())
            set(block, std::move(bytes));
    }

    void set(size_t block, QByteArray bytes)
    {
        m_reader.decodeHeap(bytes, m_blocks[block]->bid);
        HeapBlock &b = m_heap.blocks[block];
        b.pageMapOffset = bytes.size() >= 2 ? PstBytes::u16(reinterpret_cast<const uchar *>(bytes.constData())) : 0;
        b.data = std::move(bytes);
    }

    const BlockReader<F> &m_reader;
    // The row index lies in the heap: no subnode is read.
    const SubnodeList<F> m_none;
    std::vector<const BlockLocation<F> *> m_blocks;
    std::vector<bool> m_tried;
    NodeHeap m_heap;
};

} // namespace

template <class F>
bool read(const BlockReader<F> &reader, const BlockLocation<F> *dataBlock, std::vector<quint32> &ids, bool &whole)
{
    whole = false;
    LazyHeap<F> heap(reader);
    quint8 signature = 0;
    quint32 userRoot = 0;
    if (!heap.open(dataBlock) || !heap.heap().header(signature, userRoot) || signature != 0x7C)
        return false;
    return ContextLayout::rowIds([&](quint32 hnid, qint32 rowSize, ByteRange &range) {
        return heap.resolve(hnid, rowSize, range);
    }, userRoot, ids, whole);
}

template bool read(const BlockReader<Format2002> &, const BlockLocation<Format2002> *, std::vector<quint32> &, bool &);
template bool read(const BlockReader<Format2003> &, const BlockLocation<Format2003> *, std::vector<quint32> &, bool &);

} // namespace TableRowIds
