#include "about/UpdateLeftovers.h"

#include "about/BundleInstaller.h"
#include "about/UpdatePaths.h"
#include "platform/DirectoryCursor.h"
#include "platform/TreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMarkerName[] = ".tarnwick-update-work-folder";
constexpr mode_t kWorkFolderMode = 0700;
// Names tried for a new work folder: one taken by another, or looked at by
// a removal of leftovers at that very moment, makes the next one be tried.
constexpr int kMakeAttempts = 16;

std::function<void(const QString &)> &AfterMake()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// count characters drawn from alphabet.
QByteArray RandomText(int count, QByteArrayView alphabet)
{
    QByteArray text(count, '\0');
    for (char &c : text)
        c = alphabet[qsizetype(QRandomGenerator::system()->bounded(quint32(alphabet.size())))];
    return text;
}

// The marker's whole text: it names the folder it was written in, so a
// marker copied along with its folder marks nothing.
QByteArray MarkerText(const struct stat &folder)
{
    return QByteArrayLiteral("Work folder of Tarnwick's software update, device ")
        + QByteArray::number(quint64(folder.st_dev)) + QByteArrayLiteral(", inode ")
        + QByteArray::number(quint64(folder.st_ino))
        + QByteArrayLiteral(".\nTarnwick removes it once no update uses it.\n");
}

bool IsPrivateFolderOfOurs(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == kWorkFolderMode;
}

bool SameFile(const struct stat &first, const struct stat &second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A marker can only be a plain file of ours, with one link and the length
// of its text.
bool IsMarkerFile(const struct stat &info, const QByteArray &text)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 && info.st_size == text.size();
}

// The open folder above path and the last name of path.
FileDescriptor OpenParent(const QString &path, QByteArray *name)
{
    const QFileInfo info(path);
    *name = QFile::encodeName(info.fileName());
    return OpenDirectory(AT_FDCWD, QFile::encodeName(info.absolutePath()), nullptr, true);
}

} // namespace

FolderInUse::Lock FolderInUse::lock(int parent, const QByteArray &name, struct stat *opened)
{
    m_folder.reset();
    FileDescriptor folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held;
    if (!folder.isValid() || ::fstat(folder.get(), &held) != 0)
        return Lock::Gone;
    if (opened)
        *opened = held;
    Lock result = Lock::Taken;
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Lock::HeldElsewhere;
        result = Lock::NoLocksHere;
    }
    // The name may have gone meanwhile, or name another folder now.
    struct stat named;
    if (::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, named))
        return Lock::Gone;
    m_folder = std::move(folder);
    return result;
}

QString FolderInUse::make(const QString &folder, const std::function<QByteArray()> &freshName)
{
    m_folder.reset();
    const FileDescriptor parent = OpenDirectory(AT_FDCWD, QFile::encodeName(folder), nullptr, true);
    if (!parent.isValid())
        return {};
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        const QByteArray name = freshName();
        if (::mkdirat(parent.get(), name.constData(), kWorkFolderMode) != 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
        if (AfterMake())
            AfterMake()(path);
        struct stat made {};
        switch (lock(parent.get(), name, &made)) {
        case Lock::Taken:
        case Lock::NoLocksHere:
            if (mark())
                return path;
            removeAt(parent.get(), name);
            return {};
        case Lock::HeldElsewhere: {
            // A removal of leftovers looks at it (and lets go of a folder
            // without its marker); until it does, it cannot be held, so it
            // goes while still empty and another name is taken.
            struct stat named;
            if (::fstatat(parent.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, made))
                ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR);
            break;
        }
        case Lock::Gone:
            break;
        }
    }
    return {};
}

void FolderInUse::setAfterMakeHandler(std::function<void(const QString &path)> handler)
{
    AfterMake() = std::move(handler);
}

bool FolderInUse::hold(const QString &path)
{
    QByteArray name;
    const FileDescriptor parent = OpenParent(path, &name);
    if (!parent.isValid())
        return false;
    const Lock result = lock(parent.get(), name, nullptr);
    return result == Lock::Taken || result == Lock::NoLocksHere;
}

bool FolderInUse::mark()
{
    struct stat held;
    if (!m_folder.isValid() || ::fstat(m_folder.get(), &held) != 0 || held.st_uid != ::geteuid()
        || ::fchmod(m_folder.get(), kWorkFolderMode) != 0)
        return false;
    if (::unlinkat(m_folder.get(), kMarkerName, 0) != 0 && errno != ENOENT)
        return false;
    const FileDescriptor marker(
        ::openat(m_folder.get(), kMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const QByteArray text = MarkerText(held);
    return marker.isValid() && WriteAll(marker.get(), text.constData(), size_t(text.size()));
}

bool FolderInUse::isMarked() const
{
    struct stat folder;
    if (!m_folder.isValid() || ::fstat(m_folder.get(), &folder) != 0)
        return false;
    const QByteArray expected = MarkerText(folder);
    // Looked at first: only a plain file of ours is ever opened, never a
    // device or a pipe put there under the marker's name.
    struct stat seen;
    if (::fstatat(m_folder.get(), kMarkerName, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !IsMarkerFile(seen, expected))
        return false;
    // Not blocking should a pipe have been swapped in since the look.
    const FileDescriptor marker(
        ::openat(m_folder.get(), kMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (!marker.isValid() || ::fstat(marker.get(), &info) != 0 || !SameFile(info, seen)
        || !IsMarkerFile(info, expected))
        return false;
    QByteArray text(expected.size() + 1, '\0');
    qsizetype got = 0;
    while (got < text.size()) {
        const ssize_t step = ::read(marker.get(), text.data() + got, size_t(text.size() - got));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        got += step;
    }
    return got == expected.size() && text.left(got) == expected;
}

bool FolderInUse::takeLeftover(int parent, const QByteArray &name)
{
    struct stat seen;
    if (::fstatat(parent, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !IsPrivateFolderOfOurs(seen))
        return false;
    struct stat held;
    if (lock(parent, name, nullptr) == Lock::Taken && ::fstat(m_folder.get(), &held) == 0
        && IsPrivateFolderOfOurs(held) && isMarked())
        return true;
    m_folder.reset();
    return false;
}

bool FolderInUse::removeAt(int parent, const QByteArray &name)
{
    if (!m_folder.isValid())
        return false;
    struct stat held;
    struct stat named;
    const bool removed = EmptyFolder(m_folder.get(), kMarkerName)
        && (::unlinkat(m_folder.get(), kMarkerName, 0) == 0 || errno == ENOENT) && ::fstat(m_folder.get(), &held) == 0
        && ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)
        && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    m_folder.reset();
    return removed;
}

bool FolderInUse::remove(const QString &path)
{
    QByteArray name;
    const FileDescriptor parent = OpenParent(path, &name);
    if (parent.isValid())
        return removeAt(parent.get(), name);
    m_folder.reset();
    return false;
}

namespace UpdateLeftovers {
namespace {

void RemoveAbandoned(const QString &folder, const QRegularExpression &names)
{
    const FileDescriptor dir = OpenDirectory(AT_FDCWD, QFile::encodeName(folder), nullptr, true);
    std::vector<QByteArray> entries;
    if (!dir.isValid() || !ListFolder(dir.get(), &entries))
        return;
    for (const QByteArray &entry : entries) {
        if (!names.match(QFile::decodeName(entry)).hasMatch())
            continue;
        // Held while it goes, so that nobody takes it for a folder in use.
        FolderInUse leftover;
        if (leftover.takeLeftover(dir.get(), entry))
            leftover.removeAt(dir.get(), entry);
    }
}

} // namespace

void Remove(const QString &tempFolder, const QString &target)
{
    static const QRegularExpression updateFolders(
        QLatin1Char('^')
        + QString::fromLatin1(kUpdateFolderTemplate).replace(QLatin1String("XXXXXX"), QLatin1String("[A-Za-z0-9]{6}"))
        + QLatin1Char('$'));
    static const QRegularExpression installCopies(QLatin1Char('^')
                                                  + QRegularExpression::escape(QLatin1String(kInstallCopyPrefix))
                                                  + QLatin1String("(new|old)-[0-9a-f]{12}$"));
    RemoveAbandoned(tempFolder, updateFolders);
    if (QFileInfo(target).isDir())
        RemoveAbandoned(QFileInfo(target).absolutePath(), installCopies);
}

QByteArray FreshUpdateFolderName()
{
    return QByteArray(kUpdateFolderTemplate)
        .replace("XXXXXX", RandomText(6, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
}

QByteArray FreshCopyName(const char *kind)
{
    return kInstallCopyPrefix + QByteArray(kind) + '-' + RandomText(12, "0123456789abcdef");
}

void RemoveAll()
{
    Remove(QDir::tempPath(), InstallTarget(UpdatePaths::InstalledBundle()));
}

} // namespace UpdateLeftovers
