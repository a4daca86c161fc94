#pragma once

#include "engine/NodeReader.h"
#include "store/ScanRecords.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What the folders of a save say they hold, against what the store still
// gives. A folder's contents table lists each of its items, and its
// content count says how many there are; an item the store's node index
// lost (a damaged index page, a file cut short) reaches no walk, and would
// otherwise be missing from the output without a word.
//
// A folder whose node in the rebuilt tree holds as many mails as its count
// says is whole. Otherwise each item its table lists that the tree holds
// no node of, or holds under another parent (a damaged entry: the walk put
// it elsewhere), is counted for that folder, once in the whole save; where
// the table lists fewer items than the count (it is lost, or part of it),
// the count against the mails the tree holds in the folder decides, unless
// it says more than the whole file could hold (a damaged count); a
// table the index names that reads whole decides over its count (a
// damaged count of a folder whose items all came back is no loss). A save of
// every folder also counts each folder it never met as one (lost, or its
// node does not read as a folder) that something names (a surviving
// contents table, a node naming it as parent), with the lost items such a
// table lists.
// Of a table found in several copies only the first that reads is taken
// (the copy the store names comes first), so a stale copy counts nothing
// twice. Where the store's own index could be read, only the folders and
// tables it names count: an older or deleted version of a folder lists
// items deleted since; and a mail only an older node page holds (a deleted
// one) is none of its folder's mails. The count's steps: MissingCount.
template <class F>
class MissingCount;

template <class F>
class FolderContents {
public:
    using Node = FolderTreeNode<F>;

    struct Folder {
        quint64 nid = 0;
        quint32 contentCount = 0;   // the folder's own count of its items
        qint64 missing = 0;         // items lost, worked out by countMissing
        bool lost = false;          // the walk never met the folder: it counts too
    };

    // A save starts: no folder yet.
    void start();

    // A folder the save met, with its content count (its first node of the
    // identifier that reads as a folder). Search folders, whose results lie
    // in other folders, are left out.
    void addFolder(const Node &folder, quint32 contentCount);

    // After the walk: the items the folders hold that the tree has no node
    // of (also the mails and search folders the store's index names whose
    // data the file no longer holds), and the folders lost, in all; each
    // folder's share is kept in folders(). everyFolder: the save wrote
    // every folder, so the folders it never met count too. written: whether
    // the walk wrote an item, or listed a folder, from this very node (not
    // from another of its identifier).
    qint64 countMissing(PstScanData<F> &data, NodeReader<F> &reader, bool everyFolder,
                        const std::function<bool(const Node &)> &written);

    const std::vector<Folder> &folders() const { return m_folders; }
    // The items the last countMissing found written twice, once from a node
    // whose entry's identifier is damaged (the folder's table lists the
    // other): damaged, as written from an entry that failed its check.
    qint64 writtenTwice() const { return m_writtenTwice; }

    // Whether a folder's contents table (its first live copy that reads)
    // lists an item with a message class of a kind no save writes: an item
    // of it that is not written (no node gives it, or it did not read) is
    // no loss. Each table is read once in a save.
    bool listedUnwritten(PstScanData<F> &data, NodeReader<F> &reader, quint64 folder, quint64 item);

private:
    friend class MissingCount<F>;

    std::vector<Folder> m_folders;
    std::unordered_set<quint64> m_met;
    qint64 m_writtenTwice = 0;
    // The tables listedUnwritten read: the items they list with a class of
    // a kind no save writes, sorted.
    std::unordered_map<quint64, std::vector<quint32>> m_unwrittenListed;
};

extern template class FolderContents<Format2002>;
extern template class FolderContents<Format2003>;
