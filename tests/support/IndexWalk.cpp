#include "tests/support/IndexWalk.h"

#include <QtEndian>

#include <algorithm>
#include <set>

namespace {

constexpr qsizetype kPage = 512;

struct Layout {
    bool unicode;
    qsizetype idSize;      // identifiers and offsets
    qsizetype counts;      // entry count, slots, entry size, level
    qsizetype trailer;     // block trailer size
    qsizetype crcInTrailer;
};

quint64 readId(const QByteArray &image, qsizetype at, bool unicode)
{
    const auto *p = reinterpret_cast<const uchar *>(image.constData()) + at;
    return unicode ? qFromLittleEndian<quint64>(p) : qFromLittleEndian<quint32>(p);
}

// Calls leaf(page, entry offsets) for every leaf page below root, in key
// order; pages met twice or reaching past the image are left out.
template <class Leaf>
void walk(const QByteArray &image, const Layout &l, quint64 root, Leaf &&leaf)
{
    std::set<quint64> seen;
    const auto visit = [&](auto &self, quint64 page, int depth) -> void {
        if (depth > 16 || page + kPage > quint64(image.size()) || !seen.insert(page).second)
            return;
        const qsizetype at = qsizetype(page);
        const int count = uchar(image[at + l.counts]);
        const int entrySize = uchar(image[at + l.counts + 2]);
        const int level = uchar(image[at + l.counts + 3]);
        if (entrySize == 0 || count * entrySize > l.counts)
            return;
        if (level == 0) {
            leaf(page, count, entrySize);
            return;
        }
        for (int i = 0; i < count; ++i)
            self(self, readId(image, at + i * entrySize + 2 * l.idSize, l.unicode), depth + 1);
    };
    visit(visit, root, 0);
}

} // namespace

IndexWalk IndexWalk::of(const QByteArray &image)
{
    IndexWalk out;
    if (image.size() < kPage)
        return out;
    out.unicode = qFromLittleEndian<quint16>(image.constData() + 10) >= 23;
    const Layout l = out.unicode ? Layout{true, 8, 488, 16, 4} : Layout{false, 4, 496, 12, 8};
    // The root: a reserved field, the file end, the last allocation map, two
    // free counts, then the node and block B-trees' identifier and offset.
    const qsizetype root = out.unicode ? 180 : 164;
    const qsizetype trees = root + 4 + 4 * l.idSize;
    const quint64 nbt = readId(image, trees + l.idSize, l.unicode);
    const quint64 bbt = readId(image, trees + 3 * l.idSize, l.unicode);

    walk(image, l, bbt, [&](quint64 page, int count, int entrySize) {
        for (int i = 0; i < count; ++i) {
            const qsizetype e = qsizetype(page) + i * entrySize;
            Block b;
            b.bid = readId(image, e, l.unicode);
            b.offset = readId(image, e + l.idSize, l.unicode);
            b.size = qFromLittleEndian<quint16>(image.constData() + e + 2 * l.idSize);
            const quint64 end = b.offset + (quint64(b.size) + quint64(l.trailer) + 63) / 64 * 64;
            b.crcField = end - quint64(l.trailer) + quint64(l.crcInTrailer);
            if (end <= quint64(image.size()))
                out.blocks.push_back(b);
        }
    });
    std::sort(out.blocks.begin(), out.blocks.end(), [](const Block &a, const Block &b) { return a.offset < b.offset; });

    walk(image, l, nbt, [&](quint64 page, int count, int entrySize) {
        out.nodeLeaves.push_back(page);
        for (int i = 0; i < count; ++i) {
            const qsizetype e = qsizetype(page) + i * entrySize;
            Node n;
            n.nid = quint32(readId(image, e, l.unicode));
            n.bidData = readId(image, e + l.idSize, l.unicode);
            n.bidSub = readId(image, e + 2 * l.idSize, l.unicode);
            n.parent = qFromLittleEndian<quint32>(image.constData() + e + 3 * l.idSize);
            n.leaf = page;
            out.nodes.push_back(n);
        }
    });
    return out;
}

const IndexWalk::Block *IndexWalk::block(quint64 bid) const
{
    const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block &b) { return (b.bid & ~1ull) == (bid & ~1ull); });
    return it == blocks.end() ? nullptr : &*it;
}

const IndexWalk::Node *IndexWalk::node(quint32 nid) const
{
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node &n) { return n.nid == nid; });
    return it == nodes.end() ? nullptr : &*it;
}
