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

// Renamed where it lies, or copied and then removed; never over a file.
bool MoveInto(int fromDir, const QByteArray &name, int folderFd)
{
    const QByteArray target = TargetIn(QFile::decodeName(name), folderFd);
    if (target.isEmpty())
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

// The listed files, reached one level at a time from the output root: a
// file deep in the tree has a path longer than the system takes.
class ListedFiles {
public:
    ListedFiles(const QString &outputRoot, int root)
        : m_prefix(outputRoot + QLatin1Char('/'))
        , m_root(FileDescriptor(root >= 0 ? ::fcntl(root, F_DUPFD_CLOEXEC, 0) : -1))
    {
    }

    // The folder of a listed file, open until the next call; the file's
    // name goes to name.
    OutputDirectory folderOf(const QString &path, QByteArray &name)
    {
        if (!path.startsWith(m_prefix) || !m_root.isValid()) {
            const FileAtPath file = SplitPath(path);
            name = file.name;
            return OutputDirectory::atPath(file.folder);
        }
        std::vector<QByteArray> folders;
        for (const QString &part : path.mid(m_prefix.size()).split(QLatin1Char('/')))
            folders.push_back(QFile::encodeName(part));
        name = folders.back();
        folders.pop_back();
        if (!m_root.moveTo(folders, false))
            return {};
        return OutputDirectory(m_root.fd(), m_root.identity(), QByteArray(), {});
    }

private:
    QString m_prefix;
    DirectoryCursor m_root;
};

int GatherList(QStringList &files, const QString &outputRoot, const QString &folderName, bool calendars)
{
    if (files.isEmpty())
        return 0;
    int failures = 0;
    const FileDescriptor root = OpenDirectory(AT_FDCWD, QFile::encodeName(outputRoot));
    const QByteArray gathering = QFile::encodeName(folderName);
    if (root.isValid())
        ::mkdirat(root.get(), gathering.constData(), 0777);
    const FileDescriptor folder = root.isValid() ? OpenDirectory(root.get(), gathering) : FileDescriptor();
    ListedFiles listed(outputRoot, root.get());
    g_nMoveCounter = 0;
    for (const QString &path : std::as_const(files)) {
        QByteArray name;
        const OutputDirectory from = listed.folderOf(path, name);
        if (calendars && !CloseCalendarFile(from, name))
            ++failures;
        if (!MoveInto(from.fd(), name, folder.get()))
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

int GatherCalendarAndContactFiles(QStringList &calendarFiles, QStringList &contactFiles,
                                  const QString &outputRoot)
{
    return GatherList(calendarFiles, outputRoot, QStringLiteral("Calendar"), true)
        + GatherList(contactFiles, outputRoot, QStringLiteral("Contact"), false);
}
