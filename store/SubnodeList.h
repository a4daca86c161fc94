#pragma once

#include "store/BlockReader.h"

#include <vector>

// One entry of a node's flattened subnode tree.
template <class F>
struct SubnodeEntry {
    quint32 nid = 0;                              // low 32 bits of the SLENTRY's nid
    const BlockLocation<F> *dataBlock = nullptr;  // borrowed from the block index
    quint16 depth = 0;                            // 0: the node's own entry; n: nested n levels deep
};

// The subnode tree of a node in pre-order: an entry, then the entries of its
// own nested tree, then the next entry of the same level. Subnode
// identifiers are local to their tree, so one nid may occur more than once.
template <class F>
using SubnodeList = std::vector<SubnodeEntry<F>>;

namespace SubnodeTree {

// Nested subnode trees are followed this deep.
constexpr int kMaxDepth = 32;

// Reads the subnode tree whose top block (SLBLOCK, or SIBLOCK of SLBLOCKs)
// is given. Entries without a data block in the index are left out together
// with their nested trees; a block already read for this list is not read
// again. Empty when nothing could be read. Each block is checked as a data
// tree is (its form, its entry count against its size, its entries sorted):
// a block that fails, one missing and an entry whose data block is missing
// mark the item being read cut (BlockReader::markCut).
template <class F>
SubnodeList<F> read(const BlockReader<F> &reader, const BlockLocation<F> *block);

// The data block of the first entry of nid among the node's own entries,
// else the first among the nested ones; null when there is none.
template <class F>
const BlockLocation<F> *find(const SubnodeList<F> &list, quint32 nid);

// The nested tree of the entry that find() picks for nid, as a list of its
// own (depths counted from it); empty when there is none.
template <class F>
SubnodeList<F> nested(const SubnodeList<F> &list, quint32 nid);

} // namespace SubnodeTree
