#include "store/SubnodeList.h"

#include "store/VisitedSet.h"

namespace {

template <class F>
class TreeReader {
public:
    using Location = BlockLocation<F>;

    explicit TreeReader(const BlockReader<F> &reader) : m_reader(reader) {}

    // Appends the entries of the tree under block; level says what the block
    // must be (0 SLBLOCK, 1 SIBLOCK, -1 either).
    void read(const Location *block, int level, quint16 depth, SubnodeList<F> &out)
    {
        if (!block || depth > SubnodeTree::kMaxDepth || !m_seen.insert(block))
            return;
        const QByteArray bytes = m_reader.readRaw(block);
        const int header = F::kUnicode ? 8 : 4;
        if (bytes.size() < header || uchar(bytes[0]) != 0x02)
            return;
        const int blockLevel = uchar(bytes[1]);
        if (blockLevel > 1 || (level >= 0 && blockLevel != level))
            return;
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        const int width = (blockLevel == 0 ? 3 : 2) * F::kIdSize;
        const qsizetype count = qMin<qsizetype>(PstBytes::u16(p + 2), (bytes.size() - header) / width);
        for (qsizetype i = 0; i < count; ++i) {
            const uchar *e = p + header + i * width;
            if (blockLevel == 1) {
                // SIENTRY: the SLBLOCK holding the entries from this nid on.
                read(m_reader.find(F::readId(e + F::kIdSize)), 0, depth, out);
                continue;
            }
            const typename F::Id bidData = F::readId(e + F::kIdSize);
            const Location *data = bidData ? m_reader.find(bidData) : nullptr;
            if (!data)
                continue;
            out.push_back({quint32(F::readId(e)), data, depth});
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
