#include "store/MissedNodes.h"

#include "store/NodeTypes.h"
#include "store/PhantomEntries.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

namespace {

// Folders nest this deep at most for an entry to be taken through folders
// that are taken themselves.
constexpr int kMaxRounds = 64;

} // namespace

template <class F>
qsizetype MissedNodes<F>::add(const StoreIndex<F> &index, ScanFindings<F> &found)
{
    using Id = typename F::Id;
    const BlockIndex<F> &blocks = found.blocks;
    std::vector<NbtLink<F>> &links = found.linksWithParent;
    std::vector<NbtLink<F>> &linksWithoutParent = found.linksWithoutParent;
    const auto byNid = [](const NbtLink<F> &e, Id nid) { return e.nid < nid; };
    const auto listed = [&](Id nid) {
        const auto it = std::lower_bound(links.begin(), links.end(), nid, byNid);
        return it != links.end() && it->nid == nid;
    };

    // Entries with a node identifier and a data block, as links take them
    // (a parent naming the node itself becomes 0), and internal nodes,
    // which have no parent. Each with whether it is beyond doubt (its page
    // intact, or the page's damage placed outside its slot).
    struct Candidate {
        NbtLink<F> link;
        bool intact;
        bool withoutParent;
    };
    std::vector<Candidate> candidates;
    index.unscannedNodes(found.nodePages, [&](NbtLink<F> e, bool intact) {
        const bool internal = e.nidParent == 0 && NodeTypes::isInternal(quint64(e.nid));
        if (e.nid == 0 || (e.nidParent == 0 && !internal)
            || (e.nid == e.bidData && e.nid == e.bidSub && e.nid == Id(e.nidParent)) || !blocks.find(e.bidData))
            return;
        if (Id(e.nidParent) == e.nid)
            e.nidParent = 0;
        candidates.push_back({e, intact, internal});
    });

    // An entry in doubt that is a phantom of another node's entry. A
    // damaged page's count may be the damaged byte: every slot counts.
    std::vector<typename PhantomEntries<Id>::Named> suspects;
    for (const Candidate &c : candidates) {
        if (!c.intact)
            suspects.push_back({c.link, false});
    }
    if (!suspects.empty()) {
        PhantomEntries<Id> phantoms(std::move(suspects));
        const auto &leftovers = found.leftovers;
        for (const auto *scanned : {&links, &linksWithoutParent}) {
            for (const NbtLink<F> &l : *scanned)
                phantoms.addIntact(l, std::binary_search(leftovers.begin(), leftovers.end(), l, LinkOrder<F>()));
        }
        for (const Candidate &c : candidates) {
            if (c.intact)
                phantoms.addIntact(c.link);
        }
        for (const IndexedBlock<F> &b : found.blockPages.entries)
            phantoms.addReferences(b.bid, b.refs);
        std::erase_if(candidates, [&](const Candidate &c) { return !c.intact && phantoms.isPhantom(c.link); });
    }

    // Parents: none for internal nodes, the node itself, a folder the scan
    // found, or a folder taken here, whose own parent may only be taken in
    // a later round.
    std::vector<NbtLink<F>> taken;
    std::vector<NbtLink<F>> takenWithoutParent;
    std::unordered_set<quint64> takenFolders;
    for (int round = 0; round < kMaxRounds && !candidates.empty(); ++round) {
        const size_t before = taken.size() + takenWithoutParent.size();
        const size_t firstTaken = taken.size();
        std::erase_if(candidates, [&](const Candidate &c) {
            const NbtLink<F> &e = c.link;
            if (c.withoutParent) {
                takenWithoutParent.push_back(e);
                return true;
            }
            const Id parent = Id(e.nidParent);
            if (parent != 0 && !(NodeTypes::isAnyFolder(quint64(parent)) && (listed(parent) || takenFolders.count(quint64(parent)))))
                return false;
            taken.push_back(e);
            return true;
        });
        for (size_t i = firstTaken; i < taken.size(); ++i) {
            if (NodeTypes::isAnyFolder(quint64(taken[i].nid)))
                takenFolders.insert(quint64(taken[i].nid));
        }
        if (taken.size() + takenWithoutParent.size() == before)
            break;
    }

    // Entries met before (on a page the scan took, or twice here) are not
    // added again; the others go behind the scan's entries of the same node.
    const auto fields = [](const NbtLink<F> &e) { return std::tie(e.nid, e.bidData, e.bidSub, e.nidParent); };
    const auto join = [&](std::vector<NbtLink<F>> &found, std::vector<NbtLink<F>> &into) {
        std::sort(found.begin(), found.end(), [&](const NbtLink<F> &a, const NbtLink<F> &b) { return fields(a) < fields(b); });
        found.erase(std::unique(found.begin(), found.end(),
                                [&](const NbtLink<F> &a, const NbtLink<F> &b) { return fields(a) == fields(b); }),
                    found.end());
        std::erase_if(found, [&](const NbtLink<F> &e) {
            for (auto it = std::lower_bound(into.begin(), into.end(), e.nid, byNid); it != into.end() && it->nid == e.nid; ++it) {
                if (fields(*it) == fields(e))
                    return true;
            }
            return false;
        });
        if (found.empty())
            return qsizetype(0);
        const qsizetype added = qsizetype(found.size());
        into.insert(into.end(), found.begin(), found.end());
        std::stable_sort(into.begin(), into.end(), [](const NbtLink<F> &a, const NbtLink<F> &b) { return a.nid < b.nid; });
        return added;
    };
    return join(taken, links) + join(takenWithoutParent, linksWithoutParent);
}

template class MissedNodes<Format2002>;
template class MissedNodes<Format2003>;
