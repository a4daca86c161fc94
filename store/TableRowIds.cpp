/*
 * Reads a table context's row identifiers, loading each heap block only when a heap id first
 * points into it, so a contents table's row texts are not read. LazyHeap opens the block list and
 * loads block 0 for the heap header. read() then hands LazyHeap's resolve to
 * ContextLayout::rowIds, which walks the row index.
 */
#include "store/TableRowIds.h"

#include "store/ContextLayout.h"
#include "store/NodeHeap.h"

namespace TableRowIds {

namespace {

// A node's heap whose blocks are read when first resolved into.
template <class F>
class LazyHeap {
public:
    explicit LazyHeap(const BlockReader<F> &reader) : m_reader(reader), m_blocks(reader) {}

    bool open(const BlockLocation<F> *dataBlock)
    {
        if (!m_blocks.open(dataBlock))
            return false;
        // Blocks not loaded yet stay empty until resolve first reaches them; m_tried keeps a block
        // that failed from being read again.
        m_heap.blocks.resize(m_blocks.count());
        m_tried.assign(m_blocks.count(), false);
        if (!m_tried.empty())
            load(0);
        return true;
    }

    const NodeHeap &heap() const { return m_heap; }

    bool resolve(quint32 hnid, qint32 rowSize, ByteRange &range)
    {
        // The block index is the hnid's high 16 bits: hnid 0x00020020 lies in block 2.
        const size_t block = hnid >> 16;
        if (!HeapReader::isSubnodeHnid(hnid) && block < m_tried.size() && !m_tried[block])
            load(block);
        return HeapReader::resolve(m_reader, m_none, m_heap, hnid, range, rowSize);
    }

private:
    void load(size_t block)
    {
        m_tried[block] = true;
        m_heap.blocks[block] = m_blocks.read(block);
    }

    const BlockReader<F> &m_reader;
    HeapReader::HeapBlocks<F> m_blocks;
    // The row index lies in the heap: no subnode is read.
    const SubnodeList<F> m_none;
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
    // 0x7C is the table context signature, the same one readInfo checks.
    if (!heap.open(dataBlock) || !heap.heap().header(signature, userRoot) || signature != 0x7C)
        return false;
    return ContextLayout::rowIds([&](quint32 hnid, qint32 rowSize, ByteRange &range) {
        return heap.resolve(hnid, rowSize, range);
    }, userRoot, ids, whole);
}

template bool read(const BlockReader<Format2002> &, const BlockLocation<Format2002> *, std::vector<quint32> &, bool &);
template bool read(const BlockReader<Format2003> &, const BlockLocation<Format2003> *, std::vector<quint32> &, bool &);

} // namespace TableRowIds
