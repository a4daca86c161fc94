#include "about/UpdateLeftovers.h"

#include "about/BundleInstaller.h"
#include "about/UpdatePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FolderInUse::Lock FolderInUse::lock(const QString &path)
{
    m_folder.reset();
    const QByteArray name = QFile::encodeName(path);
    FileDescriptor folder(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid())
        return Lock::Gone;
    Lock result = Lock::Taken;
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Lock::HeldElsewhere;
        result = Lock::NoLocksHere;
    }
    // A removal of leftovers may have held it between its making and now:
    // the name is gone then, or names another folder.
    struct stat held;
    struct stat named;
    if (::fstat(folder.get(), &held) != 0 || ::lstat(name.constData(), &named) != 0 || held.st_dev != named.st_dev
        || held.st_ino != named.st_ino)
        return Lock::Gone;
    m_folder = std::move(folder);
    return result;
}

bool FolderInUse::hold(const QString &path)
{
    const Lock result = lock(path);
    return result == Lock::Taken || result == Lock::NoLocksHere;
}

bool FolderInUse::takeLeftover(const QString &path)
{
    if (lock(path) == Lock::Taken)
        return true;
    m_folder.reset();
    return false;
}

namespace UpdateLeftovers {
namespace {

bool IsOwnFolder(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid();
}

void RemoveUnheld(const QString &folder, const QRegularExpression &names)
{
    const QStringList entries =
        QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &entry : entries) {
        if (!names.match(entry).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + entry;
        FolderInUse leftover;
        // Held while it goes, so that nobody takes it for a new folder.
        if (IsOwnFolder(path) && leftover.takeLeftover(path))
            QDir(path).removeRecursively();
    }
}

} // namespace

void Remove(const QString &tempFolder, const QString &target)
{
    static const QRegularExpression updateFolders(
        QLatin1Char('^') + QString::fromLatin1(kUpdateFolderTemplate).replace(QLatin1String("XXXXXX"), QLatin1String("[A-Za-z0-9]{6}"))
        + QLatin1Char('$'));
    static const QRegularExpression installCopies(QLatin1Char('^')
                                                  + QRegularExpression::escape(QLatin1String(kInstallCopyPrefix))
                                                  + QLatin1String("(new|old)-[0-9a-f]{12}$"));
    RemoveUnheld(tempFolder, updateFolders);
    if (QFileInfo(target).isDir())
        RemoveUnheld(QFileInfo(target).absolutePath(), installCopies);
}

void RemoveAll()
{
    Remove(QDir::tempPath(), InstallTarget(UpdatePaths::InstalledBundle()));
}

} // namespace UpdateLeftovers
