#pragma once

#include "store/StoreIndex.h"

// Node entries on node B-tree leaf pages that the scan did not take. The
// scan knows such a page only by its tail: one damaged byte there (its
// entry count, entry size, level or page type) hides the page, and every
// node on it (most of a folder's mails) would be lost with it. The store's
// own index still names the page. Its entries are taken one by one, each
// only when it checks out: a node identifier, a data block the block index
// holds, and as parent the node itself or a folder the store has (one the
// scan found, or one taken here). An intact page the scan missed gives
// the entries up to its count, a damaged one every slot up to the first
// empty one, as the scan reads pages.
template <class F>
class MissedNodes {
public:
    // scannedPages: the places of the pages the scan took, ascending.
    // links: the scan's entries with a parent, by node identifier; the
    // entries taken join them there. Returns the number taken.
    static qsizetype add(const StoreIndex<F> &index, const std::vector<quint64> &scannedPages,
                         const BlockIndex<F> &blocks, std::vector<NbtLink<F>> &links);
};

extern template class MissedNodes<Format2002>;
extern template class MissedNodes<Format2003>;
