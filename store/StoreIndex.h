#pragma once

#include "store/PstFormat.h"

#include <functional>
#include <optional>
#include <vector>

class PstFile;

// One leaf entry of the store's block B-tree: where the store keeps the
// current copy of a block.
template <class F>
struct IndexedBlock {
    typename F::Id bid = 0;    // bit 0 cleared
    quint64 offset = 0;
    quint16 size = 0;
};

// The store's own index (the node and block B-trees the header names), read
// only where it proves itself: a header of the format with a right CRC, and
// pages whose type, level, entry size, identifier and CRC hold. The walk
// keeps to the file, visits each page once, never goes deeper than the root
// page's level and only descends where a wanted identifier can lie, so its
// cost follows the number of identifiers asked for, not the store's size. A
// page that fails its checks leaves its part of the tree unread.
template <class F>
class StoreIndex {
public:
    using Id = typename F::Id;

    // The index of an open file, or nothing when its header or a root page
    // does not hold.
    static std::optional<StoreIndex> open(const PstFile &file);

    // Leaf entries of the block B-tree for the wanted identifiers (sorted,
    // bit 0 cleared); other entries of the leaves read may come too.
    void blocks(const std::vector<Id> &wanted, const std::function<void(const IndexedBlock<F> &)> &visit) const;
    // Leaf entries of the node B-tree for the wanted node identifiers (sorted).
    void nodes(const std::vector<Id> &wanted, const std::function<void(const NbtEntry<Id> &)> &visit) const;

private:
    struct Root {
        Id bid = 0;
        quint64 offset = 0;
    };
    StoreIndex(const PstFile &file, Root nbt, Root bbt) : m_file(&file), m_nbt(nbt), m_bbt(bbt) {}

    void walk(Root root, uchar pageType, Id keyMask, const std::vector<Id> &wanted,
              const std::function<void(const uchar *entry)> &visitLeafEntry) const;

    const PstFile *m_file;
    Root m_nbt;
    Root m_bbt;
};

extern template class StoreIndex<Format2002>;
extern template class StoreIndex<Format2003>;
