#pragma once

#include "store/PstFormat.h"
#include "tests/support/LtpBuilder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

// Writes a whole store file of either format as other PST readers expect
// it, streaming the blocks to disk: every block with its trailer, the
// allocation map pages at their fixed places (with the deprecated page and
// free maps beside them), the node and block B-trees with every level,
// identifier, signature and CRC, and a header (both CRCs) whose root names
// the trees, the file end and the last allocation map.
//
//     CompleteStoreFile<Format2003> file;
//     file.open(path, 1);
//     const auto blocks = file.write(PcBuilder().add(...).build());
//     file.addNode(0x21, blocks, 0);
//     file.finish();
//
// An ANSI store past 4 GB (its offsets are 32-bit) fails in finish().
template <class F>
class CompleteStoreFile {
public:
    using Id = typename F::Id;

    struct Blocks {
        Id data = 0;       // data block, or the XBLOCK/XXBLOCK over several
        Id subnodes = 0;   // SLBLOCK, 0 when the node has no subnodes
    };

    // Data blocks are stored with this method (0 none, 1 permute); internal
    // blocks never are.
    bool open(const QString &path, quint8 cryptMethod);
    // The blocks of a node's content: its heap or data, and its subnodes.
    Blocks write(const NodeContent &content);
    void addNode(quint32 nid, Blocks blocks, quint32 parentNid);
    // Writes the trees, the maps and the header; false on a write error.
    bool finish();

private:
    struct BlockEntry {
        Id bid;
        quint64 offset;
        quint16 size;
    };
    struct BtEntry {
        Id key;
        QByteArray bytes;
    };

    Id writeData(const QByteArray &data);
    Id addBlock(const QByteArray &data, bool internal);
    // Where an extent of this size and alignment goes next: past the map
    // pages, which keep their fixed places.
    quint64 place(quint64 extent, quint64 alignment);
    void put(quint64 offset, const QByteArray &bytes);
    void markAllocated(quint64 offset, quint64 extent);
    Id writeTree(uchar pageType, int leafEntrySize, int leafSlots, std::vector<BtEntry> entries, quint64 &rootOffset);
    QByteArray mapPage(uchar pageType, quint64 offset, const QByteArray &bits) const;
    bool flush();

    QFile m_file;
    bool m_ok = true;
    quint8 m_cryptMethod = 0;
    QByteArray m_pending;          // bytes after m_pendingAt, not yet written
    quint64 m_pendingAt = 0;
    quint64 m_next = 0;
    Id m_lastBid = 0x100;
    Id m_lastPageBid = 0;
    std::vector<BlockEntry> m_blocks;
    std::vector<NbtEntry<Id>> m_nodes;
    std::vector<quint8> m_allocated;   // one bit per 64 bytes from the first allocation map on
};

extern template class CompleteStoreFile<Format2002>;
extern template class CompleteStoreFile<Format2003>;
