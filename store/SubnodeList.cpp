#include "store/SubnodeList.h"

#include "store/VisitedSet.h"

namespace {

template <class F>
class TreeReader {
    static constexpr int kHeaderSize = F::kUnicode ? 8 : 4;
    static constexpr int entryWidth(int level) { return (level == 0 ? 3 : 2) * F::kIdSize; }

    // The level of a subnode block (0 SLBLOCK, 1 SIBLOCK, from btype 2); -1
    // for any other block.
    static int subnodeBlockLevel(const QByteArray &bytes)
    {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        return bytes.size() >= kHeaderSize && p[0] == 0x02 && p[1] <= 1 ? p[1] : -1;
    }

public:
    using Location = BlockLocation<F>;

    explicit TreeReader(const BlockReader<F> &reader) : m_reader(reader) {}

    // Appends the entries of the tree under block; level says what the block
    // must be (0 SLBLOCK, 1 SIBLOCK, -1 either). A block that is missing,
    // named twice, not of that form or damaged, and an entry whose data
    // block is missing, lose what the item keeps there: the item is cut.
    void read(const Location *block, int level, quint16 depth, SubnodeList<F> &out)
    {
        if (!block || depth > SubnodeTree::kMaxDepth || !m_seen.insert(block)) {
            m_reader.markCut();
            return;
        }
        const QByteArray bytes = m_reader.readRaw(block);
        if (bytes.isNull())
            return;
        const int blockLevel = subnodeBlockLevel(bytes);
        if (blockLevel < 0 || (level >= 0 && blockLevel != level)) {
            m_reader.markCut();
            return;
        }
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        const int width = entryWidth(blockLevel);
        // A subnode block is as long as its entries: a count that does not
        // fill it, or names more than it holds, has been damaged. The
        // entries it holds are read all the same.
        const qsizetype stated = PstBytes::u16(p + 2);
        if (stated == 0 || kHeaderSize + stated * width != bytes.size())
            m_reader.markCut();
        const qsizetype count = qMin<qsizetype>(stated, (bytes.size() - kHeaderSize) / width);
        quint32 lastNid = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const uchar *e = p + kHeaderSize + i * width;
            // Entries are sorted by the low 32 bits of their nid (the high
            // ones of a Unicode nid hold no meaning): one out of order has
            // been damaged, and so may others be.
            const quint32 nid = quint32(F::readId(e));
            if (i > 0 && nid <= lastNid)
                m_reader.markCut();
            lastNid = nid;
            if (blockLevel == 1) {
                // SIENTRY: the SLBLOCK holding the entries from this nid on.
                read(m_reader.find(F::readId(e + F::kIdSize)), 0, depth, out);
                continue;
            }
            const typename F::Id bidData = F::readId(e + F::kIdSize);
            if (!bidData)
                continue;
            const Location *data = m_reader.find(bidData);
            if (!data) {
                m_reader.markCut();
                continue;
            }
            out.push_back({nid, data, depth});
            if (const typename F::Id bidSub = F::readId(e + 2 * F::kIdSize))
                read(m_reader.find(bidSub), -1, quint16(depth + 1), out);
        }
    }

private:
    const BlockReader<F> &m_reader;
    VisitedSet<const Location *> m_seen;
};

} // namespace

namespace SubnodeTree {

template <class F>
SubnodeList<F> read(const BlockReader<F> &reader, const BlockLocation<F> *block)
{
    SubnodeList<F> out;
    if (block)
        TreeReader<F>(reader).read(block, -1, 0, out);
    return out;
}

namespace {
template <class F>
qsizetype indexOf(const SubnodeList<F> &list, quint32 nid)
{
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
        if (list[size_t(i)].depth == 0 && list[size_t(i)].nid == nid)
            return i;
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
        if (list[size_t(i)].nid == nid)
            return i;
    return -1;
}
} // namespace

template <class F>
const BlockLocation<F> *find(const SubnodeList<F> &list, quint32 nid)
{
    const qsizetype i = indexOf(list, nid);
    return i < 0 ? nullptr : list[size_t(i)].dataBlock;
}

template <class F>
SubnodeList<F> nested(const SubnodeList<F> &list, quint32 nid)
{
    SubnodeList<F> out;
    const qsizetype i = indexOf(list, nid);
    if (i < 0)
        return out;
    const quint16 base = list[size_t(i)].depth;
    for (size_t k = size_t(i) + 1; k < list.size() && list[k].depth > base; ++k)
        out.push_back({list[k].nid, list[k].dataBlock, quint16(list[k].depth - base - 1)});
    return out;
}

template SubnodeList<Format2002> read(const BlockReader<Format2002> &, const BlockLocation<Format2002> *);
template SubnodeList<Format2003> read(const BlockReader<Format2003> &, const BlockLocation<Format2003> *);
template const BlockLocation<Format2002> *find(const SubnodeList<Format2002> &, quint32);
template const BlockLocation<Format2003> *find(const SubnodeList<Format2003> &, quint32);
template SubnodeList<Format2002> nested(const SubnodeList<Format2002> &, quint32);
template SubnodeList<Format2003> nested(const SubnodeList<Format2003> &, quint32);

} // namespace SubnodeTree
