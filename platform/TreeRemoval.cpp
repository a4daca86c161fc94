#include "platform/TreeRemoval.h"

#include "platform/DirectoryCursor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace TreeRemoval {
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
} // namespace TreeRemoval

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
    if (const auto &hook = TreeRemoval::beforeOpen())
        hook(name);
    // A link swapped in since the look fails to open; another folder swapped
    // in is not the one looked at.
    Level inner;
    inner.name = name;
    FileIdentity opened;
    FileDescriptor dir = OpenDirectory(folder.get(), name, &opened);
    if (!dir.isValid() || opened != FileIdentity{seen.st_dev, seen.st_ino} || !ListFolder(dir.get(), &inner.entries)) {
        level.emptied = false;
        return;
    }
    inner.identity = opened;
    folder = std::move(dir);
    levels.push_back(std::move(inner));
}

// Removes the entries of the open folder, in their order, with everything in
// them; depth first without recursion, one folder open at a time.
bool RemoveEntries(int top, std::vector<QByteArray> entries)
{
    std::vector<Level> levels(1);
    FileDescriptor folder = OpenDirectory(top, QByteArrayLiteral("."), &levels[0].identity);
    if (!folder.isValid())
        return false;
    levels[0].entries = std::move(entries);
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

bool IsEntryName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

} // namespace

bool RemoveTreeAt(int folder, const QByteArray &name)
{
    return IsEntryName(name) && RemoveEntries(folder, {name});
}

bool EmptyFolder(int folder, const QByteArray &except)
{
    std::vector<QByteArray> names;
    if (!ListFolder(folder, &names))
        return false;
    names.erase(std::remove(names.begin(), names.end(), except), names.end());
    return RemoveEntries(folder, std::move(names));
}

bool RemoveTree(const QString &path)
{
    QByteArray bytes = QFile::encodeName(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    const QByteArray above = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : bytes.left(slash);
    if (!IsEntryName(name))
        return false;
    // The folder above is taken as its path says (the one the user chose to
    // save in, the temporary folder, the bundle's folder); from there on
    // nothing is looked up by path again.
    const FileDescriptor folder = OpenDirectory(AT_FDCWD, above, nullptr, true);
    return folder.isValid() && RemoveTreeAt(folder.get(), name);
}
