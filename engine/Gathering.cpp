#include "engine/Gathering.h"

#include "engine/OutputFolders.h"
#include "engine/RunState.h"
#include "platform/DirectoryCursor.h"
#include "platform/FileDescriptor.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names a file may take in a folder, in order: its own, then its
// number (its position in its list, from 1) "_" and its name. Which one is
// free only the making of the file tells (another program may take a name
// between a test and the making): a name is taken by anything there, a
// dangling link as well, which would lead the file elsewhere.
std::array<QByteArray, 2> NamesFor(const QString &name, int number)
{
    // The numbered name still fits a file name: its stem is cut, never the extension.
    const QString prefix = QString::number(number) + QLatin1Char('_');
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        dot = name.size();
    const QString extension = name.mid(dot);
    const QString numbered = prefix
        + CutToUtf8Bytes(name.left(dot), kMaxFileNameBytes - prefix.size() - extension.toUtf8().size()) + extension;
    return {QFile::encodeName(name), QFile::encodeName(numbered)};
}

enum class Copy { Made, Taken, Failed };

Copy CopyFile(int fromDir, const QByteArray &name, int toDir, const QByteArray &target)
{
    const FileDescriptor from(::openat(fromDir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!from.isValid())
        return Copy::Failed;
    FileDescriptor to(::openat(toDir, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!to.isValid())
        return errno == EEXIST ? Copy::Taken : Copy::Failed;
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
        copied = WriteAll(to.get(), buffer, size_t(n));
        if (!copied)
            break;
    }
    // A file system may only report a failed write when the file is closed.
    if (::close(to.release()) != 0)
        copied = false;
    if (!copied)
        ::unlinkat(toDir, target.constData(), 0);
    return copied ? Copy::Made : Copy::Failed;
}

bool CopyInto(int fromDir, const QByteArray &name, int folderFd, int number)
{
    for (const QByteArray &target : NamesFor(QFile::decodeName(name), number)) {
        const Copy copy = CopyFile(fromDir, name, folderFd, target);
        if (copy != Copy::Taken)
            return copy == Copy::Made;
    }
    return false;
}

// Moved under the first of its names that is free; never over a file. The
// file gets its new name first and loses the old one after: a rename
// between two directories has the kernel walk up from the source's
// directory to the root (neither directory may lie inside the other), and
// from a folder thousands of levels deep that walk costs more than all the
// rest. Where the file system has no links the file is renamed, and where it
// cannot be renamed either, copied and then removed.
bool MoveInto(int fromDir, const QByteArray &name, int folderFd, int number)
{
    for (const QByteArray &target : NamesFor(QFile::decodeName(name), number)) {
        if (::linkat(fromDir, name.constData(), folderFd, target.constData(), 0) == 0)
            return ::unlinkat(fromDir, name.constData(), 0) == 0;
        if (errno == EEXIST)
            continue;
        if (::renameat2(fromDir, name.constData(), folderFd, target.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        const Copy copy = CopyFile(fromDir, name, folderFd, target);
        if (copy != Copy::Taken)
            return copy == Copy::Made && ::unlinkat(fromDir, name.constData(), 0) == 0;
    }
    return false;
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

// The folder of the output root that gathers one list's files.
class GatheringFolder {
public:
    GatheringFolder(const ListedFiles &files, int root, const QString &name)
    {
        if (files.isEmpty() || root < 0)
            return;
        const QByteArray native = QFile::encodeName(name);
        ::mkdirat(root, native.constData(), 0777);
        m_folder = OpenDirectory(root, native);
    }

    // Moves the file, the number-th of its list, from its folder; false
    // when it could not be placed.
    bool take(const OutputDirectory &from, const ListedFile &file, int number)
    {
        return MoveInto(from.fd(), file.name, m_folder.get(), number);
    }

private:
    FileDescriptor m_folder;
};

} // namespace

bool CopyToFolder(const QString &source, const QString &folder)
{
    const FileAtPath file = SplitPath(source);
    const OutputDirectory from = OutputDirectory::atPath(file.folder);
    const FileDescriptor to = OpenFolder(folder);
    return CopyInto(from.fd(), file.name, to.get(), ++g_nMoveCounter);
}

bool MoveToFolder(const QString &source, const QString &folder)
{
    const FileAtPath file = SplitPath(source);
    const OutputDirectory from = OutputDirectory::atPath(file.folder);
    const FileDescriptor to = OpenFolder(folder);
    return MoveInto(from.fd(), file.name, to.get(), ++g_nMoveCounter);
}

bool RemoveFile(const QString &path)
{
    return QFile::remove(path);
}

// Each list goes in its own order, and a folder's contact files go on the
// visit to it for its calendar when they are the next of their list: a save
// makes both on the same visit, and each folder is reached from the one
// before, a step or two apiece however deep the tree, once for both lists.
int GatherCalendarAndContactFiles(ListedFiles &calendarFiles, ListedFiles &contactFiles,
                                  const QString &outputRoot)
{
    const FileDescriptor root = OpenDirectory(AT_FDCWD, QFile::encodeName(outputRoot));
    GatheringFolder calendars(calendarFiles, root.get(), QStringLiteral("Calendar"));
    GatheringFolder contacts(contactFiles, root.get(), QStringLiteral("Contact"));
    int failures = 0;
    qsizetype contact = 0;
    const auto takeContact = [&](const OutputDirectory &from) {
        failures += int(!contacts.take(from, contactFiles[contact], int(contact) + 1));
        ++contact;
    };
    for (qsizetype calendar = 0; calendar < calendarFiles.size(); ++calendar) {
        const ListedFile &file = calendarFiles[calendar];
        const OutputDirectory from = file.folder.open();
        failures += int(!calendars.take(from, file, int(calendar) + 1));
        while (contact < contactFiles.size() && contactFiles[contact].folder == file.folder)
            takeContact(from);
    }
    while (contact < contactFiles.size())
        takeContact(contactFiles[contact].folder.open());
    // As after the lists one after the other.
    if (!contactFiles.isEmpty() || !calendarFiles.isEmpty())
        g_nMoveCounter = int(contactFiles.isEmpty() ? calendarFiles.size() : contactFiles.size());
    calendarFiles.clear();
    contactFiles.clear();
    return failures;
}
