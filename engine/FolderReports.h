#pragma once

#include "engine/FolderList.h"
#include "engine/FolderTreeBuilder.h"

#include <QSet>

#include <functional>
#include <optional>
#include <utility>

// The folder records of a scan and where the window's tree puts their
// items, worked out as the folders are reported, on the walking thread:
// the window's tree builders used to decide both on the window's thread
// while the walk waited for them, a hand-over per folder that made a store
// of thousands of folders wait thousands of times for the window to paint.
//
// Each call makes what the builder made and hands the reports on:
// - the root: the root record;
// - a folder: nothing when the list that g_bLostAndFoundItem selects holds
//   a record of the same parent and node; else its record (the one
//   Lost&Found record, relabelled, for a Lost&Found folder), with the kind
//   the icons go by (IconKind) when the item goes below its parent's, and
//   its item's place. A Unicode folder that goes below the root item while
//   the tree has none gets a root first (node 0, named after the file),
//   reported before it;
// - Lost&Found at the end: a report, which makes an item only when the
//   walk made the Lost&Found record, and then after a root when the tree
//   has none.
// Which identifiers carry items is kept with the records (ShownFoldersOf),
// so the places are those the window's own lookup finds.
template <class F>
struct FolderTreeRecords {
    using Id = typename F::Id;
    using Report = FolderReport<F>;
    using Sink = std::function<void(const Report &)>;

    static void root(Id parentId, Id nodeId, const QByteArray &name, qint32 kind, const Sink &sink);
    static void folder(Id parentId, Id nodeId, const QByteArray &name, qint32 kind, const Sink &sink);
    static void lostAndFound(const Sink &sink);
};

// What a scan's walk reports of its folders, each once: every report makes
// the records (FolderTreeRecords) and goes to the sink, which hands it to
// the window with the rows.
//
// A folder's report makes its record; reporting it again for the next item
// in the folder would change nothing, so a folder is reported once per
// walk. A Lost&Found report instead relabels the one Lost&Found record with
// its kind (and would add a tree item below a parent that has one), so it is
// repeated when its kind differs from the last one's, or when its parent may
// have a tree item: when an earlier report named the parent's identifier.
template <class F>
class FolderReports {
public:
    using Id = typename F::Id;

    // Where the reports go; the records are made without one as well.
    void setSink(typename FolderTreeRecords<F>::Sink sink) { m_sink = std::move(sink); }

    // A walk starts: nothing reported yet.
    void start();

    // The root item, below which the first named folder (of parent nodeId)
    // is shown.
    void root(const QByteArray &name, Id nodeId);
    // A folder, or with g_bLostAndFoundItem set by the caller, a Lost&Found
    // folder; kind is the folder's or the placed item's.
    void folder(const FolderListEntry<F> &entry, qint32 kind, bool lostAndFound);
    // The Lost&Found item at the end of the walk.
    void lostAndFound();

private:
    typename FolderTreeRecords<F>::Sink m_sink;
    QSet<std::pair<quint64, quint64>> m_folders;
    // Every identifier a report of this walk named: tree items carry them.
    QSet<quint64> m_namedIds;
    std::optional<qint32> m_lostAndFoundKind;
    bool m_rootReported = false;
};

extern template struct FolderTreeRecords<Format2002>;
extern template struct FolderTreeRecords<Format2003>;
extern template class FolderReports<Format2002>;
extern template class FolderReports<Format2003>;
