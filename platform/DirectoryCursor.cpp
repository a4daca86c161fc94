#include "platform/DirectoryCursor.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

FileDescriptor OpenDirectory(int dirFd, const QByteArray &name, FileIdentity *identity, bool followLinks)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd;
    do
        fd = ::openat(dirFd, name.constData(), flags);
    while (fd < 0 && errno == EINTR);
    FileDescriptor dir(fd);
    struct stat st {};
    if (!dir.isValid() || ::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return FileDescriptor();
    if (identity)
        *identity = {st.st_dev, st.st_ino};
    return dir;
}

bool ListFolder(int dirFd, std::vector<QByteArray> *names)
{
    FileDescriptor own = OpenDirectory(dirFd, QByteArrayLiteral("."));
    if (!own.isValid())
        return false;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(own.get()), &::closedir);
    if (!listing)
        return false;
    own.release(); // the listing closes it
    names->clear();
    for (;;) {
        errno = 0; // the end of the listing leaves it as it is
        const dirent *entry = ::readdir(listing.get());
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->push_back(name);
    }
    if (errno != 0)
        return false;
    // The same order every time, whatever the file system's.
    std::sort(names->begin(), names->end());
    return true;
}

DirectoryCursor::DirectoryCursor(FileDescriptor base)
    : m_base(std::move(base))
{
    struct stat st {};
    if (m_base.isValid() && ::fstat(m_base.get(), &st) == 0 && S_ISDIR(st.st_mode))
        m_baseIdentity = {st.st_dev, st.st_ino};
    else
        m_base.reset();
}

void DirectoryCursor::reset()
{
    m_current.reset();
    m_levels.clear();
}

bool DirectoryCursor::up()
{
    if (m_levels.empty())
        return false;
    m_levels.pop_back();
    if (m_levels.empty()) {
        m_current.reset();
        return true;
    }
    FileIdentity found;
    FileDescriptor parent = OpenDirectory(m_current.get(), QByteArrayLiteral(".."), &found);
    // A directory moved since the cursor came down leads elsewhere.
    if (parent.isValid() && found == m_levels.back().identity) {
        m_current = std::move(parent);
        return true;
    }
    return reopen();
}

// Reaches the levels held again from the base, each checked to be the
// directory it was.
bool DirectoryCursor::reopen()
{
    std::vector<Level> levels;
    levels.swap(m_levels);
    m_current.reset();
    for (const Level &level : levels) {
        FileIdentity found;
        FileDescriptor next = OpenDirectory(fd(), level.name, &found);
        if (!next.isValid() || found != level.identity)
            return false;
        m_current = std::move(next);
        m_levels.push_back(level);
    }
    return true;
}

bool DirectoryCursor::down(const QByteArray &name, bool create)
{
    if (!isValid() || name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return false;
    if (create && ::mkdirat(fd(), name.constData(), 0777) != 0 && errno != EEXIST)
        return false;
    FileIdentity found;
    FileDescriptor next = OpenDirectory(fd(), name, &found);
    if (!next.isValid())
        return false;
    m_current = std::move(next);
    m_levels.push_back({name, found});
    return true;
}

bool DirectoryCursor::moveTo(const std::vector<QByteArray> &names, bool create)
{
    size_t same = 0;
    while (same < names.size() && same < m_levels.size() && names[same] == m_levels[same].name)
        ++same;
    while (m_levels.size() > same) {
        if (!up()) {
            reset();
            same = 0;
            break;
        }
    }
    for (size_t i = m_levels.size(); i < names.size(); ++i) {
        if (!down(names[i], create))
            return false;
    }
    return true;
}
