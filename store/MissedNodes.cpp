#include "store/MissedNodes.h"

#include "store/NodeTypes.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

namespace {

// Folders nest this deep at most for an entry to be taken through folders
// that are taken themselves.
constexpr int kMaxRounds = 64;

} // namespace

template <class F>
qsizetype MissedNodes<F>::add(const StoreIndex<F> &index, const std::vector<quint64> &scannedPages,
                              const BlockIndex<F> &blocks, std::vector<NbtLink<F>> &links)
{
    using Id = typename F::Id;
    const auto byNid = [](const NbtLink<F> &e, Id nid) { return e.nid < nid; };
    const auto listed = [&](Id nid) {
        const auto it = std::lower_bound(links.begin(), links.end(), nid, byNid);
        return it != links.end() && it->nid == nid;
    };

    // Entries with a node identifier and a data block, as links take them
    // (a parent naming the node itself becomes 0).
    std::vector<NbtLink<F>> candidates;
    index.unscannedNodes(scannedPages, [&](NbtLink<F> e) {
        if (e.nid == 0 || e.nidParent == 0 || (e.nid == e.bidData && e.nid == e.bidSub && e.nid == Id(e.nidParent))
            || !blocks.find(e.bidData))
            return;
        if (Id(e.nidParent) == e.nid)
            e.nidParent = 0;
        candidates.push_back(e);
    });

    // Parents: the node itself, a folder the scan found, or a folder taken
    // here, whose own parent may only be taken in a later round.
    std::vector<NbtLink<F>> taken;
    std::unordered_set<quint64> takenFolders;
    for (int round = 0; round < kMaxRounds && !candidates.empty(); ++round) {
        const size_t before = taken.size();
        std::erase_if(candidates, [&](const NbtLink<F> &e) {
            const Id parent = Id(e.nidParent);
            if (parent != 0 && !(NodeTypes::isAnyFolder(quint64(parent)) && (listed(parent) || takenFolders.count(quint64(parent)))))
                return false;
            taken.push_back(e);
            return true;
        });
        for (size_t i = before; i < taken.size(); ++i) {
            if (NodeTypes::isAnyFolder(quint64(taken[i].nid)))
                takenFolders.insert(quint64(taken[i].nid));
        }
        if (taken.size() == before)
            break;
    }

    // Entries met before (on a page the scan took, or twice here) are not
    // added again.
    const auto fields = [](const NbtLink<F> &e) { return std::tie(e.nid, e.bidData, e.bidSub, e.nidParent); };
    std::sort(taken.begin(), taken.end(), [&](const NbtLink<F> &a, const NbtLink<F> &b) { return fields(a) < fields(b); });
    taken.erase(std::unique(taken.begin(), taken.end(),
                            [&](const NbtLink<F> &a, const NbtLink<F> &b) { return fields(a) == fields(b); }),
                taken.end());
    std::erase_if(taken, [&](const NbtLink<F> &e) {
        for (auto it = std::lower_bound(links.begin(), links.end(), e.nid, byNid); it != links.end() && it->nid == e.nid; ++it) {
            if (fields(*it) == fields(e))
                return true;
        }
        return false;
    });
    if (taken.empty())
        return 0;
    // Behind the scan's entries of the same node.
    const qsizetype added = qsizetype(taken.size());
    links.insert(links.end(), taken.begin(), taken.end());
    std::stable_sort(links.begin(), links.end(), [](const NbtLink<F> &a, const NbtLink<F> &b) { return a.nid < b.nid; });
    return added;
}

template class MissedNodes<Format2002>;
template class MissedNodes<Format2003>;
