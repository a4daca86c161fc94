#pragma once

#include "platform/FileDescriptor.h"

#include <QByteArray>

#include <sys/types.h>

#include <vector>

// Where a file or directory is on disk: the same identity is the same one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The directory open on a descriptor and its identity; invalid when it is
// no directory or cannot be opened.
FileDescriptor OpenDirectory(int dirFd, const QByteArray &name, FileIdentity *identity = nullptr, bool followLinks = false);

// Fills names with the names in the open directory but "." and "..",
// sorted; false when it cannot be listed.
bool ListFolder(int dirFd, std::vector<QByteArray> *names);

// A directory reached from a base directory one name at a time, each step
// relative to the descriptor of the level above: no path length limits how
// deep it goes, the kernel never walks a whole path, and below its base it
// never follows a symbolic link.
class DirectoryCursor {
public:
    DirectoryCursor() = default;
    // Starts at the base directory, taken over; an invalid one gives a
    // cursor that reaches nothing.
    explicit DirectoryCursor(FileDescriptor base);

    bool isValid() const { return m_base.isValid(); }
    // The directory reached; -1 without a base.
    int fd() const { return m_levels.empty() ? m_base.get() : m_current.get(); }
    FileIdentity identity() const { return m_levels.empty() ? m_baseIdentity : m_levels.back().identity; }
    // Levels below the base.
    qsizetype depth() const { return qsizetype(m_levels.size()); }

    // Back to the base.
    void reset();
    // One level up: the directory above, opened through ".." when that is
    // still the one the cursor came down through, else reached again from
    // the base.
    bool up();
    // One level down into name; with create, made first when missing
    // (mode 0777 less the umask). False, with the cursor where it was, when
    // it cannot be made or opened or is no directory.
    bool down(const QByteArray &name, bool create);
    // The directory that names give below the base: the cursor goes up
    // only as far as they differ from the names it came down through.
    bool moveTo(const std::vector<QByteArray> &names, bool create);

private:
    struct Level {
        QByteArray name;
        FileIdentity identity;
    };
    bool reopen();

    FileDescriptor m_base;
    FileIdentity m_baseIdentity;
    FileDescriptor m_current;
    std::vector<Level> m_levels;
};
