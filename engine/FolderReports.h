#pragma once

#include "engine/FolderList.h"
#include "engine/FolderTreeBuilder.h"

#include <QSet>

#include <functional>
#include <optional>
#include <utility>

// What a scan's walk tells the folder tree builders, each call once: every
// call blocks the walk until the builder's thread has run it.
//
// A folder's call makes its record; calling it again for the next item in
// the folder changes nothing, so a folder is reported once per walk. A
// Lost&Found call instead relabels the one Lost&Found record with its kind
// (and would add a tree item below a parent that has one), so it is repeated
// when its kind differs from the last one's, or when its parent may have a
// tree item: when an earlier call named the parent's identifier.
template <class F>
class FolderReports {
public:
    using Id = typename F::Id;

    void setBuilder(FolderTreeBuilder *builder) { m_builder = builder; }
    // Runs right before every builder call.
    void setBeforeCall(std::function<void()> beforeCall) { m_beforeCall = std::move(beforeCall); }

    // A walk starts: nothing reported yet.
    void start();

    // The root item, below which the first named folder (of parent nodeId)
    // is shown.
    void root(const QByteArray &name, Id nodeId);
    // A folder, or with g_bLostAndFoundItem set by the caller, a Lost&Found
    // folder; kind is the folder's or the placed item's.
    void folder(const FolderListEntry<F> &entry, qint32 kind, bool lostAndFound);
    // The Lost&Found item at the end of the walk (without the call before).
    void lostAndFound();

private:
    template <class Call>
    void call(Call call);

    FolderTreeBuilder *m_builder = nullptr;
    std::function<void()> m_beforeCall;
    QSet<std::pair<quint64, quint64>> m_folders;
    // Every identifier a call of this walk named: tree items carry them.
    QSet<quint64> m_namedIds;
    std::optional<qint32> m_lostAndFoundKind;
    bool m_rootReported = false;
};

extern template class FolderReports<Format2002>;
extern template class FolderReports<Format2003>;
