#pragma once

#include "platform/DirectoryCursor.h"

#include <QByteArray>
#include <QString>

#include <memory>

class OutputDirectory;

// What keeps the directories of a save (the save's output folders): it
// works a directory's path out and opens the directory again, by the index
// it gave it.
class OutputDirectoryOwner {
public:
    virtual QString directoryPath(qsizetype index) const = 0;
    // The directory again, open until the owner next moves; not open when
    // it is gone.
    virtual OutputDirectory reopenDirectory(qsizetype index) = 0;

protected:
    ~OutputDirectoryOwner() = default;
};

// The output directory of the folder in hand, as the writers see it: open
// on a descriptor, so that its files are made relative to it and no path
// length limits them; its own name, after which its files are named
// ("<name>.mbox" ...); and its place, from which its path is worked out
// only when asked for.
class OutputDirectory {
public:
    // Where a directory lies, to reach it again once closed: for one of a
    // save, its owner and index, never its path (deep in a tree a path
    // repeats every level above it); for one opened by its path, the path.
    // A save's place is good until its owner starts another save.
    class Place {
    public:
        Place() = default;
        // Its absolute path, without a "/" at the end; empty for none.
        QString path() const;
        // The directory opened again; not open when it cannot be reached.
        OutputDirectory open() const;

        friend bool operator==(const Place &, const Place &) = default;

    private:
        friend class OutputDirectory;
        OutputDirectoryOwner *m_owner = nullptr;
        qsizetype m_index = -1;
        QString m_path;
    };

    // None: nothing can be written into it.
    OutputDirectory() = default;
    // The directory at an absolute path, opened by this object (it follows
    // links, as a path does). None for a relative path or one that opens no
    // directory.
    static OutputDirectory atPath(const QString &path);
    // A directory that owner keeps open on fd as its directory index, for
    // as long as the writers use it.
    OutputDirectory(int fd, FileIdentity identity, QByteArray name, OutputDirectoryOwner *owner, qsizetype index);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    FileIdentity identity() const { return m_identity; }
    // Its name as the file system holds it.
    const QByteArray &name() const { return m_name; }
    const Place &place() const { return m_place; }
    // Its absolute path, without a "/" at the end.
    QString path() const { return m_place.path(); }

private:
    std::shared_ptr<FileDescriptor> m_owned;
    int m_fd = -1;
    FileIdentity m_identity;
    QByteArray m_name;
    Place m_place;
};
