#pragma once

#include "store/LargeAllocator.h"
#include "store/ScanRecords.h"

#include <tuple>
#include <vector>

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

// An entry of a node leaf page whose failing CRC one changed byte in the
// entry's slot explains (NodePageDamage): as read, and as written, that
// byte put back. The written one is the likeliest explanation, no proof: it
// is taken only where a second witness agrees.
template <class F>
struct ChangedEntry {
    NbtLink<F> read;
    NbtLink<F> written;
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
    // The entries of the node leaf pages the scan took that a changed byte
    // placed in their slot explains (ChangedEntries).
    std::vector<ChangedEntry<F>> changedEntries;
    // The bytes that could not be read (held as zeros, nothing on them
    // taken).
    quint64 unreadableBytes = 0;
};
