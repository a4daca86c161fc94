/*
 * Turns the system's list of mounted volumes into the ones a search can use. A volume is kept when
 * it is valid, ready, not one of the listed kernel or container types, and its root is a readable
 * folder. Each kept volume gives its display name and root path, in the system's order.
 */
#include "search/MountedVolumes.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <array>
#include <string_view>

bool IsPseudoFileSystem(const QByteArray &type)
{
    // A type is matched whole and case-sensitively, so a fuse mount counts only when its full
    // type, subtype included, is listed.
    static constexpr std::array<std::string_view, 30> pseudo = {
        "autofs",     "binfmt_misc", "bpf",        "cgroup",   "cgroup2",  "configfs",
        "debugfs",    "devpts",      "devtmpfs",   "efivarfs", "fusectl",  "hugetlbfs",
        "mqueue",     "nsfs",        "overlay",    "proc",     "pstore",   "ramfs",
        "rpc_pipefs", "securityfs",  "selinuxfs",  "squashfs", "sysfs",    "tmpfs",
        "tracefs",    "aufs",        "nfsd",       "fuse.gvfsd-fuse",      "fuse.portal",
        "fuse.lxcfs",
    };
    // The view takes the array's size, so the match is by exact length and needs no terminator.
    const std::string_view name(type.constData(), size_t(type.size()));
    return std::find(pseudo.begin(), pseudo.end(), name) != pseudo.end();
}

QList<MountedVolume> ListMountedVolumes()
{
    QList<MountedVolume> volumes;
    for (const QStorageInfo &storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady() || IsPseudoFileSystem(storage.fileSystemType()))
            continue;
        // Containers bind single files (/etc/hosts ...) as mounts; only
        // folders can be searched.
        const QFileInfo root(storage.rootPath());
        // A root that is a file or cannot be read would give find nothing to walk.
        if (!root.isDir() || !root.isReadable())
            continue;
        volumes.append({storage.displayName(), storage.rootPath()});
    }
    return volumes;
}
