#pragma once

#include "store/LargeAllocator.h"
#include "store/PstFormatProbe.h"
#include "store/ScanRecords.h"

#include <tuple>
#include <vector>

class PstFile;
class ScanProgress;

// A node B-tree leaf entry as the tree rebuild takes it. In the entries with
// a parent, a parent identifier naming the node itself has become 0.
template <class F>
using NbtLink = NbtEntry<typename F::Id>;

// Links in the order of their fields: node, data block, subnode block, parent.
template <class F>
struct LinkOrder {
    bool operator()(const NbtLink<F> &a, const NbtLink<F> &b) const
    {
        return std::tie(a.nid, a.bidData, a.bidSub, a.nidParent) < std::tie(b.nid, b.bidData, b.bidSub, b.nidParent);
    }
};

// A leaf entry of a block B-tree: where the store keeps a block, and the
// references to it the store counts (cRef).
template <class F>
struct IndexedBlock {
    typename F::Id bid = 0;    // bit 0 cleared
    quint64 offset = 0;
    quint16 size = 0;
    quint16 refs = 0;
};

// The intact block B-tree leaf pages the scan found, in file order: each
// page's place and identifier, and the entries of all of them in one array.
// Page identifiers grow as a store writes, so of two pages that name a
// block, the one with the higher identifier is the newer.
template <class F>
struct BlockPages {
    struct Page {
        quint64 offset = 0;
        typename F::Id bid = 0;
        size_t first = 0;   // its first entry; its entries end where the next page's begin
    };
    std::vector<Page> pages;
    std::vector<IndexedBlock<F>, LargeAllocator<IndexedBlock<F>>> entries;

    size_t end(size_t page) const { return page + 1 < pages.size() ? pages[page + 1].first : entries.size(); }
    void clear()
    {
        std::vector<Page>().swap(pages);
        decltype(entries)().swap(entries);
    }
};

// What the whole-file scan found.
template <class F>
struct ScanFindings {
    BlockIndex<F> blocks;
    // Distinct entries, in ascending node identifier; entries of one
    // identifier in the order the scan met them (with page evidence: the
    // entry of the newest intact page first).
    std::vector<NbtLink<F>> linksWithParent;
    std::vector<NbtLink<F>> linksWithoutParent;
    BlockPages<F> blockPages;
    // The places of the node B-tree leaf pages the scan took, ascending.
    std::vector<quint64> nodePages;
    // With the node leaf pages the store's index names: the identifiers of
    // the entries met only on other node pages (older versions of pages,
    // kept in free space), ascending.
    std::vector<typename F::Id> olderNodes;
    // The leftovers: entries met only in slots beyond their pages' entry
    // counts, what a page held before its entries moved or were deleted
    // (LinkOrder).
    std::vector<NbtLink<F>> leftovers;
    // The node B-tree leaf page tails of either format among the first six
    // from the start offset, as CountPageTrailers counts them: the format
    // probe, answered from the same pass.
    PageTrailerCounts formatProbe;
    // The bytes that could not be read (held as zeros, nothing on them
    // taken).
    quint64 unreadableBytes = 0;
};

// How the scan splits the file: pieces of chunkBytes (rounded up to 16;
// 0: a default) scanned on up to threads threads (0: one per core, at
// most kMaxScanThreads). The result does not depend on either.
struct ScanSplit {
    int threads = 0;
    quint64 chunkBytes = 0;
};

// The whole-file scan: every 16-byte window from the start offset to the end
// of the file is tested as the tail of a node B-tree leaf page and, failing
// that, as a block trailer. Pages yield node entries (every slot up to the
// first empty one, also slots beyond the entry count); trailers whose CRC
// matches their data, or whose signature matches for blocks of 16 bytes or
// more (or beside a CRC that differs in one byte of its own only), yield
// blocks. A trailer that lies inside a node or block B-tree leaf page, or
// inside the data of a block whose CRC holds, is none (only a page whose
// CRC holds drops one whose own CRC holds too). The file is read in large
// pieces, and block CRCs come
// from running prefix values of the file's CRC, so the cost per window is
// constant. g_bAbortProcess ends the scan at the next window, keeping what
// was found.
//
// The entries of intact block B-tree leaf pages are kept: the store's own
// index takes its leaves from them, and without the index they are evidence
// of which copy of a block is current. For a store whose own index cannot
// be read, the scan also gathers page evidence for nodes: of the entries of
// one node, the one on the newest intact page (CRC right, highest page
// identifier) comes first.
//
// indexedNodeLeaves, where given: the places of the node B-tree leaf pages
// the store's own index names, sorted; the entries met only on other node
// pages are noted (olderNodes).
//
// Large files are scanned in chunks on several threads; what each chunk
// found is joined in file order, so the result is the one a single pass
// gives. Progress is reported on the calling thread, one activity step per
// 200 structures found in all.
template <class F>
class StoreScanner {
public:
    // The scan passes this many structures found between two activity steps.
    static constexpr int kHitsPerStep = 200;
    static constexpr int kMaxScanThreads = 8;
    static constexpr quint64 kChunkBytes = 8 << 20;

    static ScanFindings<F> scan(const PstFile &file, quint64 startOffset, ScanProgress *progress,
                                bool pageEvidence = false, ScanSplit split = {},
                                const std::vector<quint64> *indexedNodeLeaves = nullptr);
};

extern template class StoreScanner<Format2002>;
extern template class StoreScanner<Format2003>;
