/*
 * Writes a complete store file in one pass. open truncates the file and reserves room for the
 * header and the first maps. addBlock, writeData and write place data and subnode blocks in rising
 * file order and mark their 64-byte units in m_allocated, while addNode only records nodes. finish
 * then writes the block and node B-trees, every allocation, page, free and free-page map, and last
 * the header. Writes collect in a pending buffer flushed in file order; anything placed before
 * that buffer goes straight to the file. A failed write, or an ANSI offset past 32 bits, clears
 * m_ok, which finish returns.
 */
#include "bench/CompleteStoreFile.h"

#include "store/BlockEncoding.h"
#include "store/PstCrc.h"
#include "tests/support/PstImageBuilder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The first allocation map and the bytes each one maps; the deprecated page
// map follows every eighth, the free map every 496th from the 128th on (the
// header holds the first 128 bytes of free map), the free page map every
// 31,744th from the 1,024th on.
constexpr quint64 kFirstAMap = 0x4400;
// Each allocation map covers 496 bytes × 8 bits × 64 bytes = 253,952 bytes; map k sits at
// kFirstAMap + k × kAMapSpan.
constexpr quint64 kAMapSpan = 496 * 8 * 64;
constexpr quint64 kHeaderFreeMapAMaps = 128;
constexpr quint64 kFreeMapEvery = 496;
constexpr quint64 kFirstFreePageMapAMap = 128 * 8;
constexpr quint64 kFreePageMapEvery = 496 * 8 * 8;
constexpr uchar kPageTypeAMap = 0x84;
constexpr uchar kPageTypePMap = 0x85;
constexpr uchar kPageTypeFMap = 0x86;
constexpr uchar kPageTypeFPMap = 0x87;
constexpr int kPage = 512;
// Blocks go after the first allocation and page maps.
constexpr quint64 kFirstData = 0x4800;

quint64 roundUp(quint64 v, quint64 a) { return (v + a - 1) / a * a; }

// By map number: page maps at k = 0, 8, 16 and so on, free maps at 128, 624, 1120 and so on, free
// page maps at 1024, 32768 and so on.
bool hasPMap(quint64 k) { return k % 8 == 0; }
bool hasFMap(quint64 k) { return k >= kHeaderFreeMapAMaps && (k - kHeaderFreeMapAMaps) % kFreeMapEvery == 0; }
bool hasFPMap(quint64 k) { return k >= kFirstFreePageMapAMap && (k - kFirstFreePageMapAMap) % kFreePageMapEvery == 0; }

// Bytes of map pages at the start of allocation map k's span.
quint64 mapPagesAt(quint64 k)
{
    // Map 0 carries its allocation and page map, 1,024 bytes; map 1 only its own, 512; map 128 has
    // three pages, 1,536.
    return kPage * (1 + quint64(hasPMap(k)) + quint64(hasFMap(k)) + quint64(hasFPMap(k)));
}

// Free 64-byte units of a map's bits: all of them, and the longest run.
std::pair<quint64, int> freeUnits(const quint8 *bits, int bytes)
{
    // A set bit is an allocated unit, and bits are read from the high bit down. Bytes 0xF0 0x0F
    // give 8 free units in one run of 8, since the run carries across the byte boundary.
    quint64 total = 0;
    int run = 0;
    int longest = 0;
    for (int i = 0; i < bytes * 8; ++i) {
        if (bits[i / 8] & (0x80 >> (i % 8))) {
            run = 0;
        } else {
            ++total;
            longest = std::max(longest, ++run);
        }
    }
    return {total, longest};
}

} // namespace

template <class F>
bool CompleteStoreFile<F>::open(const QString &path, quint8 cryptMethod)
{
    m_cryptMethod = cryptMethod;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    // Page identifiers count on from the block identifiers' far end so that
    // the two never meet.
    m_lastPageBid = F::kUnicode ? Id(0x100000000ull) : Id(0x70000000u);
    m_next = kFirstData;
    m_pendingAt = 0;
    // The buffer starts at offset 0 as zeros up to kFirstData, so the header and the first map
    // pages stay zero until finish writes them.
    m_pending = QByteArray(qsizetype(kFirstData), '\0');
    // Map 0's own pages are marked now; the pages of later maps are marked in finish.
    markAllocated(kFirstAMap, mapPagesAt(0));
    return true;
}

template <class F>
void CompleteStoreFile<F>::markAllocated(quint64 offset, quint64 extent)
{
    // Units are 64 bytes counted from kFirstAMap, with the end rounded up: offset 0x4800 with
    // extent 128 marks units 16 and 17. The bitmap grows in whole maps of 496 bytes.
    const quint64 first = (offset - kFirstAMap) / 64;
    const quint64 end = (offset + extent - kFirstAMap + 63) / 64;
    if (m_allocated.size() < (end + 7) / 8)
        m_allocated.resize(size_t(roundUp((end + 7) / 8, kAMapSpan / 64 / 8)), 0);
    for (quint64 u = first; u < end; ++u)
        m_allocated[size_t(u / 8)] |= quint8(0x80 >> (u % 8));
}

template <class F>
quint64 CompleteStoreFile<F>::place(quint64 extent, quint64 alignment)
{
    // Starts at the aligned end of the last extent. It moves past a span's map pages, or to just
    // after the next span's pages when the extent would cross into that span, and repeats until
    // neither applies. For example, a 128-byte extent starting 64 bytes before span 1 lands at
    // span 1's start + 512.
    quint64 start = roundUp(m_next, alignment);
    for (;;) {
        const quint64 k = (start - kFirstAMap) / kAMapSpan;
        const quint64 mapsEnd = kFirstAMap + k * kAMapSpan + mapPagesAt(k);
        const quint64 nextMap = kFirstAMap + (k + 1) * kAMapSpan;
        if (start < mapsEnd)
            start = roundUp(mapsEnd, alignment);
        else if (start + extent > nextMap)
            start = roundUp(nextMap + mapPagesAt(k + 1), alignment);
        else
            break;
    }
    m_next = start + extent;
    // The ANSI format holds 32-bit offsets; beyond them the store is marked failed, but writing
    // goes on.
    if (!F::kUnicode && m_next > 0xFFFFFFFFu)
        m_ok = false;
    markAllocated(start, extent);
    return start;
}

template <class F>
void CompleteStoreFile<F>::put(quint64 offset, const QByteArray &bytes)
{
    // Extents come in file order; the gaps (map pages, padding) stay zero
    // until finish() writes the maps there, and the header.
    if (offset < m_pendingAt) {
        // The offset lies before the buffer. The buffer is flushed first, so any of these bytes
        // that reach into its range are written last and stay.
        flush();
        m_ok = m_ok && m_file.seek(qint64(offset)) && m_file.write(bytes) == bytes.size();
        return;
    }
    const quint64 end = offset + quint64(bytes.size());
    const quint64 pendingEnd = m_pendingAt + quint64(m_pending.size());
    if (end > pendingEnd)
        m_pending.append(QByteArray(qsizetype(end - pendingEnd), '\0'));
    std::memcpy(m_pending.data() + (offset - m_pendingAt), bytes.constData(), size_t(bytes.size()));
    // The buffer is written out once it reaches 4 MiB.
    if (m_pending.size() >= (4 << 20))
        flush();
}

template <class F>
bool CompleteStoreFile<F>::flush()
{
    // Each write is chained after m_ok, so once anything fails, m_ok stays false.
    if (m_pending.isEmpty())
        return m_ok;
    m_ok = m_ok && m_file.seek(qint64(m_pendingAt)) && m_file.write(m_pending) == m_pending.size();
    m_pendingAt += quint64(m_pending.size());
    m_pending.clear();
    return m_ok;
}

template <class F>
typename F::Id CompleteStoreFile<F>::addBlock(const QByteArray &data, bool internal)
{
    // Block ids rise by 4 per block, data or internal; an internal block's id also has the 0x2 bit
    // set.
    m_lastBid += 4;
    const Id bid = internal ? (m_lastBid | 2) : m_lastBid;
    QByteArray stored = data;
    // Only data blocks are encoded, and only with the permute method. The CRC below covers the
    // encoded bytes.
    if (!internal && m_cryptMethod == BlockEncoding::Permute)
        BlockEncoding::permuteEncode(reinterpret_cast<quint8 *>(stored.data()), stored.size());
    // Data plus trailer, rounded up to 64: 100 bytes with a 16-byte trailer take 128.
    const quint64 extent = roundUp(quint64(stored.size()) + F::kBlockTrailerSize, 64);
    const quint64 start = place(extent, 64);

    BlockTrailer<Id> t;
    t.byteCount = quint16(stored.size());
    t.signature = BlockSignature(start, bid);
    t.crc = PstCrc::compute(0, stored.constData(), stored.size());
    t.bid = bid;
    // The padding goes between the data and the trailer, so the trailer ends the extent.
    stored.resize(qsizetype(extent), '\0');
    F::writeTrailer(reinterpret_cast<uchar *>(stored.data()) + extent - F::kBlockTrailerSize, t);
    put(start, stored);
    // The recorded byte count is the data's, without padding or trailer.
    m_blocks.push_back({bid, start, t.byteCount});
    return bid;
}


template <class F>
typename F::Id CompleteStoreFile<F>::writeData(const QByteArray &data)
{
    // One block, or an XBLOCK over full blocks, or an XXBLOCK over XBLOCKs.
    constexpr qsizetype kMaxData = 8192 - F::kBlockTrailerSize;
    // The number of ids that fit in one block after its first 8 bytes.
    constexpr qsizetype kIdsPerBlock = (kMaxData - 8) / F::kIdSize;
    if (data.size() <= kMaxData)
        return addBlock(data, false);
    std::vector<Id> leaves;
    // Leaves are full kMaxData blocks except the last: 2.5 × kMaxData bytes make three leaves, the
    // last one half full, under one XBLOCK.
    for (qsizetype at = 0; at < data.size(); at += kMaxData)
        leaves.push_back(addBlock(data.mid(at, kMaxData), false));
    if (qsizetype(leaves.size()) <= kIdsPerBlock)
        return addBlock(PstImageBuilder<F>::dataTreeBlock(1, leaves, quint32(data.size())), true);
    std::vector<Id> trees;
    for (qsizetype i = 0; i < qsizetype(leaves.size()); i += kIdsPerBlock) {
        const qsizetype end = std::min(qsizetype(leaves.size()), i + kIdsPerBlock);
        // Each XBLOCK counts only the bytes of its own leaves; only the last group falls short of
        // kIdsPerBlock × kMaxData.
        const qsizetype bytes = std::min(data.size(), end * kMaxData) - i * kMaxData;
        const std::vector<Id> children(leaves.begin() + i, leaves.begin() + end);
        trees.push_back(addBlock(PstImageBuilder<F>::dataTreeBlock(1, children, quint32(bytes)), true));
    }
    return addBlock(PstImageBuilder<F>::dataTreeBlock(2, trees, quint32(data.size())), true);
}

template <class F>
typename CompleteStoreFile<F>::Blocks CompleteStoreFile<F>::write(const NodeContent &content)
{
    Blocks blocks;
    // A node with several heap blocks gets an XBLOCK over them, each written by writeData and
    // their sizes summed. With no heap blocks, the plain data is written.
    if (content.heapBlocks.size() == 1) {
        blocks.data = writeData(content.heapBlocks.front());
    } else if (!content.heapBlocks.empty()) {
        std::vector<Id> children;
        quint64 total = 0;
        for (const QByteArray &b : content.heapBlocks) {
            children.push_back(writeData(b));
            total += quint64(b.size());
        }
        blocks.data = addBlock(PstImageBuilder<F>::dataTreeBlock(1, children, quint32(total)), true);
    } else {
        blocks.data = writeData(content.data);
    }
    if (content.subnodes.empty())
        return blocks;
    // One SLBLOCK: each subnode's nid, data and subnode blocks, in nid order.
    std::vector<std::pair<quint32, Blocks>> entries;
    for (const SubnodeContent &s : content.subnodes)
        entries.push_back({s.nid, write(s.content)});
    // Subnodes are written depth first, each with its own subnode blocks, then sorted so the
    // SLBLOCK rows follow nid order.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::vector<Id>> rows;
    for (const auto &[nid, b] : entries)
        rows.push_back({Id(nid), b.data, b.subnodes});
    const QByteArray sl = PstImageBuilder<F>::subnodeTreeBlock(0, rows);
    blocks.subnodes = addBlock(sl, true);
    return blocks;
}

template <class F>
void CompleteStoreFile<F>::addNode(quint32 nid, Blocks blocks, quint32 parentNid)
{
    // Nodes are only recorded here. finish sorts them into the node B-tree, so they may be added
    // in any order.
    m_nodes.push_back({Id(nid), blocks.data, blocks.subnodes, parentNid});
}

template <class F>
typename F::Id CompleteStoreFile<F>::writeTree(uchar pageType, int leafEntrySize, int leafSlots,
                                                std::vector<BtEntry> entries, quint64 &rootOffset)
{
    // Each level: pages of up to slotCount entries, each known above by its
    // first key, until one page holds the level.
    for (int level = 0;; ++level) {
        const int entrySize = level == 0 ? leafEntrySize : F::kBtEntrySize;
        const int slotCount = level == 0 ? leafSlots : F::kBtSlots;
        std::vector<BtEntry> above;
        // The i == 0 case writes one empty page when a level has no entries, so an empty tree
        // still has a root, with key 0 above it.
        for (size_t i = 0; i < entries.size() || i == 0; i += size_t(slotCount)) {
            const size_t end = std::min(entries.size(), i + size_t(slotCount));
            QByteArray page(kPage, '\0');
            auto *p = reinterpret_cast<uchar *>(page.data());
            for (size_t k = i; k < end; ++k)
                std::memcpy(p + (k - i) * size_t(entrySize), entries[k].bytes.constData(), size_t(entrySize));
            uchar *counts = p + F::kPageCountsOffset;
            // The page's four count bytes: entries used, slots, entry size and level.
            counts[0] = quint8(end - i);
            counts[1] = quint8(slotCount);
            counts[2] = quint8(entrySize);
            counts[3] = quint8(level);
            p[F::kPageTypeOffset] = p[F::kPageTypeOffset + 1] = pageType;
            // Page ids rise by 4 from their own starting point, and pages are 512-aligned.
            const Id bid = (m_lastPageBid += 4);
            const quint64 start = place(kPage, kPage);
            qToLittleEndian<quint16>(BlockSignature(start, bid), p + F::kPageTypeOffset + 2);
            F::writeId(p + F::kPageBidOffset, bid);
            qToLittleEndian<quint32>(PstCrc::compute(0, p, F::kPageCrcSize), p + F::kPageCrcOffset);
            put(start, page);

            const Id key = i < entries.size() ? entries[i].key : Id(0);
            QByteArray e(F::kBtEntrySize, '\0');
            auto *q = reinterpret_cast<uchar *>(e.data());
            F::writeId(q, key);
            F::writeId(q + F::kIdSize, bid);
            F::writeId(q + 2 * F::kIdSize, Id(start));
            above.push_back({key, e});
            // A level that fits in one page is the root. With 20 slots on every level, 45 entries
            // make three leaf pages and then one level-1 page of three entries, which is returned.
            if (entries.size() <= size_t(slotCount)) {
                rootOffset = start;
                return bid;
            }
        }
        entries = std::move(above);
    }
}

template <class F>
QByteArray CompleteStoreFile<F>::mapPage(uchar pageType, quint64 offset, const QByteArray &bits) const
{
    // 496 bytes of map (after four bytes of padding in the ANSI format), then
    // the page trailer: no signature, the page's own offset as identifier.
    QByteArray page(kPage, '\0');
    auto *p = reinterpret_cast<uchar *>(page.data());
    std::memcpy(p + (F::kUnicode ? 0 : 4), bits.constData(), 496);
    p[F::kPageTypeOffset] = p[F::kPageTypeOffset + 1] = pageType;
    // Map pages take their own offset as id, not one from m_lastPageBid.
    F::writeId(p + F::kPageBidOffset, Id(offset));
    qToLittleEndian<quint32>(PstCrc::compute(0, p, F::kPageCrcSize), p + F::kPageCrcOffset);
    return page;
}

template <class F>
bool CompleteStoreFile<F>::finish()
{
    // The block B-tree: identifier, offset, byte count, reference count.
    std::vector<BtEntry> blockEntries;
    // Both lists are sorted by key because writeTree packs entries in the order given and indexes
    // each page by its first key.
    std::sort(m_blocks.begin(), m_blocks.end(), [](const BlockEntry &a, const BlockEntry &b) { return a.bid < b.bid; });
    for (const BlockEntry &b : m_blocks)
        blockEntries.push_back({b.bid, PstImageBuilder<F>::blockIndexEntry(b.bid, b.offset, b.size, 1)});
    std::vector<BtEntry> nodeEntries;
    std::sort(m_nodes.begin(), m_nodes.end(), [](const auto &a, const auto &b) { return a.nid < b.nid; });
    quint32 nextIndex[32] = {};
    for (const NbtEntry<Id> &n : m_nodes) {
        QByteArray e(F::kNbtEntrySize, '\0');
        F::writeNbtEntry(reinterpret_cast<uchar *>(e.data()), n);
        nodeEntries.push_back({n.nid, e});
        // For each low-five-bit type, nextIndex keeps one past the highest index: nid 0x8042 makes
        // nextIndex[2] = 0x403.
        nextIndex[n.nid & 0x1F] = std::max(nextIndex[n.nid & 0x1F], quint32(n.nid >> 5) + 1);
    }
    quint64 bbtOffset = 0;
    quint64 nbtOffset = 0;
    // The trees are placed after every data block, so m_next already covers them when the last map
    // is computed below.
    const Id bbt = writeTree(kPageTypeBbt, F::kBtEntrySize, F::kBtSlots, std::move(blockEntries), bbtOffset);
    const Id nbt = writeTree(kPageTypeNbt, F::kNbtEntrySize, F::kNbtSlots, std::move(nodeEntries), nbtOffset);

    // The file ends with the span of its last allocation map.
    const quint64 lastAMap = (m_next - 1 - kFirstAMap) / kAMapSpan;
    const quint64 fileEnd = kFirstAMap + (lastAMap + 1) * kAMapSpan;
    for (quint64 k = 0; k <= lastAMap; ++k)
        markAllocated(kFirstAMap + k * kAMapSpan, mapPagesAt(k));
    m_allocated.resize(size_t((fileEnd - kFirstAMap) / 64 / 8), 0);
    // The buffer is emptied before the maps and the header are written, since they lie behind it;
    // the file is then sized to the end of the last span.
    if (!flush() || !m_file.resize(qint64(fileEnd)))
        return false;

    quint64 freeBytes = 0;
    QByteArray freeMap(qsizetype(kHeaderFreeMapAMaps), '\0');
    QByteArray fmapBits;
    const QByteArray allSet(496, char(0xFF));
    for (quint64 k = 0; k <= lastAMap; ++k) {
        const quint64 at = kFirstAMap + k * kAMapSpan;
        const QByteArray bits(reinterpret_cast<const char *>(m_allocated.data()) + k * 496, 496);
        const auto [free, longest] = freeUnits(m_allocated.data() + k * 496, 496);
        freeBytes += free * 64;
        // The longest free run is capped at 255 to fit in one byte; the runs of the first 128 maps
        // also go into the header's free map.
        const char longestRun = char(std::min(longest, 255));
        if (k < kHeaderFreeMapAMaps)
            freeMap[qsizetype(k)] = longestRun;
        put(at, mapPage(kPageTypeAMap, at, bits));
        quint64 page = at + kPage;
        if (hasPMap(k)) {
            // Page maps and free page maps are written with every bit set.
            put(page, mapPage(kPageTypePMap, page, allSet));
            page += kPage;
        }
        if (hasFMap(k)) {
            // This free map covers the next 496 allocation maps, this one first.
            fmapBits = QByteArray(496, '\0');
            // Bytes for maps past lastAMap stay zero.
            for (quint64 m = k; m < k + kFreeMapEvery && m <= lastAMap; ++m)
                fmapBits[qsizetype(m - k)] = char(std::min(freeUnits(m_allocated.data() + m * 496, 496).second, 255));
            put(page, mapPage(kPageTypeFMap, page, fmapBits));
            page += kPage;
        }
        if (hasFPMap(k))
            put(page, mapPage(kPageTypeFPMap, page, allSet));
    }

    // The header.
    QByteArray header(F::kUnicode ? 564 : 512, '\0');
    auto *h = reinterpret_cast<uchar *>(header.data());
    std::memcpy(h, "!BDN", 4);
    h[8] = 'S';
    h[9] = 'M';
    qToLittleEndian<quint16>(F::kUnicode ? 23 : 14, h + 10);
    qToLittleEndian<quint16>(19, h + 12);   // client version
    h[14] = h[15] = 0x01;                    // platforms that created and last opened it
    const int nidsAt = F::kUnicode ? 44 : 36;
    for (int type = 0; type < 32; ++type)
        qToLittleEndian<quint32>(std::max<quint32>(nextIndex[type], 0x400), h + nidsAt + 4 * type);
    const int rootAt = F::kUnicode ? 180 : 164;
    const int field = F::kIdSize;
    uchar *root = h + rootAt + 4;
    // The root fields, in order: file end, offset of the last allocation map, free bytes, zero,
    // then the node B-tree root's id and offset and the block B-tree root's id and offset.
    F::writeId(root, Id(fileEnd));
    F::writeId(root + field, Id(kFirstAMap + lastAMap * kAMapSpan));
    F::writeId(root + 2 * field, Id(freeBytes));
    F::writeId(root + 3 * field, Id(0));
    F::writeId(root + 4 * field, nbt);
    F::writeId(root + 5 * field, Id(nbtOffset));
    F::writeId(root + 6 * field, bbt);
    F::writeId(root + 7 * field, Id(bbtOffset));
    root[8 * field] = 0x02;   // the allocation maps are valid
    const int freeMapAt = F::kUnicode ? 256 : 204;
    std::memcpy(h + freeMapAt, freeMap.constData(), 128);
    std::memset(h + freeMapAt + 128, 0xFF, 128);   // free page map: deprecated
    h[freeMapAt + 256] = 0x80;
    h[freeMapAt + 257] = m_cryptMethod;
    // The next ids are one step of 4 past the last ones used; the two formats keep them at
    // different header offsets.
    const Id nextBlock = m_lastBid + 4;
    const Id nextPage = m_lastPageBid + 4;
    if (F::kUnicode) {
        F::writeId(h + 24, Id(0));
        F::writeId(h + 32, nextPage);
        F::writeId(h + 516, nextBlock);
    } else {
        F::writeId(h + 24, nextBlock);
        F::writeId(h + 28, nextPage);
    }
    // The CRC over 471 bytes from offset 8 goes at offset 4; the Unicode header adds a second CRC,
    // over 516 bytes, at offset 524.
    qToLittleEndian<quint32>(PstCrc::compute(0, h + 8, 471), h + 4);
    if (F::kUnicode)
        qToLittleEndian<quint32>(PstCrc::compute(0, h + 8, 516), h + 524);
    // Offset 0 lies behind the flushed buffer, so the header goes straight to the file.
    put(0, header);
    flush();
    m_file.close();
    // The last flush also feeds m_ok, which holds every write's outcome.
    return m_ok;
}

template class CompleteStoreFile<Format2002>;
template class CompleteStoreFile<Format2003>;
