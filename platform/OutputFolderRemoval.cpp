#include "ui/OutputFolderRemoval.h"

#include "platform/FileDescriptor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace OutputFolderRemoval {
namespace {
std::function<void(const QByteArray &)> &beforeOpen()
{
    static std::function<void(const QByteArray &)> handler;
    return handler;
}
} // namespace

void setBeforeOpenHandler(std::function<void(const QByteArray &name)> handler)
{
    beforeOpen() = std::move(handler);
}
} // namespace OutputFolderRemoval

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder on the way down: what it is, the name it has in the folder
// above, and its entries as they were listed when it was entered.
struct Level {
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray name;
    std::vector<QByteArray> entries;
    size_t next = 0;
    bool emptied = true; // every entry so far was removed
};

bool IsFolder(int fd, const Level &level)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == level.device
           && info.st_ino == level.inode;
}

// The names in a folder, sorted so the order of removal is always the same.
bool ListEntries(int folder, std::vector<QByteArray> *entries)
{
    const int own = ::openat(folder, ".", kOpenFolder);
    if (own < 0)
        return false;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(own), &::closedir);
    if (!listing) {
        ::close(own);
        return false;
    }
    for (;;) {
        errno = 0; // the end of the listing leaves it as it is
        const dirent *entry = ::readdir(listing.get());
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            entries->push_back(name);
    }
    if (errno != 0)
        return false;
    std::sort(entries->begin(), entries->end());
    return true;
}

// Removes the entry name of the folder at the top of levels: a file or link
// at once, a folder by entering it (it becomes the new top and folder its
// descriptor). Whatever is not removed marks the top level as not emptied.
void TakeEntry(FileDescriptor &folder, std::vector<Level> &levels, const QByteArray &name)
{
    Level &level = levels.back();
    struct stat seen {};
    if (::fstatat(folder.get(), name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            level.emptied = false;
        return;
    }
    if (seen.st_uid != ::geteuid()) {
        level.emptied = false; // another user's: neither removed nor entered
        return;
    }
    if (!S_ISDIR(seen.st_mode)) {
        if (::unlinkat(folder.get(), name.constData(), 0) != 0 && errno != ENOENT)
            level.emptied = false;
        return;
    }
    if (const auto &hook = OutputFolderRemoval::beforeOpen())
        hook(name);
    // A link swapped in since the look fails to open; another folder swapped
    // in is not the one looked at.
    Level inner;
    inner.device = seen.st_dev;
    inner.inode = seen.st_ino;
    inner.name = name;
    FileDescriptor opened(::openat(folder.get(), name.constData(), kOpenFolder));
    if (!opened.isValid() || !IsFolder(opened.get(), inner) || !ListEntries(opened.get(), &inner.entries)) {
        level.emptied = false;
        return;
    }
    folder = std::move(opened);
    levels.push_back(std::move(inner));
}

} // namespace

bool RemoveOutputFolder(const QString &path)
{
    QByteArray bytes = QFile::encodeName(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    const QByteArray above = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : bytes.left(slash);
    if (name.isEmpty() || name == "." || name == "..")
        return false;

    // The folder the user chose to save in is taken as its path says; from
    // there on nothing is looked up by path again.
    FileDescriptor folder(::open(above.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!folder.isValid() || ::fstat(folder.get(), &info) != 0)
        return false;
    std::vector<Level> levels(1);
    levels[0].device = info.st_dev;
    levels[0].inode = info.st_ino;
    levels[0].entries = {name};

    // Depth first without recursion, one folder open at a time, so a chain
    // of any depth is removed.
    for (;;) {
        Level &level = levels.back();
        if (level.next < level.entries.size()) {
            const QByteArray entry = level.entries[level.next++];
            TakeEntry(folder, levels, entry);
            continue;
        }
        if (levels.size() == 1)
            return level.emptied;
        const Level done = std::move(levels.back());
        levels.pop_back();
        // A folder moved elsewhere meanwhile would lead up to another place.
        FileDescriptor up(::openat(folder.get(), "..", kOpenFolder));
        if (!up.isValid() || !IsFolder(up.get(), levels.back()))
            return false;
        folder = std::move(up);
        if (!done.emptied || ::unlinkat(folder.get(), done.name.constData(), AT_REMOVEDIR) != 0)
            levels.back().emptied = false;
    }
}
