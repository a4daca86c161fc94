#include "store/PstFile.h"

#include "store/PathBytes.h"
#include "store/StoreGlobals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

namespace {

std::atomic<decltype(FileReadCalls::pread)> g_pread{::pread};
std::atomic<decltype(FileReadCalls::preadv)> g_preadv{::preadv};

// A read that fails is tried this many times in all, with a short pause
// before each new try: a disk that is failing often reads a sector on a
// later try, and a rescue may start from such a disk.
constexpr int kReadAttempts = 4;
constexpr std::chrono::milliseconds kRetryPause{10};

// One call of read, tried again after an interruption and, a few times,
// after an error, unless a stop is asked for: a stop does not wait for a
// failing disk. -1 when the error persists.
template <class Read>
ssize_t ReadRetrying(Read read)
{
    for (int attempt = 1;; ++attempt) {
        const ssize_t n = read();
        if (n >= 0)
            return n;
        if (errno == EINTR) {
            --attempt;
            continue;
        }
        if (attempt >= kReadAttempts || StopRequested())
            return -1;
        std::this_thread::sleep_for(kRetryPause * attempt);
        if (StopRequested())
            return -1;
    }
}

} // namespace

void SetFileReadCalls(const FileReadCalls &calls)
{
    g_pread.store(calls.pread ? calls.pread : ::pread);
    g_preadv.store(calls.preadv ? calls.preadv : ::preadv);
}

qint64 ReadAt(int fd, quint64 offset, void *buffer, qint64 count, bool *failed)
{
    if (fd < 0 || count <= 0 || offset > quint64(std::numeric_limits<off_t>::max()))
        return 0;
    const auto pread = g_pread.load(std::memory_order_relaxed);
    qint64 done = 0;
    auto *p = static_cast<char *>(buffer);
    while (done < count) {
        const ssize_t n = ReadRetrying([&] {
            return pread(fd, p + done, size_t(count - done), off_t(offset + quint64(done)));
        });
        if (n < 0 && failed)
            *failed = true;
        if (n <= 0)
            break;
        done += n;
    }
    CountPstBytesRead(quint64(done));
    return done;
}

qint64 ReadPiecesAt(int fd, quint64 offset, iovec *pieces, int count, bool *failed)
{
    if (fd < 0 || offset > quint64(std::numeric_limits<off_t>::max()))
        return 0;
    const auto preadv = g_preadv.load(std::memory_order_relaxed);
    qint64 done = 0;
    while (count > 0) {
        const ssize_t n = ReadRetrying([&] { return preadv(fd, pieces, count, off_t(offset + quint64(done))); });
        if (n < 0 && failed)
            *failed = true;
        if (n <= 0)
            break;
        done += n;
        // Drop the pieces filled whole; the next read goes on in the first one left.
        size_t left = size_t(n);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    CountPstBytesRead(quint64(done));
    return done;
}

qint64 PstFile::readAt(quint64 offset, void *buffer, qint64 count, bool *failed) const
{
    return ReadAt(m_fd, offset, buffer, count, failed);
}
