#pragma once

#include "engine/FolderList.h"
#include "store/ScanRecords.h"

#include <QSet>

#include <optional>
#include <vector>

// Where a walk puts folders and items: the list of the folders it has met,
// the folder-name stack of the node in hand (its folder's name, then its
// parents' as the walk climbs, so the root-most name is pushed last), and the
// Lost&Found folders of items whose parent folder is not listed.
template <class F>
class FolderPlacement {
public:
    using Id = typename F::Id;
    using Node = FolderTreeNode<F>;
    using Entry = FolderListEntry<F>;

    // The folder-list identifier of the top Lost&Found folder.
    static constexpr Id kLostAndFoundId = 5;

    // A walk starts, or ends: no folder listed, the stack empty.
    void clear();
    // The next node starts with an empty name stack.
    void clearNameStack() { m_nameStack.clear(); }

    // A folder node with its name and kind. Listed (`listed`) when no folder
    // of its identifier is and it has a parent or children; then the name
    // stack holds it and its listed ancestors, and `entry` is set, unless it
    // is a childless top node or a top-level folder (parent 0).
    struct AddedFolder {
        bool listed = false;
        const Entry *entry = nullptr;
    };
    AddedFolder addFolder(const Node &node, const QByteArray &name, qint32 kind, quint32 codePage);

    // The folder of an item: its parent's listed folder, else a Lost&Found
    // folder (below "Lost&Found_<parent>" when the node names a parent); the
    // name stack holds the folder and its ancestors. Nothing when only
    // Lost&Found items are wanted and the parent folder is listed.
    struct PlacedItem {
        Entry folder;
        bool lostAndFound = false;
    };
    std::optional<PlacedItem> placeItem(const Node &node, bool lostAndFoundOnly);

    const FolderList<F> &folders() const { return m_folders; }
    const std::vector<NameStackNode> &nameStack() const { return m_nameStack; }

private:
    void pushEntry(const Entry &entry);
    void climb(Id from, QSet<Id> &met);
    Entry addLostAndFound(Id parentId);

    FolderList<F> m_folders;
    std::vector<NameStackNode> m_nameStack;
};

extern template class FolderPlacement<Format2002>;
extern template class FolderPlacement<Format2003>;
