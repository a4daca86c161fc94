#pragma once

#include "store/StoreIndex.h"

#include <vector>

// Blocks the store's own index names that the scan did not find. The scan
// knows a block only by its trailer: one damaged byte in the trailer's byte
// count moves the block's computed start, one in its identifier files it
// under another one. The index, whose pages carry their own CRC, still
// gives the block's identifier, place and size. Such a block is added (as
// a further copy when the scan found others of its identifier) when the
// file holds it whole: a place on a 64-byte boundary, the size of a block,
// data and trailer inside the file, and a second witness there: data whose
// CRC is the one its trailer records (PstCrc::holds), or, where the trailer
// records none (a writer that sets no CRCs, or a CRC field zeroed alone),
// a trailer naming the index's identifier and byte count. Its bytes are
// then that block's: what the scan found in them (the same bytes under the
// identifier a damaged trailer gives them, a trailer inside its data) is
// no block and goes.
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
