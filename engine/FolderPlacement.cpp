#include "engine/FolderPlacement.h"

namespace {

constexpr qsizetype kUnknown = -2;
constexpr qsizetype kClimbing = -3;

} // namespace

template <class F>
void FolderPlacement<F>::clear()
{
    m_folders.clear();
    m_paths.clear();
    std::vector<qsizetype>().swap(m_pathOf);
}

template <class F>
typename FolderPlacement<F>::AddedFolder FolderPlacement<F>::addFolder(const Node &node, const QByteArray &name,
                                                                       qint32 kind, quint32 codePage)
{
    AddedFolder added;
    if (m_folders.find(node.nid) || !(node.parent || node.firstChild))
        return added;
    // An 8-bit folder name is in the store's code page: folders record none.
    m_folders.add(node.nid, Id(node.nidParent), name, kind, codePage);
    added.listed = true;
    if (!node.parent && (!node.firstChild || node.childCount == 0))
        return added;
    if (node.nidParent == 0)
        return added;
    added.entry = &m_folders.last();
    added.path = pathOf(m_folders.size() - 1);
    return added;
}

template <class F>
std::optional<typename FolderPlacement<F>::PlacedItem> FolderPlacement<F>::placeItem(const Node &node,
                                                                                     bool lostAndFoundOnly)
{
    const qsizetype folder = node.parent ? m_folders.findIndex(node.parent->nid) : -1;
    if (lostAndFoundOnly && folder >= 0)
        return std::nullopt;

    PlacedItem placed;
    if (folder >= 0) {
        placed.folder = m_folders.at(folder);
        placed.path = pathOf(folder);
        return placed;
    }
    // No listed folder holds the item: it goes to Lost&Found, below a folder
    // of its missing parent when it names one.
    placed.lostAndFound = true;
    const qsizetype parent = node.nidParent != 0 ? addLostAndFound(Id(node.nidParent)) : -1;
    const qsizetype top = addLostAndFound(kLostAndFoundId);
    const qsizetype lostAndFound = parent >= 0 ? parent : top;
    placed.folder = m_folders.at(lostAndFound);
    placed.path = pathOf(lostAndFound);
    return placed;
}

template <class F>
qsizetype FolderPlacement<F>::addLostAndFound(Id parentId)
{
    QByteArray name;
    Id listParent = kLostAndFoundId;
    if (parentId == kLostAndFoundId) {
        name = FolderListName<F>(QStringLiteral("Lost&Found"));
        listParent = 0;
    } else {
        name = FolderListName<F>(QStringLiteral("Lost&Found_") + QString::number(quint64(parentId), 16));
    }
    m_folders.addLostAndFound(parentId, listParent, name);
    return m_folders.findLostAndFoundIndex(parentId);
}

// The listed folder an entry lies in: a real folder's parent among the real
// folders, a Lost&Found folder's among the Lost&Found folders; -1 for none.
template <class F>
qsizetype FolderPlacement<F>::listedParent(const Entry &entry) const
{
    if (entry.parentId == 0)
        return -1;
    return entry.lostAndFound ? m_folders.findLostAndFoundIndex(entry.parentId) : m_folders.findIndex(entry.parentId);
}

// Climbs from the entry through the listed folders that have no path yet,
// up to one that has, to a parent that is not listed, or to a folder met
// before in this climb (a loop of parent identifiers), and gives each its
// path on the way down.
template <class F>
qsizetype FolderPlacement<F>::pathOf(qsizetype entry)
{
    m_pathOf.resize(size_t(m_folders.size()), kUnknown);
    if (m_pathOf[size_t(entry)] != kUnknown)
        return m_pathOf[size_t(entry)];

    std::vector<qsizetype> climbed{entry};
    m_pathOf[size_t(entry)] = kClimbing;
    qsizetype path = FolderPaths::kTop;
    for (;;) {
        const qsizetype parent = listedParent(m_folders.at(climbed.back()));
        if (parent < 0 || m_pathOf[size_t(parent)] == kClimbing)
            break;
        if (m_pathOf[size_t(parent)] != kUnknown) {
            path = m_pathOf[size_t(parent)];
            break;
        }
        m_pathOf[size_t(parent)] = kClimbing;
        climbed.push_back(parent);
    }
    for (auto it = climbed.rbegin(); it != climbed.rend(); ++it) {
        const Entry &folder = m_folders.at(*it);
        NameStackNode level;
        level.text = folder.name;
        level.hexText = F::kUnicode;
        level.codePage = folder.codePage;
        level.folderId = quint64(folder.id);
        level.lostAndFound = folder.lostAndFound;
        path = m_paths.add(path, std::move(level));
        m_pathOf[size_t(*it)] = path;
    }
    return path;
}

template class FolderPlacement<Format2002>;
template class FolderPlacement<Format2003>;
