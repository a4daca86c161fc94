#pragma once

#include "store/ScanRecords.h"

#include <vector>

class PstFile;
class ScanProgress;

// A node B-tree leaf entry as the tree rebuild takes it. In the entries with
// a parent, a parent identifier naming the node itself has become 0.
template <class F>
using NbtLink = NbtEntry<typename F::Id>;

// A leaf entry of a block B-tree page the scan found, with the identifier
// of that page: page identifiers grow as a store writes, so of two pages
// that name a block, the one with the higher identifier is the newer.
template <class F>
struct BlockPageEntry {
    typename F::Id bid = 0;       // bit 0 cleared
    typename F::Id pageBid = 0;
    quint64 offset = 0;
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
    // With page evidence only: the entries of the intact block B-tree leaf
    // pages found, by block identifier.
    std::vector<BlockPageEntry<F>> blockPages;
};

// The whole-file scan: every 16-byte window from the start offset to the end
// of the file is tested as the tail of a node B-tree leaf page and, failing
// that, as a block trailer. Pages yield node entries (every slot up to the
// first empty one, also slots beyond the entry count); trailers whose CRC
// matches their data, or whose signature matches for blocks of 16 bytes or
// more, yield blocks. The file is read in large pieces, and block CRCs come
// from running prefix values of the file's CRC, so the cost per window is
// constant. g_bAbortProcess ends the scan at the next window, keeping what
// was found.
//
// For a store whose own index cannot be read, the scan gathers page
// evidence: of the entries of one node, the one on the newest intact page
// (CRC right, highest page identifier) comes first; the entries of intact
// block B-tree leaf pages are kept.
template <class F>
class StoreScanner {
public:
    // The scan passes this many structures found between two activity steps.
    static constexpr int kHitsPerStep = 200;

    static ScanFindings<F> scan(const PstFile &file, quint64 startOffset, ScanProgress *progress,
                                bool pageEvidence = false);
};

extern template class StoreScanner<Format2002>;
extern template class StoreScanner<Format2003>;
