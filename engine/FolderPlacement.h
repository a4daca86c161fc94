#pragma once

#include "engine/FolderList.h"
#include "store/ScanRecords.h"

#include <optional>
#include <vector>

// Where a walk puts folders and items: the list of the folders it has met,
// the output path of each placed folder (its name below the path of the
// listed folder its parent identifier names, up to a folder whose parent is
// not listed), and the Lost&Found folders of items whose parent folder is
// not listed. A folder's path is worked out once, when it is first placed,
// and kept for the whole walk: placing a folder or an item costs the same
// at any depth.
template <class F>
class FolderPlacement {
public:
    using Id = typename F::Id;
    using Node = FolderTreeNode<F>;
    using Entry = FolderListEntry<F>;

    // The folder-list identifier of the top Lost&Found folder.
    static constexpr Id kLostAndFoundId = 5;

    // A walk starts, or ends: no folder listed, no path.
    void clear();

    // A folder node with its name and kind. Listed (`listed`) when no folder
    // of its identifier is and it has a parent or children; then `entry` is
    // set, with the folder's output path, unless it is a childless top node
    // or a top-level folder (parent 0).
    struct AddedFolder {
        bool listed = false;
        const Entry *entry = nullptr;
        qsizetype path = FolderPaths::kTop;
    };
    AddedFolder addFolder(const Node &node, const QByteArray &name, qint32 kind, quint32 codePage);

    // The folder of an item, with its output path: its parent's listed
    // folder, else a Lost&Found folder (below "Lost&Found_<parent>" when the
    // node names a parent). Nothing when only Lost&Found items are wanted
    // and the parent folder is listed.
    struct PlacedItem {
        Entry folder;
        bool lostAndFound = false;
        qsizetype path = FolderPaths::kTop;
    };
    std::optional<PlacedItem> placeItem(const Node &node, bool lostAndFoundOnly);

    const FolderList<F> &folders() const { return m_folders; }
    const FolderPaths &paths() const { return m_paths; }

private:
    qsizetype pathOf(qsizetype entry);
    qsizetype listedParent(const Entry &entry) const;
    qsizetype addLostAndFound(Id parentId);

    FolderList<F> m_folders;
    FolderPaths m_paths;
    // The path of each entry of the folder list, once worked out.
    std::vector<qsizetype> m_pathOf;
};

extern template class FolderPlacement<Format2002>;
extern template class FolderPlacement<Format2003>;
