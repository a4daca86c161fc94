#include "tests/support/RemoveTree.h"

#include "platform/DirectoryCursor.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Removes the files of the cursor's folder; the name of its first
// subfolder, or an empty one when it has none.
QByteArray RemoveFilesIn(int folder, bool &ok)
{
    DIR *dir = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!dir) {
        ok = false;
        return {};
    }
    // Read from the start each time: entries removed meanwhile are gone.
    ::rewinddir(dir);
    QByteArray subfolder;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            if (subfolder.isEmpty())
                subfolder = entry->d_name;
        } else if (::unlinkat(folder, entry->d_name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(dir);
    return subfolder;
}

} // namespace

bool RemoveTree(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    DirectoryCursor cursor(OpenDirectory(AT_FDCWD, native));
    if (!cursor.isValid())
        return false;
    std::vector<QByteArray> names;
    bool ok = true;
    for (;;) {
        const QByteArray subfolder = RemoveFilesIn(cursor.fd(), ok);
        if (!ok)
            return false;
        if (!subfolder.isEmpty()) {
            if (!cursor.down(subfolder, false))
                return false;
            names.push_back(subfolder);
            continue;
        }
        if (names.empty())
            break;
        // Empty now: up, and away with it.
        if (!cursor.up() || ::unlinkat(cursor.fd(), names.back().constData(), AT_REMOVEDIR) != 0)
            return false;
        names.pop_back();
    }
    return ::rmdir(native.constData()) == 0;
}
