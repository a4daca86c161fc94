#include "engine/FolderContents.h"

#include "items/ItemClassification.h"
#include "store/NodeTypes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

using namespace NodeTypes;

// The store's template of a contents table, of no folder.
constexpr quint32 kContentsTableTemplate = 0x60E;
// A folder's hierarchy table: its subfolders.
constexpr quint32 kHierarchyTable = 0x0D;
// Every item takes a block of its own, and no block takes fewer bytes of
// the file.
constexpr quint64 kLeastItemBytes = 64;

// Identifiers that differ in one byte: what one damaged byte of an index
// entry makes of an item's identifier.
bool OneByteApart(quint64 a, quint64 b)
{
    const quint64 x = a ^ b;
    int bytes = 0;
    for (int i = 0; i < 8; ++i)
        bytes += ((x >> (8 * i)) & 0xFF) != 0;
    return bytes == 1;
}

} // namespace

template <class F>
void FolderContents<F>::start()
{
    m_folders.clear();
    m_met.clear();
    m_unwrittenListed.clear();
}

template <class F>
bool FolderContents<F>::listedUnwritten(PstScanData<F> &data, NodeReader<F> &reader, quint64 folder, quint64 item)
{
    using Id = typename F::Id;
    if (!isNormalFolder(folder))
        return false;
    const Id table = Id(sibling(folder, kContentsTable));
    auto [at, added] = m_unwrittenListed.try_emplace(quint64(table));
    std::vector<quint32> &unwritten = at->second;
    if (added) {
        std::vector<std::pair<quint32, QByteArray>> classes;
        for (const Node *t = data.tree.findFirst(table); t && t->nid == table; t = t->nextSibling) {
            classes.clear();
            if ((!data.storeIndexRead || t->named) && reader.ReadTableClasses(data, *t, classes))
                break;
        }
        for (const auto &[id, messageClass] : classes) {
            if (IsUnwrittenClass(messageClass))
                unwritten.push_back(id);
        }
        std::sort(unwritten.begin(), unwritten.end());
    }
    return item <= 0xFFFFFFFFu && std::binary_search(unwritten.begin(), unwritten.end(), quint32(item));
}

template <class F>
void FolderContents<F>::addFolder(const Node &folder, quint32 contentCount)
{
    const quint64 nid = quint64(folder.nid);
    if (isNormalFolder(nid) && m_met.insert(nid).second)
        m_folders.push_back({nid, contentCount, 0});
}

template <class F>
qint64 FolderContents<F>::countMissing(PstScanData<F> &data, NodeReader<F> &reader, bool everyFolder,
                                        const std::function<bool(const Node &)> &written)
{
    using Id = typename F::Id;
    const FolderTree<F> &tree = data.tree;
    // A live version of a node: any, unless the store's index says which.
    const auto isLive = [&](const Node &n) { return !data.storeIndexRead || n.named; };
    const auto live = [&](Id nid) {
        for (const Node *n = tree.findFirst(nid); n && n->nid == nid; n = n->nextSibling) {
            if (isLive(*n))
                return true;
        }
        return false;
    };
    // The first node of a folder's contents table (not the store's
    // template); its copies follow it.
    const auto isFolderTable = [](const Node &n) {
        return typeOf(quint64(n.nid)) == kContentsTable && quint64(n.nid) != kContentsTableTemplate
            && !(n.prevSibling && n.prevSibling->nid == n.nid);
    };
    // The items a contents table lists (sorted), from its first live copy
    // that reads; false when none does. whole: it read whole and is the
    // copy the store's index names (without the index it may be an older
    // one, listing fewer items than the count).
    const auto readTable = [&](Id table, std::vector<quint32> &out, bool &whole) {
        out.clear();
        bool listed = false;
        for (const Node *t = tree.findFirst(table); t && t->nid == table && !listed; t = t->nextSibling) {
            listed = isLive(*t) && reader.ReadTableRowIds(data, *t, out, whole);
            if (!listed)
                out.clear();
        }
        whole = listed && whole && data.storeIndexRead;
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return listed;
    };
    // What every live contents table lists, (item, table) sorted: read
    // once, and only when a damaged entry is weighed (an item one byte from
    // a lost one, or naming a folder never met).
    std::vector<std::pair<quint64, quint64>> listings;
    bool listingsRead = false;
    // Whether a table that match accepts lists the item.
    const auto listedBy = [&](quint64 item, const auto &match) {
        if (!listingsRead) {
            listingsRead = true;
            std::vector<quint32> listed;
            bool whole = false;
            for (const Node *n = tree.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n)) {
                if (isFolderTable(*n) && readTable(n->nid, listed, whole)) {
                    for (const quint32 id : listed)
                        listings.emplace_back(id, quint64(n->nid));
                }
            }
            std::sort(listings.begin(), listings.end());
        }
        for (auto it = std::lower_bound(listings.begin(), listings.end(), std::pair(item, quint64(0)));
             it != listings.end() && it->first == item; ++it) {
            if (match(it->second))
                return true;
        }
        return false;
    };
    // Another folder's table lists the item.
    const auto listedElsewhere = [&](quint64 item, quint64 table) {
        return listedBy(item, [&](quint64 t) { return t != table; });
    };
    // Items already counted, for this folder or another one listing them.
    std::unordered_set<quint64> counted;
    // Items a met folder's table lists that the tree holds elsewhere: the
    // folder holding them may look whole by its count.
    std::unordered_set<quint64> heldElsewhere;
    std::vector<quint32> ids;
    // The met folder's nodes the walk wrote items from (not its subfolders).
    std::vector<Id> ownWritten;
    bool tableWhole = false;
    // The items a contents table lists that are not counted yet and that
    // the tree holds no node of, or, for a folder the walk met, holds in
    // none of that folder's own (sorted), so that the walk put them
    // elsewhere; ids keeps what it lists.
    const auto lostOf = [&](Id table, const std::vector<Id> *own) {
        readTable(table, ids, tableWhole);
        // The items written from the folder's nodes that the table does not
        // list: one whose identifier is a listed one's but for one byte (its
        // type bits too) is that item, its entry's identifier damaged,
        // unless another table lists it (then it is that table's item, its
        // entry's parent damaged). An item the walk wrote from a node of
        // its identifier in another folder is not among them.
        std::vector<Id> unlisted;
        if (own) {
            for (const Id nid : ownWritten) {
                if (!std::binary_search(ids.begin(), ids.end(), nid))
                    unlisted.push_back(nid);
            }
        }
        qint64 lost = 0;
        for (const quint32 id : ids) {
            bool placed = own ? std::binary_search(own->begin(), own->end(), Id(id)) : tree.findFirst(Id(id)) != nullptr;
            if (!placed) {
                const auto standIn = std::find_if(unlisted.begin(), unlisted.end(), [&](Id nid) {
                    return OneByteApart(quint64(nid), id) && !listedElsewhere(quint64(nid), quint64(table));
                });
                if (standIn != unlisted.end()) {
                    unlisted.erase(standIn);
                    placed = true;
                }
            }
            // An item of a kind no save writes is lost to no save.
            if (placed || listedUnwritten(data, reader, sibling(quint64(table), kNormalFolder), id))
                continue;
            if (own && tree.findFirst(Id(id)))
                heldElsewhere.insert(id);
            if (counted.insert(id).second)
                ++lost;
        }
        return lost;
    };

    // Mails the store's index names whose data block the file no longer
    // holds: no node gives them, and a table that does not list them (an
    // older one, or damaged) says nothing of them. Each counts once, with
    // the folder its entry names, unless a table counted it, or lists it
    // as an item of a kind no save writes, or the walk wrote it from a node
    // that is no older version (a `stale` one is none); or a listed item
    // one byte from it that no node or entry gives, as the damaged byte of
    // such an entry can be one of its identifier too.
    const auto isLostMail = [&](quint64 nid) {
        const auto it = std::lower_bound(data.lostMails.begin(), data.lostMails.end(), Id(nid),
                                         [](const NbtEntry<Id> &e, Id id) { return e.nid < id; });
        return it != data.lostMails.end() && quint64(it->nid) == nid;
    };
    std::vector<bool> lostMailTaken(data.lostMails.size(), false);
    // The items the walk wrote from a node that is no older or deleted
    // version: the index may name another entry of one too (the pages
    // above its leaves naming an older leaf as well).
    std::unordered_set<quint64> liveWritten;
    bool liveWrittenFound = false;
    const auto lostMailsOf = [&](quint64 folder, bool anyFolder) {
        if (!liveWrittenFound && !data.lostMails.empty()) {
            liveWrittenFound = true;
            for (const Node *n = tree.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n)) {
                if (!n->stale && written(*n))
                    liveWritten.insert(quint64(n->nid));
            }
        }
        qint64 lost = 0;
        for (size_t i = 0; i < data.lostMails.size(); ++i) {
            const quint64 nid = quint64(data.lostMails[i].nid);
            if (lostMailTaken[i] || (!anyFolder && data.lostMails[i].nidParent != folder))
                continue;
            lostMailTaken[i] = true;
            if (counted.count(nid) || liveWritten.count(nid) || listedUnwritten(data, reader, data.lostMails[i].nidParent, nid)
                || std::any_of(counted.begin(), counted.end(), [&](quint64 id) {
                       return OneByteApart(id, nid) && !tree.findFirst(Id(id)) && !isLostMail(id);
                   }))
                continue;
            counted.insert(nid);
            ++lost;
        }
        return lost;
    };

    qint64 total = 0;
    std::vector<Id> own;
    const std::vector<Id> shared = tree.sharedIds();
    // Every node whose entry names the folder as parent hangs below its
    // first node. An older or deleted version of a mail is none of the
    // folder's mails: it could stand in for a live one that was lost.
    const auto ownOf = [&](const Folder &f) {
        own.clear();
        ownWritten.clear();
        for (const Node *c = tree.findFirst(Id(f.nid))->firstChild; c; c = c->nextSibling) {
            if (!c->stale)
                own.push_back(c->nid);
            if (!c->stale && !isAnyFolder(quint64(c->nid)) && written(*c))
                ownWritten.push_back(c->nid);
        }
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
    };
    const auto ownMails = [&] {
        return qint64(std::count_if(own.begin(), own.end(), [](Id nid) { return typeOf(nid) == kNormalMessage; }));
    };
    const auto check = [&](Folder &f) {
        const qint64 mails = ownMails();
        qint64 lost = lostOf(Id(sibling(f.nid, kContentsTable)), &own);
        lost += lostMailsOf(f.nid, false);
        // A table that lists fewer items than the count (none that reads,
        // or part of one): the count against the mails the tree has in it.
        // A live table read whole decides over a count that disagrees with
        // it, and so does any table over a count of more items than the
        // whole file could hold (a damaged count).
        const quint64 fileSize = reader.fileSize();
        const bool countHolds = fileSize == 0 || f.contentCount <= fileSize / kLeastItemBytes;
        if (!tableWhole && countHolds && qint64(ids.size()) < qint64(f.contentCount))
            lost = qMax(lost, qint64(f.contentCount) - mails);
        f.missing += lost;
        total += lost;
    };
    // A folder holding as many mails as its count says, none of them an
    // identifier several nodes carry (a damaged entry can carry another
    // item's), is whole: its table is only read otherwise.
    std::vector<size_t> wholeByCount;
    for (size_t k = 0; k < m_folders.size(); ++k) {
        Folder &f = m_folders[k];
        if (!live(Id(f.nid)))
            continue;
        ownOf(f);
        const bool sharing = std::any_of(own.begin(), own.end(), [&](Id nid) {
            return std::binary_search(shared.begin(), shared.end(), nid);
        });
        if (ownMails() == qint64(f.contentCount) && !sharing)
            wholeByCount.push_back(k);
        else
            check(f);
    }
    // Unless it holds an item another folder's table lists: one moved in
    // by a damaged parent can make up for one of its own that was lost.
    const auto holdsAnotherFolders = [&](const Folder &f) {
        if (heldElsewhere.empty())
            return false;
        ownOf(f);
        return std::any_of(own.begin(), own.end(), [&](Id nid) { return heldElsewhere.count(quint64(nid)) > 0; });
    };
    for (const size_t k : wholeByCount) {
        Folder &f = m_folders[k];
        if (holdsAnotherFolders(f)) {
            check(f);
        } else {
            // Its count may be older than a mail lost since.
            const qint64 lost = lostMailsOf(f.nid, false);
            f.missing += lost;
            total += lost;
        }
    }
    if (!everyFolder)
        return total;

    // Folders the walk never met as folders: lost, or whose node does not
    // read as one. Their items went to Lost&Found, their subfolders moved
    // up; each counts once, where anything names it: a surviving contents
    // table (whose lost items count with it), or a node naming it as its
    // parent. An item a met folder's table lists (one counted above for
    // such a folder too) names nothing: its entry's parent is what was
    // damaged; and neither does the root folder, which has no parent, nor
    // a folder the root folder's hierarchy table lists that has subfolders
    // or items: the walk lists it at the top whatever its parent. (Another
    // folder whose parent is damaged lands elsewhere, or, childless and
    // without a parent, is not listed: the folder it names is all that
    // counts it.)
    std::vector<Folder> lostFolders;
    std::unordered_map<quint64, size_t> lostAt;
    const auto lostFolder = [&](quint64 folder) -> Folder & {
        const auto [it, added] = lostAt.emplace(folder, lostFolders.size());
        if (added)
            lostFolders.push_back({folder, 0, 0, false});
        return lostFolders[it->second];
    };
    const auto unmet = [&](quint64 folder) { return folder != kRootFolder && !m_met.count(folder); };
    // A table whose identifier is but for one byte that of a met folder's
    // table, or of the store's template, of which no live node is left, is
    // that table, its entry damaged: it names no other folder. (An older
    // node page may still hold the table as it was.)
    const auto damagedTable = [&](quint64 table) {
        const auto was = [&](quint64 nid) { return OneByteApart(nid, table) && !live(Id(nid)); };
        return was(kContentsTableTemplate)
            || std::any_of(m_met.begin(), m_met.end(), [&](quint64 folder) { return was(sibling(folder, kContentsTable)); });
    };
    // The root folder's subfolders, from the first copy of its hierarchy
    // table that reads (the index is not asked which is live).
    std::vector<quint32> rootSubfolders;
    bool rootSubfoldersRead = false;
    const auto rootLists = [&](quint64 folder) {
        if (!rootSubfoldersRead) {
            rootSubfoldersRead = true;
            const Id table = Id(sibling(kRootFolder, kHierarchyTable));
            bool whole = false;
            for (const Node *t = tree.findFirst(table); t && t->nid == table; t = t->nextSibling) {
                rootSubfolders.clear();
                if (reader.ReadTableRowIds(data, *t, rootSubfolders, whole))
                    break;
            }
            std::sort(rootSubfolders.begin(), rootSubfolders.end());
        }
        return std::binary_search(rootSubfolders.begin(), rootSubfolders.end(), folder);
    };
    for (const Node *n = tree.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n)) {
        const quint64 nid = quint64(n->nid);
        if (isFolderTable(*n)) {
            const quint64 folder = sibling(nid, kNormalFolder);
            if (unmet(folder) && live(n->nid) && !damagedTable(nid)) {
                Folder &l = lostFolder(folder);
                l.missing += lostOf(n->nid, nullptr);
                l.lost = true;
            }
        }
        const quint64 parent = n->nidParent;
        if (isNormalFolder(parent) && unmet(parent) && !counted.count(nid) && nid != kRootFolder
            && !(isAnyFolder(nid) ? n->firstChild && rootLists(nid)
                                  : listedBy(nid, [&](quint64 t) { return m_met.count(sibling(t, kNormalFolder)) > 0; }))) {
            // The folder's node when there is one, else the node naming it.
            const bool held = tree.findFirst(Id(parent)) != nullptr;
            if (held ? live(Id(parent)) : isLive(*n))
                lostFolder(parent).lost = true;
        }
    }
    // The lost mails of folders the walk never met (or that are lost).
    total += lostMailsOf(0, true);
    for (const Folder &l : lostFolders) {
        m_folders.push_back(l);
        total += l.missing + (l.lost ? 1 : 0);
    }
    return total;
}

template class FolderContents<Format2002>;
template class FolderContents<Format2003>;
