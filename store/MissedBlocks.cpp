#include "store/MissedBlocks.h"

#include "store/ByteClaims.h"
#include "store/PstCrc.h"
#include "store/PstFile.h"
#include "store/ReadWindow.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>

namespace {

// What the file holds at the place the index gives a block: nothing of
// it (nullopt), or its data with the trailer at the end of its 64-byte
// extent vouching for it: a CRC that the data has (or that CRC with one
// byte of its own changed, PstCrc::holds), or no CRC beside the block's
// identifier and byte count. Data of CRC 0 (all zeros) takes the trailer's
// identifier or the signature of its place too, as the scan does.
template <class F>
std::optional<BlockCrc> HeldBlock(const PstFile &file, ReadWindow &window, const IndexedBlock<F> &b)
{
    using Id = typename F::Id;
    constexpr quint64 kLargestExtent = (kMaxBlockDataSize + F::kBlockTrailerSize + 63) / 64 * 64;
    static_assert(kLargestExtent <= quint64(ReadWindow::kLargestServed));
    if (b.bid == 0 || b.size == 0 || b.size > kMaxBlockDataSize || b.offset == 0 || b.offset % 64 != 0
        || b.offset > std::numeric_limits<typename F::Offset>::max())
        return std::nullopt;
    const quint64 extent = IndexClaims<F>::blockEnd(b.offset, b.size) - b.offset;
    if (b.offset > file.size() || file.size() - b.offset < extent)
        return std::nullopt;
    std::array<uchar, kLargestExtent> bytes;
    if (window.read(file.descriptor(), b.offset, bytes.data(), qint64(extent)) != qint64(extent))
        return std::nullopt;
    const BlockTrailer<Id> t = F::readTrailer(bytes.data() + extent - F::kBlockTrailerSize);
    const bool namesIt = (t.bid & ~Id(1)) == b.bid;
    const bool signed_ = t.signature == BlockSignature(b.offset, b.bid);
    // A trailer recording no CRC that neither names the block nor signs
    // its place vouches for nothing, whatever the data (zeroed bytes).
    if (t.crc == 0 && !namesIt && !signed_)
        return std::nullopt;
    const quint32 crc = PstCrc::compute(0, bytes.data(), b.size);
    if (t.crc == 0) {
        const bool held = crc == 0 ? namesIt || signed_ : namesIt && t.byteCount == b.size;
        return held ? std::optional<BlockCrc>(BlockCrc::None) : std::nullopt;
    }
    if (!PstCrc::holds(crc, t.crc) || (crc == 0 && !namesIt && !signed_))
        return std::nullopt;
    return BlockCrc::Holds;
}

} // namespace

template <class F>
qsizetype MissedBlocks<F>::add(const PstFile &file, const std::vector<IndexedBlock<F>> &indexed,
                               BlockIndex<F> &blocks)
{
    // Both lists are sorted by identifier: one pass over them side by side.
    const auto &records = blocks.records();
    std::vector<const IndexedBlock<F> *> unfound;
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
        if (!found)
            unfound.push_back(&b);
    }
    // Looked at in file order through one window: where a stretch of the
    // file is lost, the index names many blocks side by side there.
    std::stable_sort(unfound.begin(), unfound.end(),
                     [](const IndexedBlock<F> *a, const IndexedBlock<F> *b) { return a->offset < b->offset; });
    std::vector<std::pair<const IndexedBlock<F> *, BlockCrc>> held;
    ReadWindow window;
    for (const IndexedBlock<F> *b : unfound) {
        if (const std::optional<BlockCrc> crc = HeldBlock<F>(file, window, *b))
            held.emplace_back(b, *crc);
    }
    // Back in the index's order (by identifier), as the block index takes them.
    std::sort(held.begin(), held.end());
    std::vector<BlockLocation<F>> missed;
    std::vector<BlockCrc> crcs;
    for (const auto &[b, crc] : held) {
        missed.push_back({b->bid, typename F::Offset(b->offset), b->size, 0});
        crcs.push_back(crc);
    }
    if (missed.empty())
        return 0;
    // The records whose bytes overlap a block so added are its data, but
    // for those the index names at their own places.
    const auto namedThere = [&](const BlockLocation<F> &rec) {
        auto it = std::lower_bound(indexed.begin(), indexed.end(), rec.bid,
                                   [](const IndexedBlock<F> &e, typename F::Id id) { return e.bid < id; });
        for (; it != indexed.end() && it->bid == rec.bid; ++it) {
            if (it->offset == rec.offset && it->size == rec.size)
                return true;
        }
        return false;
    };
    std::vector<std::pair<quint64, quint64>> spans;
    for (const BlockLocation<F> &m : missed)
        spans.emplace_back(quint64(m.offset), IndexClaims<F>::blockEnd(m.offset, m.size));
    std::sort(spans.begin(), spans.end());
    std::vector<BlockLocation<F>> overlapped;
    for (const BlockLocation<F> &rec : records) {
        const quint64 from = rec.offset;
        const quint64 to = IndexClaims<F>::blockEnd(rec.offset, rec.size);
        auto it = std::lower_bound(spans.begin(), spans.end(), std::pair<quint64, quint64>(to, 0));
        // Spans lie apart: the last one starting before the record ends is
        // the only one that can reach it.
        if (it != spans.begin() && std::prev(it)->second > from && !namedThere(rec))
            overlapped.push_back(rec);
    }
    blocks.dropBlocks(overlapped);
    blocks.addBlocks(missed, crcs);
    return qsizetype(missed.size());
}

template class MissedBlocks<Format2002>;
template class MissedBlocks<Format2003>;
