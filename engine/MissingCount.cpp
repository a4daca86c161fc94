#include "engine/MissingCount.h"

#include "store/NodeTypes.h"

#include <algorithm>

namespace {

using namespace NodeTypes;

// The store's template of a contents table, of no folder.
constexpr quint32 kContentsTableTemplate = 0x60E;
// A folder's hierarchy table: its subfolders.
constexpr quint32 kHierarchyTable = 0x0D;
// Every item takes a block of its own, and no block takes fewer bytes of
// the file.
constexpr quint64 kLeastItemBytes = 64;

} // namespace

template <class F>
MissingCount<F>::MissingCount(FolderContents<F> &contents, PstScanData<F> &data, NodeReader<F> &reader,
                              const std::function<bool(const Node &)> &written)
    : m_contents(contents), m_data(data), m_tree(data.tree), m_reader(reader), m_written(written),
      m_shared(data.tree.sharedIds()), m_lostMailTaken(data.lostMails.size(), false)
{
    m_lostMailsByFolder.resize(data.lostMails.size());
    for (size_t i = 0; i < m_lostMailsByFolder.size(); ++i)
        m_lostMailsByFolder[i] = i;
    std::stable_sort(m_lostMailsByFolder.begin(), m_lostMailsByFolder.end(), [&](size_t a, size_t b) {
        return data.lostMails[a].nidParent < data.lostMails[b].nidParent;
    });
}

template <class F>
qint64 MissingCount<F>::run(bool everyFolder)
{
    countMetFolders();
    countFoldersWholeByCount();
    if (!everyFolder)
        return m_total;
    countUnmetFolders();
    countLostMailsLeft();
    for (const Folder &l : m_lostFolders) {
        m_contents.m_folders.push_back(l);
        m_total += l.missing + (l.lost ? 1 : 0);
    }
    return m_total;
}

// A folder holding as many mails as its count says, none of them an
// identifier several nodes carry (a damaged entry can carry another
// item's), is whole: its table is only read otherwise.
template <class F>
void MissingCount<F>::countMetFolders()
{
    auto &folders = m_contents.m_folders;
    for (size_t k = 0; k < folders.size(); ++k) {
        Folder &f = folders[k];
        if (!live(Id(f.nid)))
            continue;
        ownOf(f);
        const bool sharing = std::any_of(m_own.begin(), m_own.end(), [&](Id nid) {
            return std::binary_search(m_shared.begin(), m_shared.end(), nid);
        });
        if (ownMails() == qint64(f.contentCount) && !sharing && !m_mayHoldTwice)
            m_wholeByCount.push_back(k);
        else
            check(f);
    }
}

// Unless it holds an item another folder's table lists: one moved in by a
// damaged parent can make up for one of its own that was lost. Its count
// may be older than a mail lost since.
template <class F>
void MissingCount<F>::countFoldersWholeByCount()
{
    for (const size_t k : m_wholeByCount) {
        Folder &f = m_contents.m_folders[k];
        if (holdsAnotherFolders(f)) {
            check(f);
        } else {
            const qint64 lost = lostMailsOf(f.nid);
            f.missing += lost;
            m_total += lost;
        }
    }
}

template <class F>
void MissingCount<F>::check(Folder &f)
{
    const qint64 mails = ownMails();
    qint64 lost = lostOf(Id(sibling(f.nid, kContentsTable)), true);
    lost += lostMailsOf(f.nid);
    // A table that lists fewer items than the count (none that reads, or
    // part of one): the count against the mails the tree has in it. A live
    // table read whole decides over a count that disagrees with it, and so
    // does any table over a count of more items than the whole file could
    // hold (a damaged count).
    const quint64 fileSize = m_reader.fileSize();
    const bool countHolds = fileSize == 0 || f.contentCount <= fileSize / kLeastItemBytes;
    if (!m_tableWhole && countHolds && qint64(m_ids.size()) < qint64(f.contentCount))
        lost = qMax(lost, qint64(f.contentCount) - mails);
    f.missing += lost;
    m_total += lost;
}

// Folders the walk never met as folders: lost, or whose node does not read
// as one. Their items went to Lost&Found, their subfolders moved up; each
// counts once, where anything names it: a surviving contents table (whose
// lost items count with it), or a node naming it as its parent. An item a
// met folder's table lists (one counted above for such a folder too) names
// nothing: its entry's parent is what was damaged; and neither does the
// root folder, which has no parent, nor a folder the root folder's
// hierarchy table lists that has subfolders or items: the walk lists it at
// the top whatever its parent. (Another folder whose parent is damaged
// lands elsewhere, or, childless and without a parent, is not listed: the
// folder it names is all that counts it; but a search folder so left out
// counts itself as the walk meets it, and names none.)
template <class F>
void MissingCount<F>::countUnmetFolders()
{
    const auto &met = m_contents.m_met;
    for (const Node *n = m_tree.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n)) {
        const quint64 nid = quint64(n->nid);
        if (isFolderTable(*n)) {
            const quint64 folder = sibling(nid, kNormalFolder);
            if (unmet(folder) && live(n->nid) && !damagedTable(nid)) {
                Folder &l = lostFolder(folder);
                l.missing += lostOf(n->nid, false);
                l.lost = true;
            }
        }
        const quint64 parent = n->nidParent;
        if (namesFolder(*n) && unmet(parent) && !m_counted.count(nid) && nid != kRootFolder
            && !(typeOf(nid) == kSearchFolder && !n->firstChild)
            && !(isAnyFolder(nid) ? n->firstChild && rootLists(nid)
                                  : listedBy(nid, [&](quint64 t) { return met.count(sibling(t, kNormalFolder)) > 0; }))) {
            // The folder's node when there is one, else the node naming it.
            const bool held = m_tree.findFirst(Id(parent)) != nullptr;
            if (held ? live(Id(parent)) : isLive(*n))
                lostFolder(parent).lost = true;
        }
    }
}

// Whether a node's parent is a folder that counts where the walk does not
// list it: any folder; and a search folder the tree holds no node of, for a
// folder, as no folder lies below a search folder: the folder's parent is
// damaged, or the search folder lost.
template <class F>
bool MissingCount<F>::namesFolder(const Node &n) const
{
    const quint64 parent = n.nidParent;
    return isNormalFolder(parent)
        || (typeOf(parent) == kSearchFolder && isNormalFolder(quint64(n.nid)) && !m_tree.findFirst(Id(parent)));
}

template <class F>
void MissingCount<F>::countLostMailsLeft()
{
    for (size_t i = 0; i < m_data.lostMails.size(); ++i)
        m_total += lostMail(i);
}

// A live version of a node: any, unless the store's index says which.
template <class F>
bool MissingCount<F>::live(Id nid) const
{
    for (const Node *n = m_tree.findFirst(nid); n && n->nid == nid; n = n->nextSibling) {
        if (isLive(*n))
            return true;
    }
    return false;
}

// The first node of a folder's contents table (not the store's template);
// its copies follow it.
template <class F>
bool MissingCount<F>::isFolderTable(const Node &n)
{
    return typeOf(quint64(n.nid)) == kContentsTable && quint64(n.nid) != kContentsTableTemplate
        && !(n.prevSibling && n.prevSibling->nid == n.nid);
}

// The items a contents table lists (sorted), from its first live copy that
// reads; false when none does. whole: it read whole and is the copy the
// store's index names (without the index it may be an older one, listing
// fewer items than the count).
template <class F>
bool MissingCount<F>::readTable(Id table, std::vector<quint32> &out, bool &whole)
{
    out.clear();
    bool listed = false;
    for (const Node *t = m_tree.findFirst(table); t && t->nid == table && !listed; t = t->nextSibling) {
        listed = isLive(*t) && m_reader.ReadTableRowIds(m_data, *t, out, whole);
        if (!listed)
            out.clear();
    }
    whole = listed && whole && m_data.storeIndexRead;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return listed;
}

// Whether a table that match accepts lists the item.
template <class F>
template <class Match>
bool MissingCount<F>::listedBy(quint64 item, const Match &match)
{
    if (!m_listingsRead) {
        m_listingsRead = true;
        std::vector<quint32> listed;
        bool whole = false;
        for (const Node *n = m_tree.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n)) {
            if (isFolderTable(*n) && readTable(n->nid, listed, whole)) {
                for (const quint32 id : listed)
                    m_listings.emplace_back(id, quint64(n->nid));
            }
        }
        std::sort(m_listings.begin(), m_listings.end());
    }
    for (auto it = std::lower_bound(m_listings.begin(), m_listings.end(), std::pair(item, quint64(0)));
         it != m_listings.end() && it->first == item; ++it) {
        if (match(it->second))
            return true;
    }
    return false;
}

// Another folder's table lists the item.
template <class F>
bool MissingCount<F>::listedElsewhere(quint64 item, quint64 table)
{
    return listedBy(item, [&](quint64 t) { return t != table; });
}

// Every node whose entry names the folder as parent hangs below its first
// node. An older or deleted version of a mail is none of the folder's
// mails: it could stand in for a live one that was lost.
template <class F>
void MissingCount<F>::ownOf(const Folder &f)
{
    m_own.clear();
    m_ownWritten.clear();
    m_staleWritten.clear();
    for (const Node *c = m_tree.findFirst(Id(f.nid))->firstChild; c; c = c->nextSibling) {
        if (!c->stale)
            m_own.push_back(c->nid);
        if (isAnyFolder(quint64(c->nid)) || !m_written(*c))
            continue;
        if (c->stale)
            m_staleWritten.push_back(c->nid);
        else
            m_ownWritten.push_back(c);
    }
    std::sort(m_own.begin(), m_own.end());
    m_own.erase(std::unique(m_own.begin(), m_own.end()), m_own.end());
    std::sort(m_staleWritten.begin(), m_staleWritten.end());
    m_mayHoldTwice = mayHoldTwice();
}

// Whether the walk may have written an item of the folder twice: from a
// node one byte from another it wrote, that node an older version, or of
// the same data and subnode blocks. Only then is the folder's table asked
// (writtenTwice).
template <class F>
bool MissingCount<F>::mayHoldTwice() const
{
    std::vector<const Node *> byBlocks(m_ownWritten.begin(), m_ownWritten.end());
    const auto blocks = [](const Node *n) { return std::pair(n->dataBlock, n->subnodeBlock); };
    std::sort(byBlocks.begin(), byBlocks.end(), [&](const Node *a, const Node *b) { return blocks(a) < blocks(b); });
    const auto sharing = std::adjacent_find(byBlocks.begin(), byBlocks.end(),
                                            [&](const Node *a, const Node *b) { return blocks(a) == blocks(b); });
    if (sharing == byBlocks.end() && m_staleWritten.empty())
        return false;
    OneByteNeighbours written;
    for (size_t k = 0; k < m_ownWritten.size(); ++k) {
        if (quint64(m_ownWritten[k]->nid) <= 0xFFFFFFFFu)
            written.add(quint32(m_ownWritten[k]->nid), quint32(k));
    }
    const auto twin = [&](const Node *n) {
        return written.forEach(quint64(n->nid), [&](quint32, quint32 at) { return blocks(m_ownWritten[at]) == blocks(n); });
    };
    return std::any_of(m_staleWritten.begin(), m_staleWritten.end(), [&](Id nid) { return written.contains(quint64(nid)); })
        || std::any_of(m_ownWritten.begin(), m_ownWritten.end(), twin);
}

template <class F>
qint64 MissingCount<F>::ownMails() const
{
    return qint64(std::count_if(m_own.begin(), m_own.end(), [](Id nid) { return typeOf(nid) == kNormalMessage; }));
}

template <class F>
bool MissingCount<F>::holdsAnotherFolders(const Folder &f)
{
    if (m_heldElsewhere.empty())
        return false;
    ownOf(f);
    return std::any_of(m_own.begin(), m_own.end(), [&](Id nid) { return m_heldElsewhere.count(quint64(nid)) > 0; });
}

// The items a contents table lists that are not counted yet and that the
// tree holds no node of, or, for a folder the walk met, holds in none of
// that folder's own (ownOf), so that the walk put them elsewhere; m_ids
// keeps what it lists.
template <class F>
qint64 MissingCount<F>::lostOf(Id table, bool metFolder)
{
    readTable(table, m_ids, m_tableWhole);
    // The items written from the folder's nodes that the table does not
    // list: one whose identifier is a listed one's but for one byte (its
    // type bits too) is that item, its entry's identifier damaged, unless
    // another table lists it (then it is that table's item, its entry's
    // parent damaged). An item the walk wrote from a node of its identifier
    // in another folder is not among them.
    m_unlisted.clear();
    m_unlistedNear = {};
    if (metFolder) {
        for (const Node *n : m_ownWritten) {
            if (!std::binary_search(m_ids.begin(), m_ids.end(), n->nid)) {
                if (quint64(n->nid) <= 0xFFFFFFFFu)
                    m_unlistedNear.add(quint32(n->nid), quint32(m_unlisted.size()));
                m_unlisted.push_back(n);
            }
        }
    }
    m_unlistedTaken.assign(m_unlisted.size(), false);
    qint64 lost = 0;
    for (const quint32 id : m_ids) {
        const bool placed = metFolder ? std::binary_search(m_own.begin(), m_own.end(), Id(id))
                                      : m_tree.findFirst(Id(id)) != nullptr;
        // An item of a kind no save writes is lost to no save.
        if (placed || takeStandIn(id, quint64(table))
            || m_contents.listedUnwritten(m_data, m_reader, sibling(quint64(table), kNormalFolder), id))
            continue;
        if (metFolder && m_tree.findFirst(Id(id)))
            m_heldElsewhere.insert(id);
        countItem(id, lost);
    }
    if (metFolder && m_mayHoldTwice)
        countWrittenTwice(quint64(table));
    return lost;
}

// The first written item the table does not list (in the folder's order)
// that stands in for a listed one not placed, taken.
template <class F>
bool MissingCount<F>::takeStandIn(quint32 id, quint64 table)
{
    if (m_unlistedNear.empty())
        return false;
    std::vector<quint32> near;
    m_unlistedNear.forEach(id, [&](quint32, quint32 at) {
        if (!m_unlistedTaken[at])
            near.push_back(at);
        return false;
    });
    std::sort(near.begin(), near.end());
    for (const quint32 at : near) {
        if (!listedElsewhere(quint64(m_unlisted[at]->nid), table)) {
            m_unlistedTaken[at] = true;
            // The listed item's node the walk wrote too is an older
            // version of it, and the index names no entry of it: the one
            // standing in is its live entry, its identifier damaged, and
            // the walk wrote the item twice.
            if (std::binary_search(m_staleWritten.begin(), m_staleWritten.end(), Id(id)) && !live(Id(id))
                && !isLostMail(id))
                ++m_writtenTwice;
            return true;
        }
    }
    return false;
}

// The written items of the folder its table does not list, each one byte
// from a listed one the walk wrote from the same data and subnode blocks:
// that item written twice, its entry's identifier damaged (unless another
// folder's table lists it: then it is that folder's item, which the same
// blocks may hold as a copy).
template <class F>
void MissingCount<F>::countWrittenTwice(quint64 table)
{
    OneByteNeighbours listed;
    for (size_t k = 0; k < m_ownWritten.size(); ++k) {
        const Node *n = m_ownWritten[k];
        if (quint64(n->nid) <= 0xFFFFFFFFu && std::binary_search(m_ids.begin(), m_ids.end(), n->nid))
            listed.add(quint32(n->nid), quint32(k));
    }
    const auto blocks = [](const Node *n) { return std::pair(n->dataBlock, n->subnodeBlock); };
    for (size_t at = 0; at < m_unlisted.size(); ++at) {
        const Node *n = m_unlisted[at];
        if (!m_unlistedTaken[at]
            && listed.forEach(quint64(n->nid), [&](quint32, quint32 k) { return blocks(m_ownWritten[k]) == blocks(n); })
            && !listedElsewhere(quint64(n->nid), table))
            ++m_writtenTwice;
    }
}

template <class F>
void MissingCount<F>::countItem(quint32 id, qint64 &lost)
{
    if (!m_counted.insert(id).second)
        return;
    ++lost;
    if (!m_tree.findFirst(Id(id)) && !isLostMail(id))
        m_countedUnheld.add(id);
}

template <class F>
bool MissingCount<F>::isLostMail(quint64 nid) const
{
    const auto &lostMails = m_data.lostMails;
    const auto it = std::lower_bound(lostMails.begin(), lostMails.end(), Id(nid),
                                     [](const NbtEntry<Id> &e, Id id) { return e.nid < id; });
    return it != lostMails.end() && quint64(it->nid) == nid;
}

// Mails (and search folders) the store's index names whose data block the
// file no longer holds, whose entry names the folder: no node gives them,
// and a table that does not list them (an older one, or damaged) says
// nothing of them.
template <class F>
qint64 MissingCount<F>::lostMailsOf(quint64 folder)
{
    const auto &lostMails = m_data.lostMails;
    auto at = std::lower_bound(m_lostMailsByFolder.begin(), m_lostMailsByFolder.end(), folder,
                               [&](size_t i, quint64 f) { return lostMails[i].nidParent < f; });
    qint64 lost = 0;
    for (; at != m_lostMailsByFolder.end() && lostMails[*at].nidParent == folder; ++at)
        lost += lostMail(*at);
    return lost;
}

// A lost mail (or search folder), unless taken already: it counts once,
// with the folder its entry names, unless a table counted it, or lists it
// as an item of a kind no save writes, or the walk wrote it (listed it)
// from a node that is no older version (a `stale` one is none); or a listed
// item one byte from it that no node or entry gives, as the damaged byte of
// such an entry can be one of its identifier too.
template <class F>
qint64 MissingCount<F>::lostMail(size_t i)
{
    if (m_lostMailTaken[i])
        return 0;
    m_lostMailTaken[i] = true;
    if (!m_liveWrittenFound) {
        m_liveWrittenFound = true;
        for (const Node *n = m_tree.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n)) {
            if (!n->stale && m_written(*n))
                m_liveWritten.insert(quint64(n->nid));
        }
    }
    const NbtEntry<Id> &mail = m_data.lostMails[i];
    const quint64 nid = quint64(mail.nid);
    if (m_counted.count(nid) || m_liveWritten.count(nid)
        || m_contents.listedUnwritten(m_data, m_reader, mail.nidParent, nid) || m_countedUnheld.contains(nid))
        return 0;
    m_counted.insert(nid);
    return 1;
}

template <class F>
typename MissingCount<F>::Folder &MissingCount<F>::lostFolder(quint64 folder)
{
    const auto [it, added] = m_lostAt.emplace(folder, m_lostFolders.size());
    if (added)
        m_lostFolders.push_back({folder, 0, 0, false});
    return m_lostFolders[it->second];
}

template <class F>
bool MissingCount<F>::unmet(quint64 folder) const
{
    return folder != kRootFolder && !m_contents.m_met.count(folder);
}

// A table whose identifier is but for one byte that of a met folder's
// table, or of the store's template, of which no live node is left, is that
// table, its entry damaged: it names no other folder. (An older node page
// may still hold the table as it was.)
template <class F>
bool MissingCount<F>::damagedTable(quint64 table)
{
    if (!m_tablesGoneFound) {
        m_tablesGoneFound = true;
        const auto gone = [&](quint64 nid) {
            if (nid <= 0xFFFFFFFFu && !live(Id(nid)))
                m_tablesGone.add(quint32(nid));
        };
        gone(kContentsTableTemplate);
        for (const quint64 folder : m_contents.m_met)
            gone(sibling(folder, kContentsTable));
    }
    return m_tablesGone.contains(table);
}

template <class F>
bool MissingCount<F>::rootLists(quint64 folder)
{
    if (!m_rootSubfoldersRead) {
        m_rootSubfoldersRead = true;
        const Id table = Id(sibling(kRootFolder, kHierarchyTable));
        bool whole = false;
        for (const Node *t = m_tree.findFirst(table); t && t->nid == table; t = t->nextSibling) {
            m_rootSubfolders.clear();
            if (m_reader.ReadTableRowIds(m_data, *t, m_rootSubfolders, whole))
                break;
        }
        std::sort(m_rootSubfolders.begin(), m_rootSubfolders.end());
    }
    return std::binary_search(m_rootSubfolders.begin(), m_rootSubfolders.end(), folder);
}

template class MissingCount<Format2002>;
template class MissingCount<Format2003>;
