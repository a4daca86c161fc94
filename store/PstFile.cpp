#include "store/PstFile.h"

#include "store/PathBytes.h"

#include <atomic>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFileReadOnly(const QString &path, quint64 *size)
{
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; such a file
    // is refused right after.
    const int fd = ::open(PathToBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    *size = end > 0 ? quint64(end) : 0;
    return fd;
}

bool PstFile::open(const QString &path)
{
    close();
    m_fd = OpenRegularFileReadOnly(path, &m_size);
    return m_fd >= 0;
}

void PstFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

namespace {
std::atomic<quint64> g_bytesRead{0};
}

quint64 PstBytesRead()
{
    return g_bytesRead.load(std::memory_order_relaxed);
}

void CountPstBytesRead(quint64 bytes)
{
    g_bytesRead.fetch_add(bytes, std::memory_order_relaxed);
}

qint64 ReadAt(int fd, quint64 offset, void *buffer, qint64 count)
{
    if (fd < 0 || count <= 0 || offset > quint64(std::numeric_limits<off_t>::max()))
        return 0;
    qint64 done = 0;
    auto *p = static_cast<char *>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, size_t(count - done), off_t(offset + quint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    CountPstBytesRead(quint64(done));
    return done;
}

qint64 PstFile::readAt(quint64 offset, void *buffer, qint64 count) const
{
    return ReadAt(m_fd, offset, buffer, count);
}
