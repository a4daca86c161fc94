#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

// Removal of a file or a folder with everything in it, for places other
// users may write to. The tree is worked through directory descriptors: each
// folder is opened without following a link and must be the one just looked
// at, its entries are removed by name relative to it, and the way back up
// must lead to the folder it came from. One folder is open at a time and
// nothing recurses, so depth is no limit. A link is removed itself, never
// followed; nothing of another user is removed or entered, and nothing on
// another file system: a folder mounted inside (another device, or another
// mount of the same one) stays with everything in it, as with rm
// --one-file-system. Each returns false when something stayed (or the tree
// moved under it).

// What is at path, on the file system it is on; only the folder above it is
// reached by path.
bool RemoveTree(const QString &path);

// The entry name of the open folder.
bool RemoveTreeAt(int folder, const QByteArray &name);

// Everything in the open folder but the entry named except, on the folder's
// file system; the folder itself stays.
bool EmptyFolder(int folder, const QByteArray &except = {});

// Called with a folder's name after it was looked at and before it is
// opened; tests change the tree there to make a race happen every time. An
// empty handler puts the plain removal back.
namespace TreeRemoval {
void setBeforeOpenHandler(std::function<void(const QByteArray &name)> handler);

// Called with a folder's name ("." for the folder EmptyFolder empties) and
// the device it is on, as looked at; the device it returns is taken for the
// folder's. Tests report another one to stand for a file system mounted
// there. An empty handler puts the plain look back.
void setDeviceHandler(std::function<dev_t(const QByteArray &name, dev_t device)> handler);
} // namespace TreeRemoval
