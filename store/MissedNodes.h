#pragma once

#include "store/StoreIndex.h"

// Node entries on node B-tree leaf pages that the scan did not take. The
// scan knows such a page only by its tail: one damaged byte there (its
// entry count, entry size, level or page type) hides the page, and every
// node on it (most of a folder's mails, or the store's own nodes such as
// the name-to-id map) would be lost with it. The store's own index still
// names the page. Its entries are taken one by one, each only when it
// checks out: a node identifier, a data block the block index holds, and
// as parent the node itself or a folder the store has (one the scan found,
// or one taken here), or none for the store's internal nodes (the message
// store, the name-to-id map and their kin). An entry a damaged page's
// damage may have changed (NodePageDamage: where one byte explains it, the
// entry in that byte's slot alone) that is a phantom of another node's
// entry (one the scan took, or one beyond doubt here; PhantomEntries) is
// not taken. An intact page the scan
// missed gives the entries up to its count, a damaged one every slot up to
// the first empty one, as the scan reads pages.
template <class F>
class MissedNodes {
public:
    // found: what the scan found; the entries taken join its entries with
    // a parent and without (by node identifier). Returns the number taken.
    static qsizetype add(const StoreIndex<F> &index, ScanFindings<F> &found);
};

extern template class MissedNodes<Format2002>;
extern template class MissedNodes<Format2003>;
