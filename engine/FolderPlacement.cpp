#include "engine/FolderPlacement.h"

template <class F>
void FolderPlacement<F>::clear()
{
    m_folders.clear();
    m_nameStack.clear();
}

template <class F>
typename FolderPlacement<F>::AddedFolder FolderPlacement<F>::addFolder(const Node &node, const QByteArray &name,
                                                                       qint32 kind, quint32 codePage)
{
    AddedFolder added;
    if (m_folders.find(node.nid) || !(node.parent || node.firstChild))
        return added;
    // An 8-bit folder name is in the store's code page: folders record none.
    const Entry &entry = m_folders.add(node.nid, Id(node.nidParent), name, kind, codePage);
    added.listed = true;
    if (!node.parent && (!node.firstChild || node.childCount == 0))
        return added;
    pushEntry(entry);
    if (node.nidParent == 0)
        return added;
    QSet<Id> met{node.nid};
    climb(Id(node.nidParent), met);
    added.entry = &m_folders.last();
    return added;
}

template <class F>
std::optional<typename FolderPlacement<F>::PlacedItem> FolderPlacement<F>::placeItem(const Node &node,
                                                                                     bool lostAndFoundOnly)
{
    const Entry *folder = node.parent ? m_folders.find(node.parent->nid) : nullptr;
    if (lostAndFoundOnly && folder)
        return std::nullopt;

    PlacedItem placed;
    if (folder) {
        placed.folder = *folder;
        pushEntry(placed.folder);
        QSet<Id> met{placed.folder.id};
        climb(placed.folder.parentId, met);
        return placed;
    }
    // No listed folder holds the item: it goes to Lost&Found, below a folder
    // of its missing parent when it names one.
    placed.lostAndFound = true;
    if (node.nidParent != 0)
        placed.folder = addLostAndFound(Id(node.nidParent));
    const Entry top = addLostAndFound(kLostAndFoundId);
    if (node.nidParent == 0)
        placed.folder = top;
    return placed;
}

template <class F>
typename FolderPlacement<F>::Entry FolderPlacement<F>::addLostAndFound(Id parentId)
{
    QByteArray name;
    Id listParent = kLostAndFoundId;
    if (parentId == kLostAndFoundId) {
        name = FolderListName<F>(QStringLiteral("Lost&Found"));
        listParent = 0;
    } else {
        name = FolderListName<F>(QStringLiteral("Lost&Found_") + QString::number(quint64(parentId), 16));
    }
    const Entry &entry = m_folders.addLostAndFound(parentId, listParent, name);
    pushEntry(entry);
    return entry;
}

template <class F>
void FolderPlacement<F>::pushEntry(const Entry &entry)
{
    NameStackNode level;
    level.text = entry.name;
    level.hexText = F::kUnicode;
    level.codePage = entry.codePage;
    level.folderId = quint64(entry.id);
    level.lostAndFound = entry.lostAndFound;
    m_nameStack.push_back(std::move(level));
}

// Pushes the names of the listed ancestors, from the folder of identifier
// `from` up; stops at 0, at a folder not listed, or at one already met.
template <class F>
void FolderPlacement<F>::climb(Id from, QSet<Id> &met)
{
    for (Id id = from; id != 0 && !met.contains(id);) {
        const Entry *entry = m_folders.find(id);
        if (!entry)
            return;
        met.insert(id);
        pushEntry(*entry);
        id = entry->parentId;
    }
}

template class FolderPlacement<Format2002>;
template class FolderPlacement<Format2003>;
