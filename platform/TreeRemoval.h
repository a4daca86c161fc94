#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Removal of a file or a folder with everything in it, for places other
// users may write to. The tree is worked through directory descriptors: each
// folder is opened without following a link and must be the one just looked
// at, its entries are removed by name relative to it, and the way back up
// must lead to the folder it came from. One folder is open at a time and
// nothing recurses, so depth is no limit. A link is removed itself, never
// followed; nothing of another user is removed or entered. Each returns
// false when something stayed (or the tree moved under it).

// What is at path; only the folder above it is reached by path.
bool RemoveTree(const QString &path);

// The entry name of the open folder.
bool RemoveTreeAt(int folder, const QByteArray &name);

// Everything in the open folder but the entry named except; the folder
// itself stays.
bool EmptyFolder(int folder, const QByteArray &except = {});

// Called with a folder's name after it was looked at and before it is
// opened; tests change the tree there to make a race happen every time. An
// empty handler puts the plain removal back.
namespace TreeRemoval {
void setBeforeOpenHandler(std::function<void(const QByteArray &name)> handler);
} // namespace TreeRemoval
