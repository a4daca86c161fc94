#include "store/MissedBlocks.h"

#include "store/PstCrc.h"
#include "store/PstFile.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

quint64 roundUp(quint64 v, quint64 a) { return (v + a - 1) / a * a; }

// Whether the file holds the block the index names whole: its data and the
// trailer at the end of its 64-byte extent, with the data's CRC in the
// trailer (or that CRC with one byte of its own changed, PstCrc::holds). A
// CRC of 0 (all-zero data) only counts when the trailer also names the
// block or its place, as the scan does. trailerBid: the identifier its
// trailer records, bit 0 cleared.
template <class F>
bool holdsBlock(const PstFile &file, const IndexedBlock<F> &b, typename F::Id &trailerBid)
{
    using Id = typename F::Id;
    constexpr quint64 kLargestExtent = (kMaxBlockDataSize + F::kBlockTrailerSize + 63) / 64 * 64;
    if (b.bid == 0 || b.size == 0 || b.size > kMaxBlockDataSize || b.offset == 0 || b.offset % 64 != 0
        || b.offset > std::numeric_limits<typename F::Offset>::max())
        return false;
    const quint64 extent = roundUp(quint64(b.size) + F::kBlockTrailerSize, 64);
    if (b.offset > file.size() || file.size() - b.offset < extent)
        return false;
    std::array<uchar, kLargestExtent> bytes;
    if (!file.readFully(b.offset, bytes.data(), qint64(extent)))
        return false;
    const BlockTrailer<Id> t = F::readTrailer(bytes.data() + extent - F::kBlockTrailerSize);
    trailerBid = t.bid & ~Id(1);
    const quint32 crc = PstCrc::compute(0, bytes.data(), b.size);
    if (!PstCrc::holds(crc, t.crc) || (t.crc == 0 && crc != 0))
        return false;
    return crc != 0 || (t.bid & ~Id(1)) == b.bid || t.signature == BlockSignature(b.offset, b.bid);
}

// Whether the index (sorted by identifier) names bid at b's place and size.
template <class F>
bool names(const std::vector<IndexedBlock<F>> &indexed, typename F::Id bid, const IndexedBlock<F> &b)
{
    auto it = std::lower_bound(indexed.begin(), indexed.end(), bid,
                               [](const IndexedBlock<F> &e, typename F::Id id) { return e.bid < id; });
    for (; it != indexed.end() && it->bid == bid; ++it) {
        if (it->offset == b.offset && it->size == b.size)
            return true;
    }
    return false;
}

} // namespace

template <class F>
qsizetype MissedBlocks<F>::add(const PstFile &file, const std::vector<IndexedBlock<F>> &indexed,
                               BlockIndex<F> &blocks)
{
    // Both lists are sorted by identifier: one pass over them side by side.
    const auto &records = blocks.records();
    std::vector<BlockLocation<F>> missed;
    // The scan's records of the same bytes under the identifier a damaged
    // trailer gives them: read under it, another block's data would stand
    // in for that identifier's (a folder's properties for a mail's).
    std::vector<BlockLocation<F>> misfiled;
    size_t r = 0;
    for (size_t i = 0; i < indexed.size(); ++i) {
        const IndexedBlock<F> &b = indexed[i];
        if (i > 0 && indexed[i - 1].bid == b.bid && indexed[i - 1].offset == b.offset
            && indexed[i - 1].size == b.size)
            continue;
        while (r < records.size() && records[r].bid < b.bid)
            ++r;
        bool found = false;
        for (size_t k = r; k < records.size() && records[k].bid == b.bid && !found; ++k)
            found = records[k].offset == b.offset && records[k].size == b.size;
        typename F::Id trailerBid = 0;
        if (!found && holdsBlock<F>(file, b, trailerBid)) {
            missed.push_back({b.bid, typename F::Offset(b.offset), b.size, 0});
            if (trailerBid != b.bid && !names(indexed, trailerBid, b))
                misfiled.push_back({trailerBid, typename F::Offset(b.offset), b.size, 0});
        }
    }
    blocks.dropBlocks(misfiled);
    blocks.addBlocks(missed);
    return qsizetype(missed.size());
}

template class MissedBlocks<Format2002>;
template class MissedBlocks<Format2003>;
