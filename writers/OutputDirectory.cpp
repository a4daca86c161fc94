#include "writers/OutputDirectory.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>

OutputDirectory::OutputDirectory(int fd, FileIdentity identity, QByteArray name, std::function<QString()> path)
    : m_fd(fd), m_identity(identity), m_name(std::move(name)), m_path(std::move(path))
{
}

OutputDirectory OutputDirectory::atPath(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return {};
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    FileIdentity identity;
    auto fd = std::make_shared<FileDescriptor>(OpenDirectory(AT_FDCWD, QFile::encodeName(clean), &identity, true));
    if (!fd->isValid())
        return {};
    OutputDirectory dir(fd->get(), identity, QFile::encodeName(clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1)),
                        [clean] { return clean; });
    dir.m_owned = std::move(fd);
    return dir;
}
