#include "platform/FinderInfo.h"

#include <QtEndian>

#include <sys/xattr.h>

#include <array>

void SetFinderTypeAndCreator(int fd, quint32 fileType, quint32 creator)
{
    std::array<char, 32> info{};
    qToBigEndian(fileType, info.data());
    qToBigEndian(creator, info.data() + 4);
    // Failure (no user attributes on this file system) is harmless.
    (void)fsetxattr(fd, "user.com.apple.FinderInfo", info.data(), info.size(), 0);
}
