#pragma once

#include "store/PstFormat.h"
#include "store/StoreHeader.h"
#include "store/StoreScanner.h"

#include <functional>
#include <optional>
#include <vector>

class PstFile;

// The store's own index (the node and block B-trees the header names), read
// only where it proves itself: a header of the format with a right CRC, and
// pages whose type, level, entry size, identifier and CRC hold. The walk
// keeps to the file, visits each page once and never goes deeper than the
// root page's level. A page with one damaged byte (its CRC, its identifier
// or one type byte fails, its form holds) is still walked where an intact
// page or the header names it, but every page it names must be intact: one
// bad byte above the leaves loses no leaf whose own page is whole. Other
// pages that fail leave their part of the tree unread.
template <class F>
class StoreIndex {
public:
    using Id = typename F::Id;

    // A page of a tree the index walked: its place, and whether it is a leaf.
    struct PagePlace {
        quint64 offset = 0;
        bool leaf = false;
    };

    // The index of an open file whose header (StoreHeader::read) is given,
    // or nothing when there is none or a root page does not hold.
    static std::optional<StoreIndex> open(const PstFile &file, const std::optional<StoreHeader<F>> &header);

    // Every leaf entry of the block B-tree, sorted by identifier. Leaf pages
    // the scan found intact (scannedLeaves, in file order) where the tree
    // names them, with the identifier it names, are taken from there: only
    // the pages above the leaves are read, so the cost follows the store's
    // size only through them, and the leaves cost no scattered reads.
    // pages, where given: gets the places of the pages of the block B-tree
    // the walk took (read as one of the tree's, or a leaf the scan met
    // intact where the tree names it).
    std::vector<IndexedBlock<F>> blocks(const BlockPages<F> &scannedLeaves, std::vector<PagePlace> *pages = nullptr) const;
    // Leaf entries of the node B-tree for the wanted node identifiers
    // (sorted); other entries of the leaves read may come too. The walk only
    // descends where a wanted identifier can lie, so its cost follows the
    // number of identifiers asked for. A damaged leaf gives every slot up
    // to the first empty one: each entry is only as good as the checks the
    // caller makes of it.
    // whole, where given: set false when a page on the way to a wanted
    // identifier could not be read or a leaf read was damaged, so that the
    // absence of an entry proves nothing.
    void nodes(const std::vector<Id> &wanted, const std::function<void(const NbtEntry<Id> &)> &visit,
               bool *whole = nullptr) const;
    // The entries of the node B-tree leaf pages other than those the scan
    // took (scannedPages: their places, sorted), as nodes() gives them, each
    // with whether it is beyond doubt: its page is intact, or the one byte
    // that explains the page's failing CRC lies outside its slot
    // (NodePageDamage).
    void unscannedNodes(const std::vector<quint64> &scannedPages,
                        const std::function<void(const NbtEntry<Id> &, bool intact)> &visit) const;
    // The places of the node B-tree leaf pages the index names (the root's,
    // should it be a leaf), sorted. Node pages elsewhere are older versions
    // of pages, kept in free space, whose entries may name versions of
    // nodes since changed or deleted. Only the pages above the leaves are
    // read, and nothing comes back unless all of them could be (one lost
    // would make its live leaves look old).
    // upperPages, where given: gets the places of the pages above the
    // leaves that could be read, whatever the result.
    std::optional<std::vector<quint64>> nodeLeaves(std::vector<PagePlace> *upperPages = nullptr) const;

private:
    struct Root {
        Id bid = 0;
        quint64 offset = 0;
    };
    StoreIndex(const PstFile &file, Root nbt, Root bbt) : m_file(&file), m_nbt(nbt), m_bbt(bbt) {}

    // wanted null: every page. leafKnown(page) true: the caller has that
    // leaf's entries, which is then not read. A damaged leaf is visited
    // with intact false. aboveLeaves, leavesRead, where given: set false
    // when a page above the leaves, or a leaf, could not be taken. taken,
    // where given: gets the places of the pages read and taken.
    void walk(Root root, uchar pageType, Id keyMask, const std::vector<Id> *wanted,
              const std::function<bool(quint64 offset, Id bid)> &leafKnown,
              const std::function<void(const uchar *page, bool intact)> &visitLeaf,
              bool *aboveLeaves = nullptr, bool *leavesRead = nullptr, std::vector<PagePlace> *taken = nullptr) const;

    const PstFile *m_file;
    Root m_nbt;
    Root m_bbt;
};

extern template class StoreIndex<Format2002>;
extern template class StoreIndex<Format2003>;
