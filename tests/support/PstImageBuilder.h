#pragma once

#include "store/PstFormat.h"
#include "store/ScanRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Builds synthetic PST images of either format for the tests: data blocks
// with their trailers (CRC and signature right, or broken on purpose), data
// trees (XBLOCK, XXBLOCK), subnode blocks (SLBLOCK, SIBLOCK) and node B-tree
// leaf pages. Blocks and pages go to the next free place after the header
// area unless an offset is given. Higher layers (heaps, property and table
// contexts) make their bytes and hand them to addBlock and addNode.
template <class F>
class PstImageBuilder {
public:
    using Id = typename F::Id;
    using Entry = NbtEntry<Id>;

    // First offset handed out: the scan starts with the page ending at 0x4800.
    static constexpr quint64 kFirstFreeOffset = 0x4800;

    struct BlockOptions {
        std::optional<quint64> at;          // block start, a multiple of 64
        bool badCrc = false;                // trailer CRC does not match the data
        std::optional<quint32> crc;         // trailer CRC, when not the computed one
        quint32 crcMask = 0;                // XORed into the trailer CRC: a changed byte of it
        bool badSignature = false;          // trailer signature does not match
        std::optional<quint16> signature;   // trailer signature, when not the computed one
        std::optional<quint16> byteCount;   // trailer byte count, when not the data size
        std::optional<bool> encode;         // apply the crypt method; default: data blocks only
    };

    struct PageOptions {
        std::optional<quint64> at;          // page start, a multiple of 512 by default
        std::optional<quint8> entryCount;   // cEnt, when not the number of entries
        std::optional<quint8> slotCount;    // cEntMax
        std::optional<quint8> entrySize;    // cbEnt
        std::optional<quint8> level;        // cLevel
        std::optional<quint8> pageType;     // ptype and ptypeRepeat
    };

    struct SubnodeEntry {
        Id nid = 0;
        Id bidData = 0;
        Id bidSub = 0;
    };

    PstImageBuilder();

    // Data blocks are written encoded with this method (0 none, 1 permute,
    // 2 cyclic keyed by the block identifier); internal blocks never are.
    void setCryptMethod(quint8 method) { m_cryptMethod = method; }
    quint8 cryptMethod() const { return m_cryptMethod; }

    // Fresh identifiers in ascending order, 4 apart; internal ones have bit 1 set.
    Id newDataBid() { m_lastBid += 4; return m_lastBid; }
    Id newInternalBid() { m_lastBid += 4; return m_lastBid | 2; }

    // Writes one block with its trailer; returns its start offset.
    quint64 addBlock(Id bid, const QByteArray &data, const BlockOptions &options = {});
    // Data tree blocks: XBLOCK (level 1, data block children) and XXBLOCK
    // (level 2, XBLOCK children). totalSize is the tree's byte count.
    quint64 addXBlock(Id bid, const std::vector<Id> &children, quint32 totalSize);
    quint64 addXXBlock(Id bid, const std::vector<Id> &children, quint32 totalSize);
    // Subnode blocks: SLBLOCK (the entries) and SIBLOCK (nid and SLBLOCK id pairs).
    quint64 addSubnodeBlock(Id bid, const std::vector<SubnodeEntry> &entries);
    quint64 addSubnodeIndexBlock(Id bid, const std::vector<std::pair<Id, Id>> &entries);

    // Writes one node B-tree leaf page holding up to kNbtSlots entries (more
    // are dropped); returns its start offset.
    quint64 addNodePage(const std::vector<Entry> &entries, const PageOptions &options = {});
    // Queues a node entry; queued entries are written in full pages by
    // flushNodes(), which image() and writeTo() call.
    void addNode(const Entry &entry) { m_pendingNodes.push_back(entry); }
    void addNode(Id nid, Id bidData, Id bidSub, quint32 nidParent) { addNode(Entry{nid, bidData, bidSub, nidParent}); }
    void flushNodes();

    // A block as the store's own block B-tree names it, with the
    // references it counts: one more than the entries naming the block, as
    // stores write it.
    struct IndexBlock {
        Id bid = 0;
        quint64 offset = 0;
        quint16 size = 0;
        quint16 refs = 2;
    };
    // Writes the store's own index: block and node B-tree leaf pages for
    // the given blocks and node entries (with an intermediate level where a
    // tree needs more than one leaf), with their identifiers and CRCs, and
    // a header (with its CRC) whose roots name them and which records the
    // image's length as the file's. The pages go to the
    // next free place, or one after another from pagesAt (a free range the
    // caller left for them, as stores keep pages among their blocks).
    void addIndex(std::vector<IndexBlock> blocks, std::vector<Entry> nodes,
                  std::optional<quint64> pagesAt = std::nullopt);
    // The places of the roots' offsets in the header.
    static constexpr int kNbtRootOffset = F::kHeaderNbtRoot + F::kIdSize;
    static constexpr int kBbtRootOffset = F::kHeaderBbtRoot + F::kIdSize;

    // Every block written so far, in the order written.
    std::vector<IndexBlock> writtenBlocks() const;
    // One block B-tree leaf page naming these blocks, with its identifier
    // and CRC, at the next free place or at `at` (a multiple of 512); its
    // offset.
    quint64 addBlockLeafPage(const std::vector<IndexBlock> &blocks, std::optional<quint64> at = std::nullopt);

    // The CRC of the page at `at`, or of the size bytes of the block at
    // `at`, made to fit its bytes, as a writer that rewrote it whole
    // leaves it.
    void sealPage(quint64 at);
    void sealBlock(quint64 at, quint32 size);
    // Bytes that read as the trailer of a block of size bytes with
    // identifier bid and that CRC (its signature the one of the place such a
    // block starts at), ending at end, a multiple of 16, where the scan
    // tests them: what a page or a block's data may hold by chance. Returns
    // where that block would start.
    quint64 writeTrailerAt(quint64 end, Id bid, quint16 size, quint32 crc);

    // Raw bytes at an offset (the image grows as needed) or at the end.
    void writeAt(quint64 offset, const QByteArray &bytes);
    void append(const QByteArray &bytes) { writeAt(quint64(m_image.size()), bytes); }
    // Moves the place of the next block or page.
    void skipTo(quint64 offset) { m_next = qMax(m_next, offset); }
    quint64 nextFreeOffset() const { return m_next; }

    QByteArray image();
    bool writeTo(const QString &path);

    // The block index a scan of the image would build from the blocks
    // written so far, in file order, with their trailer byte counts as
    // sizes, whatever their CRC, and the ones whose CRC fails marked so.
    BlockIndex<F> blockIndex() const;

    // The on-disk form of data bytes under a crypt method.
    static QByteArray encode(QByteArray data, quint8 method, Id bid);
    // The bytes of a data tree block (level 1 XBLOCK, 2 XXBLOCK) and of a
    // subnode block (level 0 SLBLOCK rows of nid, data and subnode
    // identifiers; level 1 SIBLOCK rows of nid and SLBLOCK identifier).
    // A block B-tree leaf entry: identifier, offset, byte count, references.
    static QByteArray blockIndexEntry(Id bid, quint64 offset, quint16 size, quint16 refs);
    static QByteArray dataTreeBlock(quint8 level, const std::vector<Id> &children, quint32 totalSize);
    static QByteArray subnodeTreeBlock(quint8 level, const std::vector<std::vector<Id>> &rows);

private:
    quint64 place(quint64 extent, quint64 alignment, const std::optional<quint64> &at);
    // One B-tree page with its trailer; returns its identifier and offset.
    std::pair<Id, quint64> addTreePage(uchar pageType, int level, int entrySize, int slotCount,
                                       const std::vector<QByteArray> &entries);
    // The pages of one B-tree over leaf entries with their keys; the root.
    std::pair<Id, quint64> addTree(uchar pageType, int leafEntrySize, int leafSlots,
                                   const std::vector<std::pair<Id, QByteArray>> &leafEntries);

    QByteArray m_image;
    quint64 m_next = kFirstFreeOffset;
    quint8 m_cryptMethod = 0;
    Id m_lastBid = 0x100;
    Id m_lastPageBid = 0x7000000;
    std::vector<Entry> m_pendingNodes;
    // Where addIndex puts its next page, when the caller gave a place.
    std::optional<quint64> m_indexPagesAt;
    struct Written {
        Id bid;
        quint64 offset;
        quint32 size;
    };
    std::vector<Written> m_written;
};

using PstImageBuilder2002 = PstImageBuilder<Format2002>;
using PstImageBuilder2003 = PstImageBuilder<Format2003>;

extern template class PstImageBuilder<Format2002>;
extern template class PstImageBuilder<Format2003>;
