#include "engine/PstFileIdentity.h"

#include "store/PathBytes.h"

#include <sys/stat.h>

namespace {

std::optional<PstFileIdentity> FromStat(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    PstFileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedSeconds = qint64(st.st_mtim.tv_sec);
    id.modifiedNanoseconds = qint64(st.st_mtim.tv_nsec);
    return id;
}

} // namespace

std::optional<PstFileIdentity> PstFileIdentity::OfDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return FromStat(st);
}

std::optional<PstFileIdentity> PstFileIdentity::OfPath(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(PathToBytes(path).constData(), &st) != 0)
        return std::nullopt;
    return FromStat(st);
}
