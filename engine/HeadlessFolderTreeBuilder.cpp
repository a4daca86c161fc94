#include "engine/HeadlessFolderTreeBuilder.h"

#include "browse/FolderRecords.h"
#include "engine/RunState.h"

namespace {

// The kind the window stores for a folder it shows under its parent: mail
// for kinds it has no icon of its own for.
qint32 StoredKind(qint32 kind)
{
    return kind == 0 || kind > 12 ? 1 : kind;
}

template <class F>
void AddFolder(typename F::Id parentId, typename F::Id nodeId, qint32 kind)
{
    if (FolderRecordExists<F>(parentId, nodeId))
        return;
    const bool shownUnderParent = !g_bLostAndFoundItem && MainFolderRecord<F>(parentId) != nullptr;
    AddFolderRecord<F>(parentId, nodeId, shownUnderParent ? StoredKind(kind) : kind, nullptr);
}

} // namespace

void HeadlessFolderTreeBuilder::AddRootFolderItem2003(quint64 parentId, quint64 nodeId, const QByteArray &, qint32 kind)
{
    AddRootFolderRecord<Format2003>(parentId, nodeId, kind, nullptr);
}

void HeadlessFolderTreeBuilder::AddFolderItem2003(quint64 parentId, quint64 nodeId, const QByteArray &, qint32 kind)
{
    AddFolder<Format2003>(parentId, nodeId, kind);
}

void HeadlessFolderTreeBuilder::AddRootFolderItem2002(quint32 parentId, quint32 nodeId, const QByteArray &, qint32 kind)
{
    AddRootFolderRecord<Format2002>(parentId, nodeId, kind, nullptr);
}

void HeadlessFolderTreeBuilder::AddFolderItem2002(quint32 parentId, quint32 nodeId, const QByteArray &, qint32 kind)
{
    AddFolder<Format2002>(parentId, nodeId, kind);
}
