#pragma once

#include "engine/FolderList.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

// The output folder of a save: a new folder in the destination, named after
// the PST file and the time of the save, with one directory per PST folder
// below it, nested as in the store. Folder names come from the file, so they
// are made into safe path components that never leave the output folder.

// The PST file's name (after its last "/") with every ".pst" taken out.
QString OutputBaseName(const QString &pstPath);

// destination "/" base name "_" time stamp ".mbox", without a trailing "/";
// the base name is cut so that the folder's name fits a file system name.
QString OutputRootPath(const QString &destination, const QString &pstPath, const QString &timestamp);

// A folder's name as text: UTF-16LE from hexadecimal text, else 8-bit text
// in its code page.
QString FolderNameText(const NameStackNode &node);

// One path component: "/", NUL and every other control character become
// "_", "", "." and ".." get a leading "_", and the result holds at most
// kMaxFolderComponentBytes UTF-8 bytes (cut between characters), so that the
// folder's own files ("<name>.mbox" ...) still fit a file system name.
inline constexpr qsizetype kMaxFileNameBytes = 255;
inline constexpr qsizetype kMaxFolderComponentBytes = kMaxFileNameBytes - 5;  // ".mbox"
QString SafePathComponent(const QString &name);

// Longest prefix of text that encodes to at most maxBytes UTF-8 bytes,
// never splitting a character.
QString CutToUtf8Bytes(const QString &text, qsizetype maxBytes);

// Makes the output root of a save exclusively: root itself when that name
// is free, else the first free one of root with " (2)", " (3)" ... before
// its ".mbox" (cut to fit a file system name). The destination is made
// when missing. Returns the path made; empty when none could be made.
QString CreateOutputRoot(const QString &root);

// Builds and creates the directories of one save. Each folder gets one
// directory for the whole save, whatever number of times it is asked for;
// folders of the same name below the same directory get distinct names
// (" (2)", " (3)" ...), compared without regard to case so that they stay
// apart on any file system. A directory never takes the name of its
// parent's own output files, nor, in the output root, the names of the
// folders that gather the calendars and contacts.
class OutputFolders {
public:
    // Starts a save whose output root is root (no trailing "/"). The root is
    // made with the first directory, exclusively: under the next free name
    // (CreateOutputRoot) when root is taken.
    void start(const QString &root);
    // The root as made; the root asked for until then.
    const QString &root() const { return m_root; }

    // The directory, ending in "/", of the folder whose path the stack
    // gives: the root-most name last, as the walk pushes them. Made on disk
    // with every missing level; made stays false when that failed.
    QString directoryOf(const std::vector<NameStackNode> &stack, bool &made);

    // Directories of this save that could not be made.
    qsizetype failedCount() const { return m_failed; }

private:
    // One directory of the save, linked to its parent: lookups key on the
    // parent's index, so deep chains cost no more per level than flat ones.
    struct Directory {
        qsizetype parent = -1;          // -1 for the root
        QString name;                   // its own path component
        QSet<QString> taken;            // case-folded names taken in it
        bool takenFilled = false;
        bool made = false;
        bool failed = false;            // could not be made at least once
    };
    struct ChildKey {
        qsizetype parent;
        quint64 folderId;
        bool lostAndFound;
        friend bool operator==(const ChildKey &, const ChildKey &) = default;
        friend size_t qHash(const ChildKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.parent, k.folderId, k.lostAndFound);
        }
    };

    bool makeRoot();
    qsizetype childOf(qsizetype parent, const NameStackNode &node);
    QSet<QString> &takenIn(qsizetype dir);
    QString pathOf(qsizetype dir) const;

    QString m_root;
    std::vector<Directory> m_dirs;
    QHash<ChildKey, qsizetype> m_children;
    qsizetype m_failed = 0;
};
