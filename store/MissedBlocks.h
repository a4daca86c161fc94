#pragma once

#include "store/StoreIndex.h"

// Blocks the store's own index names that the scan did not find. The scan
// knows a block only by its trailer: one damaged byte in the trailer's byte
// count moves the block's computed start, one in its identifier files it
// under another one. The index, whose pages carry their own CRC, still
// gives the block's identifier, place and size. Such a block is added (as
// a further copy when the scan found others of its identifier) when the
// file holds it whole: a place on a 64-byte boundary, the size of a block,
// data and trailer inside the file, and data whose CRC is the one its
// trailer records (PstCrc::holds). The index's pages carry their own CRC,
// the trailer's identifier none: where the trailer of a block so added
// names another identifier, one the index does not name there, the scan's
// record of it under that one goes.
// Which copy the readers get is decided afterwards (CopyChoice), so one the
// index names comes first.
template <class F>
class MissedBlocks {
public:
    // indexed: the index's leaf entries, sorted by identifier. Returns the
    // number of blocks added.
    static qsizetype add(const PstFile &file, const std::vector<IndexedBlock<F>> &indexed, BlockIndex<F> &blocks);
};

extern template class MissedBlocks<Format2002>;
extern template class MissedBlocks<Format2003>;
