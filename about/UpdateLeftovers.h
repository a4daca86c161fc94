#pragma once

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// An update check, download or installation works in folders of its own:
// the private folder "Tarnwick-XXXXXX" in the temporary folder, and beside
// the bundle ".Tarnwick.app-new-*" (the new bundle's copy is made in it) and
// ".Tarnwick.app-old-*" (where the old bundle goes when the names cannot be
// exchanged), each holding a bundle named Tarnwick.app. While it runs it
// holds an advisory lock on each; the system drops the lock when the process
// ends, however it ends. Each is also marked as ours: mode 0700 and a marker
// file whose text names this very folder (its device and inode), written
// through the held folder. So a folder is what a killed process left behind
// only when it is this user's, not a link, private, marked and held by
// nobody: a folder of the user's that merely has such a name is never one,
// and neither is a copy of a marked folder.
class FolderInUse {
public:
    // Makes a new work folder in folder under a name from freshName (another
    // one when that is taken), held from its making and then marked. A
    // removal of leftovers that looks at it in the instant before it is held
    // keeps it from being held: it then goes, still empty, and the next
    // name is tried. The new folder's path; empty when none can be made,
    // and then nothing of it is left.
    QString make(const QString &folder, const std::function<QByteArray()> &freshName);

    // Holds the folder at path while this object lives. False when it is
    // gone, no longer the folder the path names, or held already: whoever
    // made it must then make another. Where the file system keeps no locks,
    // the folder counts as held all the same: nothing is then taken for a
    // leftover there.
    bool hold(const QString &path);

    // Marks the held folder as a work folder of ours: private, with the
    // marker file in it. Done only once it is held, so that nobody takes a
    // folder being made for a leftover.
    bool mark();

    // Holds the entry name of the open folder parent only when it is an
    // abandoned work folder of ours (above); the file system must keep locks.
    bool takeLeftover(int parent, const QByteArray &name);

    // Removes the held folder, found as path or as name in the open folder
    // parent, with everything in it, then lets it go. The marker goes last,
    // so a removal cut short leaves a leftover the next one finds. False
    // when something stayed or the name is no longer the held folder's.
    bool remove(const QString &path);
    bool removeAt(int parent, const QByteArray &name);

    // Called with the path of each folder make makes, before it is held;
    // tests hold it there as a removal of leftovers looking at it would. An
    // empty handler puts the plain making back.
    static void setAfterMakeHandler(std::function<void(const QString &path)> handler);

private:
    enum class Lock { Taken, HeldElsewhere, NoLocksHere, Gone };
    // Locks the entry name of the open folder parent; opened, when given,
    // gets what was opened under that name.
    Lock lock(int parent, const QByteArray &name, struct stat *opened);
    bool isMarked() const;

    FileDescriptor m_folder;
};

namespace UpdateLeftovers {

// The names: the template of the folders in the temporary folder, and the
// beginnings of the copies beside the bundle (a kind, "-" and 12 hex digits
// follow).
inline constexpr char kUpdateFolderTemplate[] = "Tarnwick-XXXXXX";
inline constexpr char kInstallCopyPrefix[] = ".Tarnwick.app-";

// A new random name of an update folder, and of a copy of the kind "new" or
// "old" beside the bundle.
QByteArray FreshUpdateFolderName();
QByteArray FreshCopyName(const char *kind);

// Removes the abandoned work folders of update checks, downloads and
// installations: in tempFolder and beside target (the bundle an
// installation replaces). Copies beside the target are left while no
// Tarnwick.app is there: one of them may then be the only program left.
void Remove(const QString &tempFolder, const QString &target);

// The same for the temporary folder and the running program's bundle, at
// start-up.
void RemoveAll();

} // namespace UpdateLeftovers
