#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Removes what is at path with everything in it. The path may lie in a
// folder other users write to, so the tree is worked through directory
// descriptors: each folder is opened without following a link and must be
// the one just looked at, its entries are removed by name relative to it,
// and the way back up must lead to the folder it came from. A link is
// removed itself, never followed; nothing of another user is removed or
// entered. False when something stayed (or the tree moved under it).
bool RemoveOutputFolder(const QString &path);

// Called with a folder's name after it was looked at and before it is
// opened; tests change the tree there to make a race happen every time. An
// empty handler puts the plain removal back.
namespace OutputFolderRemoval {
void setBeforeOpenHandler(std::function<void(const QByteArray &name)> handler);
} // namespace OutputFolderRemoval
