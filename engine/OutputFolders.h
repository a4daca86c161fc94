#pragma once

#include "engine/FolderList.h"
#include "platform/DirectoryCursor.h"
#include "writers/OutputDirectory.h"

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

// One path component, as the file system will hold it: "/" and the
// characters IsUnsafeNameCharacter names become "_", "", "." and ".." get a
// leading "_", a lone surrogate becomes U+FFFD (as it is written), and the
// result holds at most kMaxFolderComponentBytes UTF-8 bytes (cut between
// characters), so that the folder's own files ("<name>.mbox" ...) still fit
// a file system name.
inline constexpr qsizetype kMaxFileNameBytes = 255;
inline constexpr qsizetype kMaxFolderComponentBytes = kMaxFileNameBytes - 5;  // ".mbox"
QString SafePathComponent(const QString &name);

// Longest prefix of text that encodes to at most maxBytes UTF-8 bytes,
// never splitting a character.
QString CutToUtf8Bytes(const QString &text, qsizetype maxBytes);

// Makes the output root of a save exclusively: root itself when that name
// is free, else the first free one of root with " (2)", " (3)" ... before
// its ".mbox". A name too long for the number loses the end of the store's
// part, never the time stamp (from the name's last "_(") or the number.
// The destination is made when missing. Returns the path made, and with
// `opened` the root opened (a link is never followed); empty when none
// could be made.
QString CreateOutputRoot(const QString &root, FileDescriptor *opened = nullptr);

// Builds and creates the directories of one save. Each folder path gets one
// directory for the whole save; folders of the same name below the same
// directory get distinct names (" (2)", " (3)" ...), compared as the file
// system holds them and without regard to case, so that they stay apart on
// any file system. A directory never takes the name of its parent's own
// output files, nor, in the output root, the names of the folders that
// gather the calendars and contacts.
//
// Directories are made and opened one level at a time, relative to the
// descriptor of the level above, from wherever the last one was: the
// kernel never walks a whole path, so depth is no limit, and a walk that
// goes from a folder to its neighbour costs a step or two. The directories
// it hands out know it as their owner, so that the files listed in them
// are reached again the same way (Place::open()).
class OutputFolders : public OutputDirectoryOwner {
public:
    OutputFolders() = default;
    // Its directories point back to it.
    OutputFolders(const OutputFolders &) = delete;
    OutputFolders &operator=(const OutputFolders &) = delete;

    // Starts a save whose output root is root (no trailing "/"). The root is
    // made with the first directory, exclusively: under the next free name
    // (CreateOutputRoot) when root is taken.
    void start(const QString &root);
    // The root as made; the root asked for until then.
    const QString &root() const { return m_root; }

    // The directory of the folder at `path` of paths (FolderPaths::kTop: the
    // output root), made with every missing level and open until the next
    // call; not open when it could not be made.
    OutputDirectory directoryOf(const FolderPaths &paths, qsizetype path);

    // Directories of this save that could not be made.
    qsizetype failedCount() const { return m_failed; }

    // A directory handed out before, by the index its place holds: its path,
    // and the directory opened again (never made anew), from wherever the
    // last one was.
    QString directoryPath(qsizetype index) const override;
    OutputDirectory reopenDirectory(qsizetype index) override;

private:
    // One directory of the save, of the path one before its index (the
    // root first), linked to its parent.
    struct Directory {
        qsizetype parent = -1;          // -1 for the root
        qsizetype depth = 0;
        QByteArray name;                // its own path component, as written
        QSet<QString> taken;            // case-folded names taken in it
        bool takenFilled = false;
        bool named = false;
        bool failed = false;            // could not be made at least once
    };

    bool makeRoot();
    qsizetype named(const FolderPaths &paths, qsizetype path);
    QSet<QString> &takenIn(qsizetype dir);
    bool moveTo(qsizetype dir, bool create);
    QString pathOf(qsizetype dir) const;

    QString m_root;
    bool m_rootTried = false;
    std::vector<Directory> m_dirs;
    DirectoryCursor m_cursor;
    qsizetype m_at = 0;                 // the directory the cursor is in
    qsizetype m_failed = 0;
};
