#pragma once

#include "store/LargeAllocator.h"
#include "store/NamedPropEntry.h"
#include "store/PstFormat.h"

#include <QtGlobal>

#include <algorithm>
#include <compare>
#include <memory>
#include <utility>
#include <vector>

// The result of scanning one PST file: every data block the scan validated,
// the node tree rebuilt from the node B-tree entries it recognised, the
// name-to-id map (loaded later by the readers) and the guessed block encoding.
// Nothing here trusts the file's header or its own B-tree roots.

// One data block found in the file.
template <class F>
struct BlockLocation {
    using Id = typename F::Id;
    using Offset = typename F::Offset;

    Id bid = 0;          // identifier from the trailer, bit 0 cleared
    Offset offset = 0;   // file offset of the first data byte, a multiple of 64
    quint32 size = 0;    // data bytes (the trailer's byte count)
    quint32 copiesBehind = 0; // records of the copy chain behind this one

    // The chain of further blocks with the same identifier. The block a
    // lookup returns is the first one the scan met (in ascending file
    // order); its chain holds the later ones, the most recently found first.
    const BlockLocation *nextCopy() const { return copiesBehind ? this + 1 : nullptr; }
};

// What a block's trailer CRC says of its data.
enum class BlockCrc : quint8 {
    Holds,   // the data has the CRC the trailer records (PstCrc::holds)
    Fails,   // it has not: the block is damaged
    None,    // the trailer records 0, as a writer that sets no CRCs leaves it: no evidence either way
};

// Every block found, by identifier. Built once by Builder; never changed
// afterwards, so the records' addresses stay valid while the index lives.
template <class F>
class BlockIndex {
    // A block's data by place: its trailer, and so its CRC, is the one at
    // the end of that extent.
    struct Place {
        quint64 offset;
        quint32 size;
        friend auto operator<=>(const Place &, const Place &) = default;
    };

public:
    using Id = typename F::Id;
    using Offset = typename F::Offset;
    using Location = BlockLocation<F>;

    // The first-found block of an identifier (bit 0 ignored), or null.
    // Identifier 0 finds nothing.
    const Location *find(Id bid) const;

    bool isEmpty() const { return m_records.empty(); }
    // Records held, copies included.
    qsizetype recordCount() const { return qsizetype(m_records.size()); }

    // Whether the data of size bytes at offset does not have the CRC its
    // trailer records: the block is damaged, however many others are. A
    // trailer whose CRC is 0 records none, and such a block never fails;
    // nor does one whose recorded CRC alone changed (PstCrc::holds).
    bool crcFails(quint64 offset, quint32 size) const { return listed(m_crcFailed, offset, size); }
    // Whether the data proves itself: its trailer records a CRC, and the
    // data has it. A block whose trailer records none is no evidence, so it
    // is never an intact copy of one that fails.
    bool crcProves(quint64 offset, quint32 size) const
    {
        return !crcFails(offset, size) && !listed(m_crcNone, offset, size);
    }
    // All records, grouped by identifier in ascending order; each group is
    // the first-found block followed by its copy chain.
    using Records = std::vector<Location, LargeAllocator<Location>>;
    const Records &records() const { return m_records; }
    void clear()
    {
        Records().swap(m_records);
        std::vector<Place>().swap(m_crcFailed);
        std::vector<Place>().swap(m_crcNone);
    }

    // For each identifier found more than once, choose(first, count) picks
    // one of its count records (the first-found block, then its copy chain)
    // by position; that record becomes the one lookups return, the others
    // keep their order behind it. Call before anything points into the index.
    template <class Choose>
    void preferCopies(Choose &&choose)
    {
        for (size_t i = 0; i < m_records.size(); i += m_records[i].copiesBehind + 1) {
            const quint32 count = m_records[i].copiesBehind + 1;
            if (count == 1)
                continue;
            const size_t pick = choose(&m_records[i], size_t(count));
            if (pick == 0 || pick >= count)
                continue;
            const auto first = m_records.begin() + qsizetype(i);
            std::rotate(first, first + qsizetype(pick), first + qsizetype(pick + 1));
            for (quint32 k = 0; k < count; ++k)
                m_records[i + k].copiesBehind = count - 1 - k;
        }
    }

    // Adds blocks found otherwise than by the scan (sorted by identifier,
    // bit 0 cleared, none 0), each behind the records of its identifier,
    // with what their CRCs say (where given, one for each; else they hold).
    // Call before anything points into the index.
    void addBlocks(const std::vector<Location> &found, const std::vector<BlockCrc> &crcs = {});
    // Drops the records of these identifiers (bit 0 cleared) at these
    // places and sizes. Call before anything points into the index.
    void dropBlocks(const std::vector<Location> &gone);

    // Collects blocks in the order the scan finds them.
    class Builder {
    public:
        // A block with the same identifier, offset and size as the
        // first-found block of its identifier is dropped; identifiers that
        // are 0 once bit 0 is cleared are never stored. crc: what the
        // trailer's CRC says of the data.
        // Whether it was stored.
        bool add(Id bid, Offset offset, quint32 size, BlockCrc crc = BlockCrc::Holds);
        // Before sortFound(): the blocks stored, in the order added (their
        // discovery numbers).
        const Records &found() const { return m_found; }
        // Before sortFound(): keeps the blocks keep names, by discovery
        // number, in their order, and takes what their CRCs say anew from
        // crcs (one for each block kept).
        void retain(const std::vector<bool> &keep, const std::vector<BlockCrc> &crcs);
        qsizetype size() const { return qsizetype(m_found.size()); }
        void reserve(qsizetype count) { m_found.reserve(size_t(count)); }
        BlockIndex finish();

        // For a scan in parts: each part sorts what it found, and an empty
        // builder takes the parts (in the order of the file) as if one
        // builder had found all their blocks, emptying them. finish() then
        // gives what it gives for one builder.
        void sortFound();
        void mergeSorted(const std::vector<Builder *> &parts);

    private:
        // copiesBehind holds the discovery number until finish().
        Records m_found;
        // The places that fail and those that record none.
        std::vector<Place> m_crcFailed;
        std::vector<Place> m_crcNone;
        bool m_sorted = false;
    };

private:
    static bool listed(const std::vector<Place> &places, quint64 offset, quint32 size)
    {
        return !places.empty() && std::binary_search(places.begin(), places.end(), Place{offset, size});
    }

    Records m_records;
    // The places whose data fails its CRC, and those whose trailer records
    // none, sorted.
    std::vector<Place> m_crcFailed;
    std::vector<Place> m_crcNone;
};

// One node of the rebuilt node tree.
template <class F>
struct FolderTreeNode {
    using Id = typename F::Id;

    Id nid = 0;
    // Parent identifier as the entry gave it; 0 when it had none or named the
    // node itself.
    quint32 nidParent = 0;
    quint32 childCount = 0;
    // 1 when made; 0 once FolderTree::takeUnvisited has handed the node out.
    quint8 untaken = 1;
    // 1 when the store's own index names this node's entry and data block.
    quint8 named = 0;
    // 1 for a mail that only a node page the index no longer names holds
    // (CopyChoice): an older or deleted version, no live mail.
    quint8 stale = 0;
    // Position in the order the rebuild made the nodes.
    quint32 serial = 0;
    const BlockLocation<F> *subnodeBlock = nullptr;
    // Never null for a node of a rebuilt tree.
    const BlockLocation<F> *dataBlock = nullptr;

    FolderTreeNode *prevSibling = nullptr;
    FolderTreeNode *nextSibling = nullptr;
    FolderTreeNode *parent = nullptr;   // null at the top level
    FolderTreeNode *firstChild = nullptr;
    FolderTreeNode *lastChild = nullptr;
};

// The rebuilt node tree, which owns its nodes. Children and top-level nodes stay in the order they
// were attached. Several nodes may carry the same identifier.
template <class F>
class FolderTree {
public:
    using Id = typename F::Id;
    using Node = FolderTreeNode<F>;

    FolderTree() = default;
    FolderTree(FolderTree &&) = default;
    FolderTree &operator=(FolderTree &&) = default;
    FolderTree(const FolderTree &) = delete;
    FolderTree &operator=(const FolderTree &) = delete;

    Node *firstTopLevel() const { return m_firstTopLevel; }
    Node *lastTopLevel() const { return m_lastTopLevel; }
    bool isEmpty() const { return m_firstTopLevel == nullptr; }
    qsizetype nodeCount() const { return m_count; }
    // The node of a serial number (the order of making).
    Node *nodeAt(quint32 serial) { return &m_chunks[serial / kChunk][serial % kChunk]; }

    // A new detached node, owned by the tree.
    Node *makeNode(Id nid, quint32 nidParent, const BlockLocation<F> *dataBlock,
                   const BlockLocation<F> *subnodeBlock);
    // Attaches a detached node as the last child of parent, or at the end of
    // the top-level list when parent is null.
    void attach(Node *node, Node *parent);

    // The first node of an identifier in pre-order, or null.
    Node *findFirst(Id nid) const;
    // The identifiers more than one node carries, ascending.
    std::vector<Id> sharedIds() const;
    // The first node of nid in pre-order that is untaken and has a data
    // block, marked taken; null when none is left.
    Node *takeUnvisited(Id nid);

    // Pre-order successor of a node (children first, then siblings, then the
    // next sibling of the nearest ancestor that has one); null at the end.
    static Node *preorderNext(const Node *node);
    // The same without descending into the node's children.
    static Node *nextAfterSubtree(const Node *node);

    // Builds the identifier index that findFirst and takeUnvisited use; they
    // build it themselves when the tree changed since, so calling this is
    // only needed before lookups from several threads.
    void buildIndex() const;

    void clear();

private:

    // Nodes in chunks that never move, so that pointers to them stay valid.
    static constexpr quint32 kChunk = 4096;
    std::vector<std::unique_ptr<Node[]>> m_chunks;
    qsizetype m_count = 0;
    Node *m_firstTopLevel = nullptr;
    Node *m_lastTopLevel = nullptr;
    // (nid, node) in pre-order within each identifier; rebuilt after changes.
    mutable std::vector<std::pair<Id, Node *>> m_index;
    mutable bool m_indexed = false;
};

// Result of scanning one file in one format. Movable, not copyable: the
// nodes point into the block index.
template <class F>
struct PstScanData {
    BlockIndex<F> blocks;
    FolderTree<F> tree;
    // Name-to-id map of the store: empty after a scan, loaded by the first
    // walk and released with the rest of the record.
    std::vector<NamedPropEntry> namedPropMap;
    // The loaded map may not be the store's whole map: no copy of its node
    // read as one, the copy taken could not be read whole (and its buckets
    // do not show which ids it lost), or the store's index was read and
    // names another copy (or none that was found). A
    // named property id it does not know is then a loss, not a property
    // the store never named.
    bool namedPropMapPartial = false;
    // The copy taken was not read whole (a block lost, or failing its CRC)
    // and has no hash buckets to check its entries against: the ids it does
    // know may be misread too. Where it has, the entries they do not confirm
    // are marked (NamedPropEntry::inDoubt).
    bool namedPropMapDamaged = false;
    // The ids (ascending) the copy taken lost from its entry stream, where
    // its buckets as written name them and it is not partial otherwise: an
    // id among them that it does not know is a loss.
    std::vector<qint32> namedPropMapLost;
    // 0 none, 1 permute, 2 cyclic.
    quint8 cryptMethod = 0;
    // The store's own index could be read: its folders, their contents
    // tables, the nodes whose folder is missing and the mails older node
    // pages hold are marked named where it names them; other nodes of
    // those are older or deleted ones (such mails are marked stale).
    bool storeIndexRead = false;
    // The bytes the file lacks of the length its intact header records: it
    // was cut short, and what lay there is lost. 0 when whole, or when no
    // header proves its length.
    quint64 missingBytes = 0;
    // The bytes of the file the scan could not read (a disk's bad
    // sectors): what lay there is lost.
    quint64 unreadableBytes = 0;
    // Entries of mails and search folders the store's index names whose data
    // block the file no longer holds (CopyChoice::lostMails), by node
    // identifier: they are there, and no node of the tree gives them. Empty
    // without index.
    std::vector<NbtEntry<typename F::Id>> lostMails;

    PstScanData() = default;
    PstScanData(PstScanData &&) = default;
    PstScanData &operator=(PstScanData &&) = default;
    PstScanData(const PstScanData &) = delete;
    PstScanData &operator=(const PstScanData &) = delete;

    // Not null exactly when the scan found a node tree.
    FolderTreeNode<F> *firstTopLevel() const { return tree.firstTopLevel(); }
    FolderTreeNode<F> *lastTopLevel() const { return tree.lastTopLevel(); }
    bool isEmpty() const { return blocks.isEmpty() && tree.isEmpty() && namedPropMap.empty(); }

    // Releases everything, memory included, and sets every field to its
    // empty state.
    void clear()
    {
        std::vector<NamedPropEntry>().swap(namedPropMap);
        namedPropMapPartial = false;
        namedPropMapDamaged = false;
        std::vector<qint32>().swap(namedPropMapLost);
        tree.clear();
        blocks.clear();
        cryptMethod = 0;
        storeIndexRead = false;
        missingBytes = 0;
        unreadableBytes = 0;
        std::vector<NbtEntry<typename F::Id>>().swap(lostMails);
    }
};

using BlockLocation2002 = BlockLocation<Format2002>;
using BlockLocation2003 = BlockLocation<Format2003>;
using FolderTreeNode2002 = FolderTreeNode<Format2002>;
using FolderTreeNode2003 = FolderTreeNode<Format2003>;
using PstScanData2002 = PstScanData<Format2002>;
using PstScanData2003 = PstScanData<Format2003>;

extern template class BlockIndex<Format2002>;
extern template class BlockIndex<Format2003>;
extern template class FolderTree<Format2002>;
extern template class FolderTree<Format2003>;
