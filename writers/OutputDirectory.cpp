/*
 * Opens a directory from an absolute path, or reaches a save's directory again through its owner
 * and index, keeping the descriptor in a shared pointer so that copies of the object share it.
 */
#include "writers/OutputDirectory.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>

QString OutputDirectory::Place::path() const
{
    return m_owner ? m_owner->directoryPath(m_index) : m_path;
}

OutputDirectory OutputDirectory::Place::open() const
{
    return m_owner ? m_owner->reopenDirectory(m_index) : OutputDirectory::atPath(m_path);
}

OutputDirectory::OutputDirectory(int fd, FileIdentity identity, QByteArray name, OutputDirectoryOwner *owner,
                                 qsizetype index)
    : m_fd(fd), m_identity(identity), m_name(std::move(name))
{
    m_place.m_owner = owner;
    m_place.m_index = index;
}

OutputDirectory OutputDirectory::atPath(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return {};
    QString clean = path;
    // Trailing slashes go, but a lone "/" stays: "/a/b//" becomes "/a/b", named "b", while "/"
    // gets an empty name.
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    FileIdentity identity;
    auto fd = std::make_shared<FileDescriptor>(OpenDirectory(AT_FDCWD, QFile::encodeName(clean), &identity, true));
    if (!fd->isValid())
        return {};
    OutputDirectory dir(fd->get(), identity, QFile::encodeName(clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1)),
                        nullptr, -1);
    dir.m_place.m_path = clean;
    // The shared pointer keeps fd open while any copy lives; m_fd is only its number.
    dir.m_owned = std::move(fd);
    return dir;
}
