/*
 * Builds and maintains a by-identifier index of every data block a scan found, plus the node tree
 * rebuilt from the scan. A Builder collects blocks in discovery order, with each record's
 * copiesBehind holding its discovery number. A scan in parts sorts each part and merges the parts.
 * finish() collapses each identifier into a group: the first-found block, then its differing later
 * copies, where copiesBehind counts the records behind it in the group. addBlocks and dropBlocks
 * keep those counts right after changing groups, and FolderTree allocates nodes in fixed chunks,
 * links them into sibling lists and lazily builds a sorted identifier index in pre-order for its
 * lookups.
 */
#include "store/ScanRecords.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>

template <class F>
const BlockLocation<F> *BlockIndex<F>::find(Id bid) const
{
    // Bit 0 is cleared exactly as add() cleared it on storing, so an identifier finds its group
    // whether or not bit 0 is set.
    const Id key = bid & ~Id(1);
    if (key == 0)
        return nullptr;
    // Records are sorted by identifier and each group starts with its first-found block, so
    // lower_bound lands on the head that lookups return.
    const auto it = std::lower_bound(m_records.begin(), m_records.end(), key,
                                     [](const Location &l, Id k) { return l.bid < k; });
    return it != m_records.end() && it->bid == key ? &*it : nullptr;
}

template <class F>
bool BlockIndex<F>::Builder::add(Id bid, Offset offset, quint32 size, BlockCrc crc)
{
    const Id key = bid & ~Id(1);
    // At quint32's maximum the discovery number written into copiesBehind would no longer fit, so
    // later blocks are refused.
    if (key == 0 || m_found.size() >= std::numeric_limits<quint32>::max())
        return false;
    m_sorted = false;
    // copiesBehind temporarily holds the discovery number; sortFound orders each identifier's run
    // by it and finish() overwrites it.
    m_found.push_back({key, offset, size, quint32(m_found.size())});
    // Only failing and CRC-less places are listed; a block whose CRC holds is one that appears in
    // neither list.
    if (crc == BlockCrc::Fails)
        m_crcFailed.push_back({quint64(offset), size});
    else if (crc == BlockCrc::None)
        m_crcNone.push_back({quint64(offset), size});
    return true;
}

template <class F>
void BlockIndex<F>::Builder::retain(const std::vector<bool> &keep, const std::vector<BlockCrc> &crcs)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_found.size(); ++i) {
        // Blocks past the end of keep are kept, so a short keep vector filters only the blocks it
        // covers.
        if (i < keep.size() && !keep[i])
            continue;
        m_found[kept] = m_found[i];
        // Renumbering makes discovery numbers contiguous again, matching crcs, whose i-th entry
        // belongs to the i-th block kept.
        m_found[kept].copiesBehind = quint32(kept);
        ++kept;
    }
    m_found.resize(kept);
    // The CRC lists are rebuilt from crcs alone; a kept block with no entry in crcs counts as
    // holding.
    m_crcFailed.clear();
    m_crcNone.clear();
    for (size_t i = 0; i < kept && i < crcs.size(); ++i) {
        if (crcs[i] == BlockCrc::Fails)
            m_crcFailed.push_back({quint64(m_found[i].offset), m_found[i].size});
        else if (crcs[i] == BlockCrc::None)
            m_crcNone.push_back({quint64(m_found[i].offset), m_found[i].size});
    }
}

template <class F>
void BlockIndex<F>::Builder::sortFound()
{
    std::sort(m_found.begin(), m_found.end(), [](const Location &a, const Location &b) {
        // Ties on identifier fall back to discovery number, so the first-found block of each
        // identifier leads its run, as finish() expects.
        return a.bid != b.bid ? a.bid < b.bid : a.copiesBehind < b.copiesBehind;
    });
    m_sorted = true;
}

template <class F>
void BlockIndex<F>::Builder::mergeSorted(const std::vector<Builder *> &parts)
{
    size_t total = 0;
    // CRC places from every part are gathered and the parts' lists released; their order does not
    // matter, since finish() sorts and deduplicates them.
    for (Builder *p : parts) {
        total += p->m_found.size();
        m_crcFailed.insert(m_crcFailed.end(), p->m_crcFailed.begin(), p->m_crcFailed.end());
        std::vector<Place>().swap(p->m_crcFailed);
        m_crcNone.insert(m_crcNone.end(), p->m_crcNone.begin(), p->m_crcNone.end());
        std::vector<Place>().swap(p->m_crcNone);
    }
    // Each part is put back in discovery order and re-added one by one, so add() refuses the
    // blocks past the limit just as one builder would; m_sorted stays false and finish() sorts.
    if (total >= std::numeric_limits<quint32>::max()) {
        // Discovery numbers would not fit: the blocks one builder would
        // have dropped go here too.
        for (Builder *p : parts) {
            std::sort(p->m_found.begin(), p->m_found.end(),
                      [](const Location &a, const Location &b) { return a.copiesBehind < b.copiesBehind; });
            for (const Location &l : p->m_found)
                add(l.bid, l.offset, l.size);
            Records().swap(p->m_found);
        }
        return;
    }
    // Discovery numbers go on from part to part; of equal identifiers the
    // earlier part comes first.
    std::vector<quint32> base(parts.size());
    std::vector<size_t> next(parts.size(), 0);
    // base[k] counts the blocks of earlier parts, so numbers continue across parts; with part
    // sizes 3 and 2, part 1's block numbered 1 becomes 4.
    for (size_t k = 0, sum = 0; k < parts.size(); sum += parts[k]->m_found.size(), ++k)
        base[k] = quint32(sum);
    using Head = std::pair<Id, size_t>;
    // A min-heap on (identifier, part index): equal identifiers pop the earlier part first, so
    // discovery numbers stay ascending within each identifier.
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t k = 0; k < parts.size(); ++k)
        if (!parts[k]->m_found.empty())
            heads.push({parts[k]->m_found.front().bid, k});
    m_found.reserve(m_found.size() + total);
    while (!heads.empty()) {
        const size_t k = heads.top().second;
        heads.pop();
        const Records &from = parts[k]->m_found;
        // The part's whole run of this identifier at once.
        const Id bid = from[next[k]].bid;
        // Taking the whole run before re-pushing the part keeps that part's records of one
        // identifier together and in order.
        for (; next[k] < from.size() && from[next[k]].bid == bid; ++next[k]) {
            Location l = from[next[k]];
            l.copiesBehind += base[k];
            m_found.push_back(l);
        }
        // A drained part's storage is released straight away, so memory is freed as the merge
        // goes.
        if (next[k] < from.size())
            heads.push({from[next[k]].bid, k});
        else
            Records().swap(parts[k]->m_found);
    }
    m_sorted = true;
}

template <class F>
BlockIndex<F> BlockIndex<F>::Builder::finish()
{
    auto &v = m_found;
    if (!m_sorted)
        sortFound();
    m_sorted = false;

    // Per identifier: the first-found block, then the later ones that differ
    // from it in offset or size, most recently found first.
    size_t out = 0;
    // Example: one identifier found as numbers 2, 5 and 9, where 5 has 2's offset and size, yields
    // 2 then 9 with copiesBehind 1 and 0, and 5 is dropped. Later copies are compared only with
    // the first, so two equal later copies both stay.
    for (size_t i = 0; i < v.size();) {
        size_t end = i + 1;
        while (end < v.size() && v[end].bid == v[i].bid)
            ++end;
        const Location first = v[i];
        v[out] = first;
        const size_t chainStart = out + 1;
        size_t chainEnd = chainStart;
        for (size_t k = i + 1; k < end; ++k) {
            if (v[k].offset != first.offset || v[k].size != first.size)
                v[chainEnd++] = v[k];
        }
        // Reversing puts the most recently found copy straight after the head.
        std::reverse(v.begin() + qsizetype(chainStart), v.begin() + qsizetype(chainEnd));
        for (size_t k = out; k < chainEnd; ++k)
            v[k].copiesBehind = quint32(chainEnd - 1 - k);
        out = chainEnd;
        i = end;
    }
    v.resize(out);

    BlockIndex index;
    index.m_records = std::move(v);
    v = {};
    // Sorted and unique because listed() answers by binary search.
    for (auto *places : {&m_crcFailed, &m_crcNone}) {
        std::sort(places->begin(), places->end());
        places->erase(std::unique(places->begin(), places->end()), places->end());
    }
    index.m_crcFailed = std::move(m_crcFailed);
    index.m_crcNone = std::move(m_crcNone);
    // Swapping with empty vectors leaves the builder's lists empty and without capacity after the
    // moves.
    std::vector<Place>().swap(m_crcFailed);
    std::vector<Place>().swap(m_crcNone);
    return index;
}

template <class F>
void BlockIndex<F>::addBlocks(const std::vector<Location> &found, const std::vector<BlockCrc> &crcs)
{
    if (found.empty())
        return;
    // Each CRC place goes in at its sorted position and is skipped when already listed, keeping
    // both lists valid for binary search; blocks without an entry in crcs count as holding.
    for (size_t i = 0; i < crcs.size() && i < found.size(); ++i) {
        std::vector<Place> *places = crcs[i] == BlockCrc::Fails ? &m_crcFailed
            : crcs[i] == BlockCrc::None                          ? &m_crcNone
                                                                 : nullptr;
        if (!places)
            continue;
        const Place p{quint64(found[i].offset), found[i].size};
        const auto at = std::lower_bound(places->begin(), places->end(), p);
        if (at == places->end() || *at != p)
            places->insert(at, p);
    }
    Records merged;
    merged.reserve(m_records.size() + found.size());
    size_t i = 0;
    size_t k = 0;
    while (i < m_records.size() || k < found.size()) {
        // Two-way merge by identifier: the existing records of an identifier come first, then the
        // new blocks of that identifier in their given order.
        const Id bid = k == found.size() || (i < m_records.size() && m_records[i].bid < found[k].bid)
            ? m_records[i].bid
            : found[k].bid;
        const size_t first = merged.size();
        for (; i < m_records.size() && m_records[i].bid == bid; ++i)
            merged.push_back(m_records[i]);
        for (; k < found.size() && found[k].bid == bid; ++k)
            merged.push_back(found[k]);
        // Counts are rewritten for the whole group, so copiesBehind values in found are ignored; 2
        // existing and 1 new record get 2, 1 and 0.
        for (size_t r = first; r < merged.size(); ++r)
            merged[r].copiesBehind = quint32(merged.size() - 1 - r);
    }
    m_records = std::move(merged);
}

template <class F>
void BlockIndex<F>::dropBlocks(const std::vector<Location> &gone)
{
    if (gone.empty())
        return;
    using Key = std::tuple<Id, quint64, quint32>;
    std::vector<Key> keys;
    keys.reserve(gone.size());
    for (const Location &g : gone)
        keys.emplace_back(g.bid, quint64(g.offset), g.size);
    std::sort(keys.begin(), keys.end());
    const auto isGone = [&](const Location &r) {
        return std::binary_search(keys.begin(), keys.end(), Key(r.bid, quint64(r.offset), r.size));
    };
    Records kept;
    kept.reserve(m_records.size());
    // Steps one whole group at a time by the count of its head.
    for (size_t i = 0; i < m_records.size(); i += m_records[i].copiesBehind + 1) {
        const size_t first = kept.size();
        for (size_t k = i; k <= i + m_records[i].copiesBehind; ++k) {
            if (!isGone(m_records[k]))
                kept.push_back(m_records[k]);
        }
        // Counts are recomputed over the survivors: if the head was dropped, the next surviving
        // copy becomes what find() returns, and a group with no survivors disappears.
        for (size_t r = first; r < kept.size(); ++r)
            kept[r].copiesBehind = quint32(kept.size() - 1 - r);
    }
    m_records = std::move(kept);
}

template <class F>
FolderTreeNode<F> *FolderTree<F>::makeNode(Id nid, quint32 nidParent,
                                           const BlockLocation<F> *dataBlock,
                                           const BlockLocation<F> *subnodeBlock)
{
    // Chunks are never reallocated, so node pointers stay valid as the tree grows; a chunk is
    // added whenever m_count reaches a multiple of kChunk.
    if (m_count % kChunk == 0)
        m_chunks.push_back(std::make_unique<Node[]>(kChunk));
    Node &n = m_chunks.back()[m_count % kChunk];
    n.nid = nid;
    n.nidParent = nidParent;
    n.dataBlock = dataBlock;
    n.subnodeBlock = subnodeBlock;
    // The serial is the node's position in creation order, which nodeAt splits back into chunk and
    // slot.
    n.serial = quint32(m_count++);
    m_indexed = false;
    return &n;
}

template <class F>
void FolderTree<F>::attach(Node *node, Node *parent)
{
    // Appends in constant time via lastChild; the node's earlier links are overwritten, not
    // unlinked, so it has to be detached.
    node->parent = parent;
    node->nextSibling = nullptr;
    if (parent) {
        node->prevSibling = parent->lastChild;
        if (parent->lastChild)
            parent->lastChild->nextSibling = node;
        else
            parent->firstChild = node;
        parent->lastChild = node;
        ++parent->childCount;
    } else {
        node->prevSibling = m_lastTopLevel;
        if (m_lastTopLevel)
            m_lastTopLevel->nextSibling = node;
        else
            m_firstTopLevel = node;
        m_lastTopLevel = node;
    }
    // Every change marks the identifier index stale, and the next lookup rebuilds it.
    m_indexed = false;
}

template <class F>
FolderTreeNode<F> *FolderTree<F>::nextAfterSubtree(const Node *node)
{
    // Climbs ancestors until one has a next sibling; at the top level that is the next top-level
    // node, and after the last one the walk ends with null.
    for (; node; node = node->parent) {
        if (node->nextSibling)
            return node->nextSibling;
    }
    return nullptr;
}

template <class F>
FolderTreeNode<F> *FolderTree<F>::preorderNext(const Node *node)
{
    return node->firstChild ? node->firstChild : nextAfterSubtree(node);
}

template <class F>
void FolderTree<F>::buildIndex() const
{
    if (m_indexed)
        return;
    m_index.clear();
    m_index.reserve(size_t(m_count));
    // Only nodes reachable from the top-level list are indexed; a node made but never attached is
    // not found.
    for (Node *n = m_firstTopLevel; n; n = preorderNext(n))
        m_index.emplace_back(n->nid, n);
    // stable_sort keeps the nodes sharing an identifier in pre-order, which findFirst and
    // takeUnvisited rely on.
    std::stable_sort(m_index.begin(), m_index.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_indexed = true;
}

template <class F>
FolderTreeNode<F> *FolderTree<F>::findFirst(Id nid) const
{
    buildIndex();
    const auto it = std::lower_bound(m_index.begin(), m_index.end(), nid,
                                     [](const auto &e, Id k) { return e.first < k; });
    return it != m_index.end() && it->first == nid ? it->second : nullptr;
}

template <class F>
std::vector<typename FolderTree<F>::Id> FolderTree<F>::sharedIds() const
{
    buildIndex();
    std::vector<Id> shared;
    // Equal identifiers are adjacent after the sort; the back() check records each shared one
    // once.
    for (size_t i = 1; i < m_index.size(); ++i) {
        if (m_index[i].first == m_index[i - 1].first && (shared.empty() || shared.back() != m_index[i].first))
            shared.push_back(m_index[i].first);
    }
    return shared;
}

template <class F>
FolderTreeNode<F> *FolderTree<F>::takeUnvisited(Id nid)
{
    buildIndex();
    auto it = std::lower_bound(m_index.begin(), m_index.end(), nid,
                               [](const auto &e, Id k) { return e.first < k; });
    for (; it != m_index.end() && it->first == nid; ++it) {
        Node *n = it->second;
        // Nodes without a data block are passed over and stay untaken.
        if (n->untaken && n->dataBlock) {
            n->untaken = 0;
            return n;
        }
    }
    return nullptr;
}

template <class F>
void FolderTree<F>::clear()
{
    // Swapping with empty vectors frees the memory, and every node pointer from this tree becomes
    // invalid.
    std::vector<std::unique_ptr<Node[]>>().swap(m_chunks);
    m_count = 0;
    std::vector<std::pair<Id, Node *>>().swap(m_index);
    m_firstTopLevel = m_lastTopLevel = nullptr;
    m_indexed = false;
}

// Explicit instantiations for both formats, matching the extern declarations in the header.
template class BlockIndex<Format2002>;
template class BlockIndex<Format2003>;
template class FolderTree<Format2002>;
template class FolderTree<Format2003>;
