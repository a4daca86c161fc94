#pragma once

#include "store/PstFormat.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

// Entries of damaged node pages that are no node of their own. One damaged
// byte in a node identifier gives an entry of another node with the data
// block, subnode block and parent of a real one: a second copy of an item
// the store holds once. But nodes share blocks: copied mails and the tables
// made from one template name the same ones, and the store's block index
// counts the references to each block (cRef: one more than the node
// entries naming it, as stores write it). So an entry met only on damaged
// pages (a suspect) is taken for a phantom only where an intact entry of
// another node names the same data block, subnode block and parent, and
// the block index does not count a reference for each node naming that
// data block (or no intact leaf page of it names the block). Every other
// suspect is kept. A leftover, an entry met only in slots beyond its
// pages' entry counts (what a page held before its entries moved or were
// deleted), holds none of the references counted.
template <class Id>
class PhantomEntries {
public:
    using Entry = NbtEntry<Id>;
    struct Named {
        Entry entry;
        bool leftover = false;
    };

    // suspects: the entries met only on damaged pages.
    explicit PhantomEntries(std::vector<Named> suspects) : m_suspects(std::move(suspects))
    {
        for (const Named &s : m_suspects) {
            if (key(s.entry.bidData))
                m_blocks.push_back({key(s.entry.bidData), 0, 0});
        }
        std::sort(m_blocks.begin(), m_blocks.end(), [](const Block &a, const Block &b) { return a.bid < b.bid; });
        m_blocks.erase(std::unique(m_blocks.begin(), m_blocks.end(),
                                   [](const Block &a, const Block &b) { return a.bid == b.bid; }),
                       m_blocks.end());
    }

    // Every other entry: kept where it names a suspect's data block.
    void addIntact(const Entry &e, bool leftover = false)
    {
        if (find(e.bidData))
            m_intact.push_back({e, leftover});
    }

    // A leaf entry of the block index: the references it counts to a block.
    // Of several (older pages), the largest count holds.
    void addReferences(Id bid, quint16 refs)
    {
        if (Block *b = find(bid))
            b->refs = qMax(b->refs, quint32(refs));
    }

    // Whether a suspect is a phantom; call once everything is added.
    bool isPhantom(const Entry &suspect)
    {
        const Block *block = find(suspect.bidData);
        if (!block)
            return false;
        const bool repeats = std::any_of(m_intact.begin(), m_intact.end(), [&](const Named &n) {
            const Entry &e = n.entry;
            return key(e.bidData) == block->bid && e.nid != suspect.nid && key(e.bidSub) == key(suspect.bidSub)
                && e.nidParent == suspect.nidParent;
        });
        return repeats && (block->refs == 0 || nodesNaming(block->bid) >= block->refs);
    }

private:
    struct Block {
        Id bid;
        quint32 refs;
        quint32 nodes;   // 0 until counted
    };

    static Id key(Id bid) { return bid & ~Id(1); }

    Block *find(Id bid)
    {
        const Id k = key(bid);
        const auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), k,
                                         [](const Block &b, Id id) { return b.bid < id; });
        return it != m_blocks.end() && it->bid == k && k != 0 ? &*it : nullptr;
    }

    // The distinct nodes whose entries, other than leftovers, name a data
    // block.
    quint32 nodesNaming(Id bid)
    {
        Block *block = find(bid);
        if (block->nodes == 0) {
            std::vector<Id> nids;
            for (const auto *named : {&m_intact, &m_suspects}) {
                for (const Named &n : *named) {
                    if (key(n.entry.bidData) == bid && !n.leftover)
                        nids.push_back(n.entry.nid);
                }
            }
            std::sort(nids.begin(), nids.end());
            block->nodes = quint32(std::unique(nids.begin(), nids.end()) - nids.begin());
        }
        return block->nodes;
    }

    std::vector<Block> m_blocks;   // the suspects' data blocks, sorted
    std::vector<Named> m_suspects;
    std::vector<Named> m_intact;   // those naming a suspect's data block
};
