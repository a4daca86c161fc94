#pragma once

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

// The data blocks that node entries of intact pages name, with their nodes.
// One damaged byte in a node identifier on a node page gives an entry of
// another node with the data block and parent of a real one: a second copy
// of an item the store holds once. An entry of a damaged page whose data
// block an intact entry of another node names is that entry, damaged.
template <class Id>
class BlockOwners {
public:
    void add(Id bidData, Id nid)
    {
        if (const Id bid = bidData & ~Id(1))
            m_owners.push_back({bid, nid});
        m_sorted = false;
    }

    // Whether an intact entry of a node other than nid names the block.
    bool ownedByAnother(Id bidData, Id nid)
    {
        const Id bid = bidData & ~Id(1);
        if (!bid)
            return false;
        if (!m_sorted) {
            std::sort(m_owners.begin(), m_owners.end());
            m_owners.erase(std::unique(m_owners.begin(), m_owners.end()), m_owners.end());
            m_sorted = true;
        }
        for (auto it = std::lower_bound(m_owners.begin(), m_owners.end(), std::pair<Id, Id>(bid, 0));
             it != m_owners.end() && it->first == bid; ++it) {
            if (it->second != nid)
                return true;
        }
        return false;
    }

private:
    std::vector<std::pair<Id, Id>> m_owners;
    bool m_sorted = false;
};
