/*
 * Writes synthetic PST images into one growing byte array. addBlock encodes data, pads it to a
 * 64-byte extent, ends it with a trailer of byte count, signature, CRC and identifier, and records
 * it in m_written. Pages go through place at page-size alignment. m_next is the shared cursor for
 * every automatic placement, and explicit offsets may push it further. Node entries wait in
 * m_pendingNodes until flushNodes. addIndex then builds both B-trees bottom-up and stamps the
 * header roots, file end and header CRC, so only blocks written before it count toward that file
 * end.
 */
#include "tests/support/PstImageBuilder.h"

#include "store/BlockEncoding.h"
#include "store/PstCrc.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Rounds up to a multiple of a: roundUp(70, 64) = 133 / 64 * 64 = 128, while 128 stays 128.
quint64 roundUp(quint64 v, quint64 a) { return (v + a - 1) / a * a; }
}

template <class F>
PstImageBuilder<F>::PstImageBuilder()
{
    // A header that names the format; the scan never reads it.
    m_image = QByteArray(int(kFirstFreeOffset), '\0');
    std::memcpy(m_image.data(), "!BDN", 4);
    // The byte at offset 10 differs between the two formats; nothing else in the header area is
    // set until addIndex.
    m_image[10] = char(F::kUnicode ? 23 : 14);
}

template <class F>
quint64 PstImageBuilder<F>::place(quint64 extent, quint64 alignment, const std::optional<quint64> &at)
{
    // Without an offset the start is the cursor rounded up to the alignment; a given offset is
    // used as is, aligned or not.
    const quint64 start = at ? *at : roundUp(m_next, alignment);
    // A given offset moves the cursor only when its extent reaches past it. With m_next at 0x4800,
    // writing 64 bytes at 0x4000 leaves m_next unchanged, so later automatic placements neither
    // move back nor overlap.
    if (!at || start + extent > m_next)
        m_next = qMax(m_next, start + extent);
    return start;
}

template <class F>
void PstImageBuilder<F>::writeAt(quint64 offset, const QByteArray &bytes)
{
    // Offsets past the end grow the image, and any gap in between reads as zeros.
    const quint64 end = offset + quint64(bytes.size());
    if (end > quint64(m_image.size()))
        m_image.append(QByteArray(qsizetype(end - quint64(m_image.size())), '\0'));
    std::memcpy(m_image.data() + offset, bytes.constData(), size_t(bytes.size()));
}

template <class F>
QByteArray PstImageBuilder<F>::encode(QByteArray data, quint8 method, Id bid)
{
    auto *p = reinterpret_cast<quint8 *>(data.data());
    // Any other method value leaves the bytes as they are; cyclic encoding is keyed by the low 32
    // bits of the identifier.
    if (method == BlockEncoding::Permute)
        BlockEncoding::permuteEncode(p, data.size());
    else if (method == BlockEncoding::Cyclic)
        BlockEncoding::cyclic(p, data.size(), quint32(bid));
    return data;
}

template <class F>
quint64 PstImageBuilder<F>::addBlock(Id bid, const QByteArray &data, const BlockOptions &options)
{
    // Bit 1 marks an internal block, as newInternalBid sets it; options.encode overrides the
    // default of encoding data blocks only.
    const bool internal = (bid & 2) != 0;
    const QByteArray stored = options.encode.value_or(!internal) ? encode(data, m_cryptMethod, bid) : data;
    // The trailer takes the last kBlockTrailerSize bytes of the extent, with zeros between the
    // data and the trailer.
    const quint64 extent = roundUp(quint64(stored.size()) + F::kBlockTrailerSize, 64);
    const quint64 start = place(extent, 64, options.at);

    BlockTrailer<Id> t;
    t.byteCount = options.byteCount.value_or(quint16(stored.size()));
    t.signature = options.signature.value_or(BlockSignature(start, bid));
    if (options.badSignature)
        t.signature ^= 0x5A5A;
    // The CRC is taken over the stored, encoded bytes. Damage is applied after the override:
    // badCrc first, then crcMask, so both can combine.
    t.crc = options.crc.value_or(PstCrc::compute(0, stored.constData(), stored.size()));
    if (options.badCrc)
        t.crc ^= 0xA5A5A5A5u;
    t.crc ^= options.crcMask;
    t.bid = bid;

    QByteArray extentBytes(qsizetype(extent), '\0');
    std::memcpy(extentBytes.data(), stored.constData(), size_t(stored.size()));
    F::writeTrailer(reinterpret_cast<uchar *>(extentBytes.data()) + extent - F::kBlockTrailerSize, t);
    writeAt(start, extentBytes);
    // The trailer byte count is recorded, not the data length, so a forged byteCount changes the
    // sizes and extents that blockIndex and writtenBlocks later report.
    m_written.push_back({bid, start, t.byteCount});
    return start;
}

template <class F>
BlockIndex<F> PstImageBuilder<F>::blockIndex() const
{
    std::vector<Written> blocks = m_written;
    // The sort is stable, so blocks written at one offset keep their write order.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Written &a, const Written &b) { return a.offset < b.offset; });
    typename BlockIndex<F>::Builder builder;
    for (const Written &w : blocks) {
        // The CRC as the image holds it now, damage written since included;
        // a CRC of 0 is none.
        const quint64 extent = roundUp(quint64(w.size) + F::kBlockTrailerSize, 64);
        BlockCrc check = BlockCrc::Fails;
        // A block whose recomputed extent runs past the image is marked Fails without being read.
        if (w.offset + extent <= quint64(m_image.size())) {
            const auto *at = reinterpret_cast<const uchar *>(m_image.constData()) + w.offset;
            const quint32 crc = F::readTrailer(at + extent - F::kBlockTrailerSize).crc;
            check = crc == 0 ? BlockCrc::None
                : PstCrc::holds(PstCrc::compute(0, at, w.size), crc) ? BlockCrc::Holds : BlockCrc::Fails;
        }
        builder.add(w.bid, typename F::Offset(w.offset), w.size, check);
    }
    return builder.finish();
}

// XBLOCK and XXBLOCK: btype 1, the level, the child count, the byte count of
// the whole tree and the child identifiers.
template <class F>
QByteArray PstImageBuilder<F>::dataTreeBlock(quint8 level, const std::vector<Id> &children, quint32 totalSize)
{
    // An 8-byte header is followed by the children's identifiers, each kIdSize wide.
    QByteArray b(qsizetype(8 + children.size() * F::kIdSize), '\0');
    auto *p = reinterpret_cast<uchar *>(b.data());
    p[0] = 0x01;
    p[1] = level;
    qToLittleEndian<quint16>(quint16(children.size()), p + 2);
    qToLittleEndian<quint32>(totalSize, p + 4);
    for (size_t i = 0; i < children.size(); ++i)
        F::writeId(p + 8 + i * F::kIdSize, children[i]);
    return b;
}

template <class F>
quint64 PstImageBuilder<F>::addXBlock(Id bid, const std::vector<Id> &children, quint32 totalSize)
{
    return addBlock(bid, dataTreeBlock(1, children, totalSize));
}

template <class F>
quint64 PstImageBuilder<F>::addXXBlock(Id bid, const std::vector<Id> &children, quint32 totalSize)
{
    return addBlock(bid, dataTreeBlock(2, children, totalSize));
}

// SLBLOCK (level 0) and SIBLOCK (level 1): btype 2, the level, the entry
// count, padding to the first entry, then rows of identifiers.
template <class F>
QByteArray PstImageBuilder<F>::subnodeTreeBlock(quint8 level, const std::vector<std::vector<Id>> &rows)
{
    // The header is 8 bytes in the Unicode format and 4 otherwise. The row width comes from the
    // first row, so every row is expected to hold as many identifiers as it.
    const int header = F::kUnicode ? 8 : 4;
    const size_t width = rows.empty() ? 0 : rows.front().size() * F::kIdSize;
    QByteArray b(qsizetype(header + rows.size() * width), '\0');
    auto *p = reinterpret_cast<uchar *>(b.data());
    p[0] = 0x02;
    p[1] = level;
    qToLittleEndian<quint16>(quint16(rows.size()), p + 2);
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t k = 0; k < rows[i].size(); ++k)
            F::writeId(p + header + i * width + k * F::kIdSize, rows[i][k]);
    return b;
}

template <class F>
quint64 PstImageBuilder<F>::addSubnodeBlock(Id bid, const std::vector<SubnodeEntry> &entries)
{
    std::vector<std::vector<Id>> rows;
    // Each SLBLOCK row holds a node id, a data block id and a subnode block id.
    for (const SubnodeEntry &e : entries)
        rows.push_back({e.nid, e.bidData, e.bidSub});
    return addBlock(bid, subnodeTreeBlock(0, rows));
}

template <class F>
quint64 PstImageBuilder<F>::addSubnodeIndexBlock(Id bid, const std::vector<std::pair<Id, Id>> &entries)
{
    std::vector<std::vector<Id>> rows;
    for (const auto &[nid, slBlock] : entries)
        rows.push_back({nid, slBlock});
    return addBlock(bid, subnodeTreeBlock(1, rows));
}

template <class F>
quint64 PstImageBuilder<F>::addNodePage(const std::vector<Entry> &entries, const PageOptions &options)
{
    QByteArray page(F::kPageSize, '\0');
    auto *p = reinterpret_cast<uchar *>(page.data());
    // Entries beyond kNbtSlots are not written, but options.entryCount may still claim more than
    // were written.
    const int n = int(qMin<size_t>(entries.size(), F::kNbtSlots));
    for (int i = 0; i < n; ++i)
        F::writeNbtEntry(p + i * F::kNbtEntrySize, entries[size_t(i)]);
    uchar *counts = p + F::kPageCountsOffset;
    counts[0] = options.entryCount.value_or(quint8(n));
    counts[1] = options.slotCount.value_or(quint8(F::kNbtSlots));
    counts[2] = options.entrySize.value_or(quint8(F::kNbtEntrySize));
    counts[3] = options.level.value_or(0);
    // The page type and its repeat get the same byte. Unlike addTreePage, this writes no page
    // identifier, signature or CRC.
    p[F::kPageTypeOffset] = p[F::kPageTypeOffset + 1] = options.pageType.value_or(kPageTypeNbt);

    const quint64 start = place(F::kPageSize, F::kPageSize, options.at);
    writeAt(start, page);
    return start;
}

template <class F>
void PstImageBuilder<F>::flushNodes()
{
    for (size_t i = 0; i < m_pendingNodes.size(); i += F::kNbtSlots) {
        // The queue is cut into pages of kNbtSlots entries: kNbtSlots + 1 entries make two pages,
        // the second holding one entry. An empty queue writes nothing.
        const auto end = m_pendingNodes.begin() + qsizetype(qMin(m_pendingNodes.size(), i + F::kNbtSlots));
        addNodePage(std::vector<Entry>(m_pendingNodes.begin() + qsizetype(i), end));
    }
    m_pendingNodes.clear();
}

template <class F>
std::vector<typename PstImageBuilder<F>::IndexBlock> PstImageBuilder<F>::writtenBlocks() const
{
    std::vector<IndexBlock> out;
    for (const Written &w : m_written)
        out.push_back({w.bid, w.offset, quint16(w.size)});
    return out;
}

template <class F>
std::pair<typename F::Id, quint64> PstImageBuilder<F>::addTreePage(uchar pageType, int level, int entrySize,
                                                                   int slotCount, const std::vector<QByteArray> &entries)
{
    QByteArray page(F::kPageSize, '\0');
    auto *p = reinterpret_cast<uchar *>(page.data());
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(p + i * size_t(entrySize), entries[i].constData(), size_t(entrySize));
    uchar *counts = p + F::kPageCountsOffset;
    counts[0] = quint8(entries.size());
    counts[1] = quint8(slotCount);
    counts[2] = quint8(entrySize);
    counts[3] = quint8(level);
    p[F::kPageTypeOffset] = p[F::kPageTypeOffset + 1] = pageType;
    // Page identifiers count up by 4 from their own starting value, apart from the block
    // identifiers that begin at 0x100.
    const Id bid = (m_lastPageBid += 4);
    // With a place given, pages follow one another from it, one page size apart; place still
    // raises m_next when a page ends past it.
    const quint64 start = place(F::kPageSize, F::kPageSize, m_indexPagesAt);
    if (m_indexPagesAt)
        *m_indexPagesAt = start + F::kPageSize;
    qToLittleEndian<quint16>(BlockSignature(start, bid), p + F::kPageTypeOffset + 2);
    F::writeId(p + F::kPageBidOffset, bid);
    // The CRC is computed last, over the first kPageCrcSize bytes, so it covers whichever of the
    // signature and identifier lie in that range.
    qToLittleEndian<quint32>(PstCrc::compute(0, p, F::kPageCrcSize), p + F::kPageCrcOffset);
    writeAt(start, page);
    return {bid, start};
}

template <class F>
std::pair<typename F::Id, quint64> PstImageBuilder<F>::addTree(uchar pageType, int leafEntrySize, int leafSlots,
                                                               const std::vector<std::pair<Id, QByteArray>> &leafEntries)
{
    // Each level: pages of up to slotCount entries, each known by its first key.
    std::vector<std::pair<Id, QByteArray>> entries = leafEntries;
    int level = 0;
    for (;;) {
        const int entrySize = level == 0 ? leafEntrySize : F::kBtEntrySize;
        const int slotCount = level == 0 ? leafSlots : F::kBtSlots;
        std::vector<std::pair<Id, QByteArray>> above;
        std::pair<Id, quint64> page{0, 0};
        // The i == 0 term makes even an empty entry list produce one empty page, so the tree
        // always has a root (keyed 0).
        for (size_t i = 0; i < entries.size() || i == 0; i += size_t(slotCount)) {
            std::vector<QByteArray> chunk;
            for (size_t k = i; k < qMin(entries.size(), i + size_t(slotCount)); ++k)
                chunk.push_back(entries[k].second);
            page = addTreePage(pageType, level, entrySize, slotCount, chunk);
            // Each entry of the level above holds the page's first key, its identifier and its
            // offset.
            QByteArray e(F::kBtEntrySize, '\0');
            auto *p = reinterpret_cast<uchar *>(e.data());
            F::writeId(p, entries.empty() ? Id(0) : entries[i].first);
            F::writeId(p + F::kIdSize, page.first);
            F::writeId(p + 2 * F::kIdSize, Id(page.second));
            above.push_back({entries.empty() ? Id(0) : entries[i].first, e});
        }
        // The level that yields a single page is the root. With 2 × leafSlots + 1 leaf entries
        // there are three leaf pages, then one level-1 page above them when kBtSlots is at least
        // 3.
        if (above.size() == 1)
            return page;
        entries = std::move(above);
        ++level;
    }
}

template <class F>
quint64 PstImageBuilder<F>::addBlockLeafPage(const std::vector<IndexBlock> &blocks, std::optional<quint64> at)
{
    std::vector<QByteArray> entries;
    for (const IndexBlock &b : blocks)
        entries.push_back(blockIndexEntry(b.bid, b.offset, b.size, b.refs));
    // The page place is swapped for this call only (nullopt means the next free place), and the
    // caller's place is restored afterwards.
    const std::optional<quint64> pagesAt = std::exchange(m_indexPagesAt, at);
    const quint64 start = addTreePage(kPageTypeBbt, 0, F::kBtEntrySize, F::kBtSlots, entries).second;
    m_indexPagesAt = pagesAt;
    return start;
}

template <class F>
void PstImageBuilder<F>::sealPage(quint64 at)
{
    // Only the CRC field is rewritten, computed over the page's current bytes.
    const QByteArray page = m_image.mid(qsizetype(at), F::kPageCrcSize);
    QByteArray crc(4, '\0');
    qToLittleEndian<quint32>(PstCrc::compute(0, page.constData(), page.size()), crc.data());
    writeAt(at + F::kPageCrcOffset, crc);
}

template <class F>
void PstImageBuilder<F>::sealBlock(quint64 at, quint32 size)
{
    // The trailer is found from size exactly as addBlock lays it out; its other fields are kept,
    // and the CRC covers size bytes from at as they are stored now.
    const quint64 trailerAt = at + roundUp(quint64(size) + F::kBlockTrailerSize, 64) - F::kBlockTrailerSize;
    QByteArray trailer = m_image.mid(qsizetype(trailerAt), F::kBlockTrailerSize);
    auto *t = reinterpret_cast<uchar *>(trailer.data());
    BlockTrailer<Id> fields = F::readTrailer(t);
    fields.crc = PstCrc::compute(0, m_image.constData() + at, size);
    F::writeTrailer(t, fields);
    writeAt(trailerAt, trailer);
}

template <class F>
quint64 PstImageBuilder<F>::writeTrailerAt(quint64 end, Id bid, quint16 size, quint32 crc)
{
    const quint64 dataEnd = end - F::kBlockTrailerSize;
    // The start is the data's start rounded down to 64. With the trailer beginning at 0x5000 and
    // size 100, start is (20480 − 100) / 64 × 64 = 0x4F80. Only the trailer is written.
    const quint64 start = (dataEnd - size) / 64 * 64;
    QByteArray trailer(F::kBlockTrailerSize, '\0');
    F::writeTrailer(reinterpret_cast<uchar *>(trailer.data()), {size, BlockSignature(start, bid), crc, bid});
    writeAt(dataEnd, trailer);
    return start;
}

template <class F>
QByteArray PstImageBuilder<F>::blockIndexEntry(Id bid, quint64 offset, quint16 size, quint16 refs)
{
    QByteArray e(F::kBtEntrySize, '\0');
    auto *p = reinterpret_cast<uchar *>(e.data());
    // Layout: identifier, then the offset at identifier width, then a 2-byte size and a 2-byte
    // reference count.
    F::writeId(p, bid);
    F::writeId(p + F::kIdSize, Id(offset));
    qToLittleEndian<quint16>(size, p + 2 * F::kIdSize);
    qToLittleEndian<quint16>(refs, p + 2 * F::kIdSize + 2);
    return e;
}

template <class F>
void PstImageBuilder<F>::addIndex(std::vector<IndexBlock> blocks, std::vector<Entry> nodes,
                                  std::optional<quint64> pagesAt)
{
    // Queued nodes are written first as plain leaf pages, before the index pages are placed.
    flushNodes();
    m_indexPagesAt = pagesAt;
    // B-tree keys must ascend, so entries are sorted; stable sorting keeps duplicate keys in the
    // order given.
    std::stable_sort(blocks.begin(), blocks.end(), [](const IndexBlock &a, const IndexBlock &b) { return a.bid < b.bid; });
    std::stable_sort(nodes.begin(), nodes.end(), [](const Entry &a, const Entry &b) { return a.nid < b.nid; });
    std::vector<std::pair<Id, QByteArray>> blockEntries;
    for (const IndexBlock &b : blocks)
        blockEntries.push_back({b.bid, blockIndexEntry(b.bid, b.offset, b.size, b.refs)});
    std::vector<std::pair<Id, QByteArray>> nodeEntries;
    for (const Entry &n : nodes) {
        QByteArray e(F::kNbtEntrySize, '\0');
        F::writeNbtEntry(reinterpret_cast<uchar *>(e.data()), n);
        nodeEntries.push_back({n.nid, e});
    }
    // The block tree is built first, so with pagesAt its pages come before the node tree's.
    const auto bbt = addTree(kPageTypeBbt, F::kBtEntrySize, F::kBtSlots, blockEntries);
    const auto nbt = addTree(kPageTypeNbt, F::kNbtEntrySize, F::kNbtSlots, nodeEntries);
    // The place is cleared so that later pages return to the cursor.
    m_indexPagesAt.reset();

    auto *h = reinterpret_cast<uchar *>(m_image.data());
    h[8] = 'S';
    h[9] = 'M';
    F::writeId(h + F::kHeaderNbtRoot, nbt.first);
    F::writeId(h + kNbtRootOffset, Id(nbt.second));
    F::writeId(h + F::kHeaderBbtRoot, bbt.first);
    F::writeId(h + kBbtRootOffset, Id(bbt.second));
    // The file end is the image size at this moment; anything written afterwards lies beyond it.
    F::writeId(h + F::kHeaderFileEnd, Id(m_image.size()));
    // The header CRC is taken over 471 bytes from offset 8 and stored at offset 4. It is computed
    // last so that it covers the roots just written.
    qToLittleEndian<quint32>(PstCrc::compute(0, h + 8, 471), h + 4);
}

template <class F>
QByteArray PstImageBuilder<F>::image()
{
    // Pending nodes are flushed, which is why this member is not const.
    flushNodes();
    return m_image;
}

template <class F>
bool PstImageBuilder<F>::writeTo(const QString &path)
{
    QFile file(path);
    const QByteArray bytes = image();
    // Returns false when the file cannot be opened or the write comes up short.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Explicit instantiations for both formats, matching the extern template declarations in the
// header.
template class PstImageBuilder<Format2002>;
template class PstImageBuilder<Format2003>;
