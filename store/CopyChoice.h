#pragma once

#include "store/StoreIndex.h"
#include "store/StoreScanner.h"

#include <optional>
#include <vector>

// Which copy of a block or node the readers get. The scan finds every copy
// still lying in the file; lookups return the first of an identifier's
// records, and this puts the right one there:
// 1. the copy the store's own index names (block B-tree offset and size;
//    node B-tree data and subnode blocks), when the index can be read;
// 2. else, for blocks, the copy named by the newest intact block B-tree leaf
//    page the scan found, also where the index is read but names no copy of
//    the block (a page above its leaf failed); nodes got the same rule from
//    the scan;
// 3. else a copy whose contents fit what its identifier says it is (a data
//    tree or subnode block of the right form for an internal identifier, a
//    heap-on-node for any other);
// 4. else the first one in file order.
// The other copies stay behind it, so other versions are still recovered.
// Nodes the index names are marked named: those of several entries, the
// name-to-id map, the folders and their contents tables, the nodes whose
// parent folder has no entry, and the mails whose entry only node pages
// the index no longer names hold (ScanFindings::olderNodes); such a mail's
// nodes the index does not name are marked stale. A mail or search folder
// whose entry names a data block the scan did not find is asked for too:
// where the index names that entry, it is lost (lostMails); so is one only
// older pages hold where the entry's data block identifier is what one
// changed byte on a damaged page made of a block the file holds.
template <class F>
class CopyChoice {
public:
    using Id = typename F::Id;

    // Reorders found's blocks and node entries. indexed: every leaf entry
    // of the index's block B-tree it could read, sorted by identifier
    // (empty without index); found's block pages are the evidence for the
    // blocks it does not name.
    static CopyChoice choose(const PstFile &file, const std::optional<StoreIndex<F>> &index,
                             const std::vector<IndexedBlock<F>> &indexed, ScanFindings<F> &found);

    // Marks the nodes whose entry and data block the index names, and the
    // stale ones.
    void markNamedNodes(const BlockIndex<F> &blocks, FolderTree<F> &tree) const;

    // Entries put back as written (WrittenFolders): where the index named
    // one as read, it names the one as written.
    void takeWritten(const std::vector<ChangedEntry<F>> &written);

    // The entries of mails and search folders the index names (or the
    // damage placed in their data block identifier) whose data block the
    // file no longer holds, by node identifier: no node gives them.
    const std::vector<NbtEntry<Id>> &lostMails() const { return m_lostMails; }

private:
    static void addLostToDamage(const ScanFindings<F> &found, const std::vector<Id> &unheld, CopyChoice &result);

    // Node entries the index named, by node identifier.
    std::vector<NbtEntry<Id>> m_namedNodes;
    // Identifiers with several copies whose first one the index named.
    std::vector<Id> m_namedBlocks;
    // Where the index puts the data blocks of the node entries it named,
    // by identifier: a node whose only copy lies elsewhere (the one named
    // is lost, an older copy was found) is not the node it names.
    std::vector<IndexedBlock<F>> m_namedPlaces;
    // Mails whose entry a node page the index does not name holds, sorted.
    std::vector<Id> m_staleMails;
    std::vector<NbtEntry<Id>> m_lostMails;
};

extern template class CopyChoice<Format2002>;
extern template class CopyChoice<Format2003>;
