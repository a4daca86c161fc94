#include "platform/OutputFolderRemoval.h"

#include "platform/DirectoryCursor.h"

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

// One folder on the way down: what it is, the name it has in the folder
// above, and its entries as they were listed when it was entered.
struct Level {
    FileIdentity identity;
    QByteArray name;
    std::vector<QByteArray> entries;
    size_t next = 0;
    bool emptied = true; // every entry so far was removed
};

// The names in a folder, sorted so the order of removal is always the same.
bool ListEntries(int folder, std::vector<QByteArray> *entries)
{
    FileDescriptor own = OpenDirectory(folder, QByteArrayLiteral("."));
    if (!own.isValid())
        return false;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(own.get()), &::closedir);
    if (!listing)
        return false;
    own.release(); // the listing closes it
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
    inner.name = name;
    FileIdentity opened;
    FileDescriptor dir = OpenDirectory(folder.get(), name, &opened);
    if (!dir.isValid() || opened != FileIdentity{seen.st_dev, seen.st_ino}
        || !ListEntries(dir.get(), &inner.entries)) {
        level.emptied = false;
        return;
    }
    inner.identity = opened;
    folder = std::move(dir);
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
    std::vector<Level> levels(1);
    FileDescriptor folder = OpenDirectory(AT_FDCWD, above, &levels[0].identity, true);
    if (!folder.isValid())
        return false;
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
        FileIdentity reached;
        FileDescriptor up = OpenDirectory(folder.get(), QByteArrayLiteral(".."), &reached);
        if (!up.isValid() || reached != levels.back().identity)
            return false;
        folder = std::move(up);
        if (!done.emptied || ::unlinkat(folder.get(), done.name.constData(), AT_REMOVEDIR) != 0)
            levels.back().emptied = false;
    }
}
