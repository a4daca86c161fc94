#include "platform/TreeRemoval.h"

#include "platform/DirectoryCursor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace TreeRemoval {
namespace {
std::function<void(const QByteArray &)> &beforeOpen()
{
    static std::function<void(const QByteArray &)> handler;
    return handler;
}

std::function<dev_t(const QByteArray &, dev_t)> &deviceOf()
{
    static std::function<dev_t(const QByteArray &, dev_t)> handler;
    return handler;
}
} // namespace

void setBeforeOpenHandler(std::function<void(const QByteArray &name)> handler)
{
    beforeOpen() = std::move(handler);
}

void setDeviceHandler(std::function<dev_t(const QByteArray &name, dev_t device)> handler)
{
    deviceOf() = std::move(handler);
}
} // namespace TreeRemoval

namespace {

// What a look at an entry found, without following a link.
struct Seen {
    mode_t mode = 0;
    uid_t owner = 0;
    FileIdentity identity;
    // The mount it was reached through, where the system tells: a folder
    // of the same file system mounted again elsewhere has another.
    std::optional<quint64> mount;
};

bool Look(int folder, const char *name, int flags, Seen *seen)
{
    struct statx info {};
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &info)
        != 0)
        return false;
    seen->mode = info.stx_mode;
    seen->owner = info.stx_uid;
    seen->identity = {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    seen->mount = (info.stx_mask & STATX_MNT_ID) ? std::optional<quint64>(info.stx_mnt_id) : std::nullopt;
    return true;
}

// The file system a removal keeps to: its device and mount.
struct Place {
    dev_t device = 0;
    std::optional<quint64> mount;

    bool holds(const Place &other) const
    {
        return device == other.device && (!mount || !other.mount || *mount == *other.mount);
    }
};

Place PlaceOf(const QByteArray &name, const Seen &seen)
{
    const auto &reported = TreeRemoval::deviceOf();
    return {reported ? reported(name, seen.identity.device) : seen.identity.device, seen.mount};
}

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
// descriptor). A folder on another file system than place (a mount point)
// is neither entered nor removed; place is the first folder's when the
// removal has none yet. Whatever is not removed marks the top level as not
// emptied.
void TakeEntry(FileDescriptor &folder, std::vector<Level> &levels, std::optional<Place> &place,
               const QByteArray &name)
{
    Level &level = levels.back();
    Seen seen;
    if (!Look(folder.get(), name.constData(), 0, &seen)) {
        if (errno != ENOENT)
            level.emptied = false;
        return;
    }
    if (seen.owner != ::geteuid()) {
        level.emptied = false; // another user's: neither removed nor entered
        return;
    }
    if (!S_ISDIR(seen.mode)) {
        if (::unlinkat(folder.get(), name.constData(), 0) != 0 && errno != ENOENT)
            level.emptied = false;
        return;
    }
    const Place here = PlaceOf(name, seen);
    if (!place) {
        place = here;
    } else if (!place->holds(here)) {
        level.emptied = false; // mounted here: what is in it is not ours to take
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
    if (!dir.isValid() || opened != seen.identity || !ListFolder(dir.get(), &inner.entries)) {
        level.emptied = false;
        return;
    }
    inner.identity = opened;
    folder = std::move(dir);
    levels.push_back(std::move(inner));
}

// Removes the entries of the open folder, in their order, with everything in
// them; depth first without recursion, one folder open at a time, never
// leaving place.
bool RemoveEntries(int top, std::vector<QByteArray> entries, std::optional<Place> place)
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
            TakeEntry(folder, levels, place, entry);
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
    // The file system is the one the entry is on.
    return IsEntryName(name) && RemoveEntries(folder, {name}, std::nullopt);
}

bool EmptyFolder(int folder, const QByteArray &except)
{
    std::vector<QByteArray> names;
    if (!ListFolder(folder, &names))
        return false;
    names.erase(std::remove(names.begin(), names.end(), except), names.end());
    Seen seen;
    if (!Look(folder, "", AT_EMPTY_PATH, &seen))
        return false;
    return RemoveEntries(folder, std::move(names), PlaceOf(QByteArrayLiteral("."), seen));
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
