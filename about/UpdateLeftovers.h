#pragma once

#include "platform/FileDescriptor.h"

#include <QString>

// An update check, download or installation keeps its folders (the private
// folder "Tarnwick-XXXXXX" in the temporary folder, the copies
// ".Tarnwick.app-new-*" and ".Tarnwick.app-old-*" beside the bundle) marked
// as in use while it runs: it holds an advisory lock on each. The system
// drops the lock when the process ends, however it ends, so such a folder
// that nobody holds is what a killed process left behind.
class FolderInUse {
public:
    // Holds the folder at path while this object lives. False when it is
    // gone, no longer the folder the path names, or held already: whoever
    // made it must then make another (a removal of leftovers may have taken
    // it first). Where the file system keeps no locks, the folder counts as
    // held all the same: nothing is then taken for a leftover there.
    bool hold(const QString &path);

    // Holds the folder at path only when it is a leftover: the file system
    // keeps locks and nobody holds it.
    bool takeLeftover(const QString &path);

private:
    enum class Lock { Taken, HeldElsewhere, NoLocksHere, Gone };
    Lock lock(const QString &path);

    FileDescriptor m_folder;
};

namespace UpdateLeftovers {

// The names: QTemporaryDir's template in the temporary folder, and the
// beginnings of the copies beside the bundle (a kind, "-" and 12 hex digits
// follow).
inline constexpr char kUpdateFolderTemplate[] = "Tarnwick-XXXXXX";
inline constexpr char kInstallCopyPrefix[] = ".Tarnwick.app-";

// Removes the folders of update checks, downloads and installations that no
// running process holds: in tempFolder and beside target (the bundle an
// installation replaces), this user's only. Copies beside the target are
// left while no Tarnwick.app is there: one of them may then be the only
// program left.
void Remove(const QString &tempFolder, const QString &target);

// The same for the temporary folder and the running program's bundle, at
// start-up.
void RemoveAll();

} // namespace UpdateLeftovers
