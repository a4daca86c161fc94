#pragma once

#include "platform/DirectoryCursor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The output directory of the folder in hand, as the writers see it: open
// on a descriptor, so that its files are made relative to it and no path
// length limits them; its own name, after which its files are named
// ("<name>.mbox" ...); and its path, worked out only when a file made in it
// is listed.
class OutputDirectory {
public:
    // None: nothing can be written into it.
    OutputDirectory() = default;
    // The directory at an absolute path, opened by this object (it follows
    // links, as a path does). None for a relative path or one that opens no
    // directory.
    static OutputDirectory atPath(const QString &path);
    // A directory its owner keeps open on fd for as long as the writers use
    // it; path() calls path.
    OutputDirectory(int fd, FileIdentity identity, QByteArray name, std::function<QString()> path);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    FileIdentity identity() const { return m_identity; }
    // Its name as the file system holds it.
    const QByteArray &name() const { return m_name; }
    // Its absolute path, without a "/" at the end.
    QString path() const { return m_path ? m_path() : QString(); }

private:
    std::shared_ptr<FileDescriptor> m_owned;
    int m_fd = -1;
    FileIdentity m_identity;
    QByteArray m_name;
    std::function<QString()> m_path;
};
