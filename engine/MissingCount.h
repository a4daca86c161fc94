#pragma once

#include "engine/FolderContents.h"
#include "engine/OneByteNeighbours.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

// One save's (or scan's) count of what the folders list that the store no
// longer gives (FolderContents::countMissing): the steps in the order they
// run, each with the state it shares with the others.
template <class F>
class MissingCount {
public:
    using Node = FolderTreeNode<F>;
    using Folder = typename FolderContents<F>::Folder;

    MissingCount(FolderContents<F> &contents, PstScanData<F> &data, NodeReader<F> &reader,
                 const std::function<bool(const Node &)> &written);

    // The items and folders lost, in all; each folder's share goes to its
    // record, and the folders never met join the list.
    qint64 run(bool everyFolder);
    // The items the walk wrote twice, found on the way: once from a node
    // whose entry's identifier is damaged.
    qint64 writtenTwice() const { return m_writtenTwice; }

private:
    using Id = typename F::Id;

    // The steps.
    // The met folders that do not look whole by their count.
    void countMetFolders();
    // The met folders whole by count: only lost mails the index names,
    // unless they hold an item another folder's table lists.
    void countFoldersWholeByCount();
    // Folders the walk never met that something names, with what their
    // tables list.
    void countUnmetFolders();
    // The lost mails of folders the walk never met (or that are lost).
    void countLostMailsLeft();

    // A met folder's items against its table and count.
    void check(Folder &f);

    // Nodes and tables.
    bool isLive(const Node &n) const { return !m_data.storeIndexRead || n.named; }
    bool live(Id nid) const;
    static bool isFolderTable(const Node &n);
    bool readTable(Id table, std::vector<quint32> &out, bool &whole);
    template <class Match>
    bool listedBy(quint64 item, const Match &match);
    bool listedElsewhere(quint64 item, quint64 table);

    // A met folder's own nodes and the written items among them.
    void ownOf(const Folder &f);
    bool mayHoldTwice() const;
    qint64 ownMails() const;
    bool holdsAnotherFolders(const Folder &f);

    // What a table lists that is lost.
    qint64 lostOf(Id table, bool metFolder);
    bool takeStandIn(quint32 id, quint64 table);
    void countWrittenTwice(quint64 table);
    void countItem(quint32 id, qint64 &lost);

    // Mails the index names whose data block the file no longer holds.
    bool isLostMail(quint64 nid) const;
    qint64 lostMailsOf(quint64 folder);
    qint64 lostMail(size_t i);

    // Folders never met.
    Folder &lostFolder(quint64 folder);
    bool unmet(quint64 folder) const;
    bool namesFolder(const Node &n) const;
    bool damagedTable(quint64 table);
    bool rootLists(quint64 folder);

    FolderContents<F> &m_contents;
    PstScanData<F> &m_data;
    const FolderTree<F> &m_tree;
    NodeReader<F> &m_reader;
    const std::function<bool(const Node &)> &m_written;
    qint64 m_total = 0;

    // What every live contents table lists, (item, table) sorted: read
    // once, and only when a damaged entry is weighed (an item one byte from
    // a lost one, or naming a folder never met).
    std::vector<std::pair<quint64, quint64>> m_listings;
    bool m_listingsRead = false;

    // Items already counted, for this folder or another one listing them;
    // of them, those no node gives that are no lost mail the index names.
    std::unordered_set<quint64> m_counted;
    OneByteNeighbours m_countedUnheld;
    // Items a met folder's table lists that the tree holds elsewhere: the
    // folder holding them may look whole by its count.
    std::unordered_set<quint64> m_heldElsewhere;

    // The table last read and what it lists (sorted); whole: read whole,
    // and the copy the store's index names.
    std::vector<quint32> m_ids;
    bool m_tableWhole = false;
    // The met folder's own nodes (sorted), and those the walk wrote items
    // from (not its subfolders); the older versions it wrote items from
    // (sorted), and whether it may have written an item twice.
    std::vector<Id> m_own;
    std::vector<const Node *> m_ownWritten;
    std::vector<Id> m_staleWritten;
    bool m_mayHoldTwice = false;
    qint64 m_writtenTwice = 0;
    // The written items of the folder that its table does not list, and
    // which of them stood in for a listed one already.
    std::vector<const Node *> m_unlisted;
    std::vector<bool> m_unlistedTaken;
    OneByteNeighbours m_unlistedNear;
    const std::vector<Id> m_shared;
    // The met folders whole by their count (places in the folder list).
    std::vector<size_t> m_wholeByCount;

    // The lost mails by the folder their entry names, each taken once.
    std::vector<size_t> m_lostMailsByFolder;
    std::vector<bool> m_lostMailTaken;
    // The items the walk wrote from a node that is no older or deleted
    // version: the index may name another entry of one too (the pages
    // above its leaves naming an older leaf as well).
    std::unordered_set<quint64> m_liveWritten;
    bool m_liveWrittenFound = false;

    // Folders never met, in the order found.
    std::vector<Folder> m_lostFolders;
    std::unordered_map<quint64, size_t> m_lostAt;
    // The tables of met folders and the store's template of which no live
    // node is left.
    OneByteNeighbours m_tablesGone;
    bool m_tablesGoneFound = false;
    // The root folder's subfolders, from the first copy of its hierarchy
    // table that reads (the index is not asked which is live).
    std::vector<quint32> m_rootSubfolders;
    bool m_rootSubfoldersRead = false;
};

extern template class MissingCount<Format2002>;
extern template class MissingCount<Format2003>;
