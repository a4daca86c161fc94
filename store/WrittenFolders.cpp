#include "store/WrittenFolders.h"

#include "store/NodeTypes.h"
#include "store/PstFile.h"
#include "store/TableRowIds.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// A folder's hierarchy table: its subfolders.
constexpr quint32 kHierarchyTable = 0x0D;

// The subfolders a folder's hierarchy table lists, from its first copy
// that reads; nothing when none does.
template <class F>
std::optional<std::vector<quint32>> SubfoldersOf(const BlockReader<F> &reader, const FolderTree<F> &tree, quint32 folder)
{
    using Id = typename F::Id;
    const Id table = Id(NodeTypes::sibling(folder, kHierarchyTable));
    for (const FolderTreeNode<F> *t = tree.findFirst(table); t && t->nid == table; t = t->nextSibling) {
        std::vector<quint32> ids;
        bool whole = false;
        if (TableRowIds::read(reader, t->dataBlock, ids, whole))
            return ids;
    }
    return std::nullopt;
}

template <class F>
bool Lists(const BlockReader<F> &reader, const FolderTree<F> &tree, quint32 folder, quint64 nid)
{
    const auto ids = SubfoldersOf(reader, tree, folder);
    return nid <= 0xFFFFFFFFu && ids && std::find(ids->begin(), ids->end(), quint32(nid)) != ids->end();
}

} // namespace

template <class F>
std::vector<ChangedEntry<F>> WrittenFolders<F>::apply(const PstFile &file, const PstScanData<F> &data,
                                                      const std::vector<ChangedEntry<F>> &changed,
                                                      std::vector<NbtLink<F>> &links)
{
    using Id = typename F::Id;
    using NodeTypes::isAnyFolder;
    if (changed.empty() || !file.isOpen())
        return {};
    const FolderTree<F> &tree = data.tree;
    const BlockReader<F> reader(file.descriptor(), file.size(), data);
    const auto fields = [](const NbtLink<F> &e) { return std::tie(e.nid, e.bidData, e.bidSub, e.nidParent); };
    std::vector<ChangedEntry<F>> applied;
    // The links to put back, each by its place: links stays sorted until
    // all are found.
    std::vector<std::pair<size_t, NbtLink<F>>> puts;
    for (const ChangedEntry<F> &c : changed) {
        const NbtLink<F> &r = c.read;
        const NbtLink<F> &w = c.written;
        const quint32 parent = w.nidParent;
        if (r.bidData != w.bidData || r.bidSub != w.bidSub || r.nidParent == 0 || !isAnyFolder(quint64(w.nid))
            || !isAnyFolder(parent) || Id(parent) == w.nid || !tree.findFirst(Id(parent)))
            continue;
        auto link = std::lower_bound(links.begin(), links.end(), r.nid,
                                     [](const NbtLink<F> &l, Id nid) { return l.nid < nid; });
        while (link != links.end() && link->nid == r.nid && fields(*link) != fields(r))
            ++link;
        if (link == links.end() || link->nid != r.nid)
            continue;
        // The parent as read, a folder of the tree with a table of its own (a
        // search folder shares its index, and so its table, with a folder).
        const quint32 readParent = r.nidParent;
        const bool readParentLists = readParent != parent && isAnyFolder(readParent) && tree.findFirst(Id(readParent))
            && NodeTypes::sibling(readParent, kHierarchyTable) != NodeTypes::sibling(parent, kHierarchyTable)
            && Lists(reader, tree, readParent, quint64(r.nid));
        if (readParentLists || !Lists(reader, tree, parent, quint64(w.nid))
            || (r.nid != w.nid && Lists(reader, tree, parent, quint64(r.nid))))
            continue;
        puts.emplace_back(size_t(link - links.begin()), w);
        applied.push_back(c);
    }
    if (applied.empty())
        return applied;
    for (const auto &[at, w] : puts)
        links[at] = w;
    std::stable_sort(links.begin(), links.end(), [](const NbtLink<F> &a, const NbtLink<F> &b) { return a.nid < b.nid; });
    // An entry as written that another page holds as it is: once.
    for (size_t i = 0; i < links.size(); ++i) {
        for (size_t k = i + 1; k < links.size() && links[k].nid == links[i].nid;) {
            if (fields(links[k]) == fields(links[i]))
                links.erase(links.begin() + qsizetype(k));
            else
                ++k;
        }
    }
    return applied;
}

template struct WrittenFolders<Format2002>;
template struct WrittenFolders<Format2003>;
