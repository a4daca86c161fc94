#pragma once

#include "store/PstFormat.h"
#include "store/ScanFindings.h"
#include "store/ScanRecords.h"

#include <QtGlobal>

#include <vector>

// Which structure the bytes of a store belong to. The scan meets blocks (by
// their trailers) and node and block B-tree leaf pages (by their tails)
// wherever bytes read as one, also inside the data of another block: a
// store kept as an attachment of a mail brings its own pages and blocks,
// with trailers, CRCs and identifiers like the outer store's own, and any
// data may hold bytes that read as a trailer. The scan's structures claim
// their bytes in one order:
// 1. the pages and blocks the store's intact index names at their places,
//    each checked there (IndexClaims): whatever else the scan met in their
//    bytes is their data;
// 2. of the rest, a structure whose CRC holds (and is not 0): a structure
//    whose trailer lies in its bytes is its data, and one that fails its
//    own CRC yields its bytes to it (YieldsTo);
// 3. what no claim decides stays: a structure whose CRC fails proves
//    nothing about the bytes it spans, nor does one that records no CRC.
// No structure is dropped on one witness: an index page's CRC with the
// trailer or data of what it names, or a CRC that holds beside one that
// fails or a trailer inside the bytes it covers.

// What the scan met that spans bytes of the file: from start up to end,
// where its trailer (a page's tail) ends.
struct MetStructure {
    quint64 start = 0;
    quint64 end = 0;
    BlockCrc check = BlockCrc::None;

    bool proves() const { return check == BlockCrc::Holds; }
    bool overlaps(const MetStructure &o) const { return start < o.end && o.start < end; }
    // Whether its trailer (the last 16 bytes, where the scan met it) lies
    // in o's bytes.
    bool trailerIn(const MetStructure &o) const { return o.start + 16 <= end && end <= o.end; }
};

// Whether s is claimant's data: claimant's CRC holds, and s's trailer
// lies in its bytes, or s spans some of them and fails its own CRC. A
// claimant that is itself another's data claims nothing.
bool YieldsTo(const MetStructure &s, const MetStructure &claimant);

// The kinds of structure the index names.
enum class ClaimKind : quint8 {
    Block,          // a data or subnode block, by identifier, place and size
    NodeLeafPage,   // a node B-tree leaf page
    BlockLeafPage,  // a block B-tree leaf page
    UpperPage,      // a page above the leaves of either tree
};

// The structures the store's intact index names at their places. A
// structure the scan met there, of that kind (a block with the index's
// identifier and size in its trailer), is what the index names: the
// index's page CRC and the structure's own trailer are two witnesses. The
// pages the index read whole that the scan did not meet as the index names
// them (pages above the leaves, block leaves whose CRC failed) claim their
// bytes on the index's reading alone. Blocks the scan missed are claimed
// once their places are checked (MissedBlocks).
template <class F>
class IndexClaims {
    struct PageClaim {
        quint64 start = 0;
        ClaimKind kind = ClaimKind::UpperPage;
    };

public:
    using Id = typename F::Id;

    // The bytes a block of size data bytes at offset spans with its trailer.
    static quint64 blockEnd(quint64 offset, quint32 size)
    {
        return offset + (quint64(size) + F::kBlockTrailerSize + 63) / 64 * 64;
    }

    // The index's blocks, sorted by identifier (StoreIndex::blocks); kept
    // by reference.
    void setBlocks(const std::vector<IndexedBlock<F>> &blocks) { m_blocks = &blocks; }
    // The places of the node leaf pages the index names, sorted.
    void setNodeLeaves(const std::vector<quint64> &leaves) { m_nodeLeaves = &leaves; }
    // A page the index read whole there.
    void addPage(quint64 offset, ClaimKind kind);
    // Sorts the pages; call after the last addPage().
    void seal();

    bool isEmpty() const { return !m_blocks && !m_nodeLeaves && m_pages.empty(); }

    // Whether the index names s, of kind (a block: with bid, bit 0 cleared,
    // and size), at its place.
    bool names(const MetStructure &s, ClaimKind kind, Id bid = 0, quint32 size = 0) const;

    // Walks structures met in the order of their ends and tells, for each,
    // whether a page the index read takes its bytes: it overlaps one and is
    // not that page.
    class Cursor {
    public:
        // from: where the first structure asked about ends, or before.
        Cursor(const IndexClaims &claims, quint64 from);
        // Whether s, of kind, lies in the bytes of a page read, not the page.
        bool takenFrom(const MetStructure &s, ClaimKind kind);
        // Whether the last structure asked about is such a page.
        bool lastNamed() const { return m_named; }

    private:
        const std::vector<PageClaim> &m_pages;
        size_t m_next = 0;   // the first page starting at or after the last end asked about
        bool m_named = false;
    };

private:
    const std::vector<IndexedBlock<F>> *m_blocks = nullptr;
    const std::vector<quint64> *m_nodeLeaves = nullptr;
    // Sorted by place.
    std::vector<PageClaim> m_pages;
};

extern template class IndexClaims<Format2002>;
extern template class IndexClaims<Format2003>;
