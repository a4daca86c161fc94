#include "engine/Gathering.h"

#include "engine/OutputFolders.h"
#include "engine/RunState.h"
#include "platform/DirectoryCursor.h"
#include "writers/CalendarWriter.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name of a file in folder (open on folderFd), or empty when both its
// own name and its numbered one are taken.
QByteArray TargetIn(const QString &name, int folderFd)
{
    ++g_nMoveCounter;
    // The numbered name still fits a file name: its stem is cut, never the extension.
    const QString prefix = QString::number(g_nMoveCounter) + QLatin1Char('_');
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        dot = name.size();
    const QString extension = name.mid(dot);
    const QString numbered = prefix
        + CutToUtf8Bytes(name.left(dot), kMaxFileNameBytes - prefix.size() - extension.toUtf8().size()) + extension;
    // A dangling link counts as taken: it would lead the file elsewhere.
    for (const QString &candidate : {name, numbered}) {
        const QByteArray native = QFile::encodeName(candidate);
        struct stat st {};
        if (::fstatat(folderFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return native;
    }
    return {};
}

bool CopyFile(int fromDir, const QByteArray &name, int toDir, const QByteArray &target)
{
    const FileDescriptor from(::openat(fromDir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!from.isValid())
        return false;
    FileDescriptor to(::openat(toDir, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!to.isValid())
        return false;
    char buffer[64 * 1024];
    bool copied = true;
    for (;;) {
        const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        for (ssize_t done = 0; copied && done < n;) {
            const ssize_t w = ::write(to.get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            copied = w > 0;
            done += qMax<ssize_t>(w, 0);
        }
        if (!copied)
            break;
    }
    // A file system may only report a failed write when the file is closed.
    if (::close(to.release()) != 0)
        copied = false;
    if (!copied)
        ::unlinkat(toDir, target.constData(), 0);
    return copied;
}

bool CopyInto(int fromDir, const QByteArray &name, int folderFd)
{
    const QByteArray target = TargetIn(QFile::decodeName(name), folderFd);
    return !target.isEmpty() && CopyFile(fromDir, name, folderFd, target);
}

// Moved under a new name that was free; never over a file. The file gets
// its new name first and loses the old one after: a rename between two
// directories has the kernel walk up from the source's directory to the
// root (neither directory may lie inside the other), and from a folder
// thousands of levels deep that walk costs more than all the rest. Where
// the file system has no links the file is renamed, and where it cannot be
// renamed either, copied and then removed.
bool MoveInto(int fromDir, const QByteArray &name, int folderFd)
{
    const QByteArray target = TargetIn(QFile::decodeName(name), folderFd);
    if (target.isEmpty())
        return false;
    if (::linkat(fromDir, name.constData(), folderFd, target.constData(), 0) == 0)
        return ::unlinkat(fromDir, name.constData(), 0) == 0;
    if (errno == EEXIST)
        return false;
    if (::renameat2(fromDir, name.constData(), folderFd, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    return errno != EEXIST && CopyFile(fromDir, name, folderFd, target)
        && ::unlinkat(fromDir, name.constData(), 0) == 0;
}

// A path split into its folder and its file name.
struct FileAtPath {
    QString folder;
    QByteArray name;
};

FileAtPath SplitPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), QFile::encodeName(path.mid(slash + 1))};
}

FileDescriptor OpenFolder(const QString &path)
{
    return OpenDirectory(AT_FDCWD, QFile::encodeName(path), nullptr, true);
}

int GatherList(ListedFiles &files, const QString &outputRoot, const QString &folderName, bool calendars)
{
    if (files.isEmpty())
        return 0;
    int failures = 0;
    const FileDescriptor root = OpenDirectory(AT_FDCWD, QFile::encodeName(outputRoot));
    const QByteArray gathering = QFile::encodeName(folderName);
    if (root.isValid())
        ::mkdirat(root.get(), gathering.constData(), 0777);
    const FileDescriptor folder = root.isValid() ? OpenDirectory(root.get(), gathering) : FileDescriptor();
    g_nMoveCounter = 0;
    // Each folder is reached from the one before, as the save went: a
    // step or two apiece, however deep the tree.
    for (const ListedFile &file : std::as_const(files)) {
        const OutputDirectory from = file.folder.open();
        if (calendars && !CloseCalendarFile(from, file.name))
            ++failures;
        if (!MoveInto(from.fd(), file.name, folder.get()))
            ++failures;
    }
    files.clear();
    return failures;
}

} // namespace

bool CopyToFolder(const QString &source, const QString &folder)
{
    const FileAtPath file = SplitPath(source);
    const OutputDirectory from = OutputDirectory::atPath(file.folder);
    const FileDescriptor to = OpenFolder(folder);
    return CopyInto(from.fd(), file.name, to.get());
}

bool MoveToFolder(const QString &source, const QString &folder)
{
    const FileAtPath file = SplitPath(source);
    const OutputDirectory from = OutputDirectory::atPath(file.folder);
    const FileDescriptor to = OpenFolder(folder);
    return MoveInto(from.fd(), file.name, to.get());
}

bool RemoveFile(const QString &path)
{
    return QFile::remove(path);
}

int GatherCalendarAndContactFiles(ListedFiles &calendarFiles, ListedFiles &contactFiles,
                                  const QString &outputRoot)
{
    return GatherList(calendarFiles, outputRoot, QStringLiteral("Calendar"), true)
        + GatherList(contactFiles, outputRoot, QStringLiteral("Contact"), false);
}
