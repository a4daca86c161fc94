#include "writers/OutputFile.h"

#include "platform/FinderInfo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

// Bytes gathered before they go to the file: large enough for few calls,
// small enough that a big item never sits in memory twice.
constexpr qsizetype kBufferSize = 256 * 1024;

} // namespace

OutputAppender::~OutputAppender()
{
    close();
}

OutputAppender::OutputAppender(OutputAppender &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_dir(other.m_dir)
    , m_name(std::move(other.m_name))
    , m_start(other.m_start)
    , m_length(other.m_length)
    , m_regular(other.m_regular)
    , m_created(other.m_created)
    , m_failed(other.m_failed)
    , m_inItem(std::exchange(other.m_inItem, false))
    , m_closeErrors(std::exchange(other.m_closeErrors, 0))
    , m_lostItems(std::exchange(other.m_lostItems, 0))
    , m_buffer(std::move(other.m_buffer))
    , m_committedSize(std::exchange(other.m_committedSize, 0))
    , m_committedEnds(std::move(other.m_committedEnds))
{
}

OutputAppender &OutputAppender::operator=(OutputAppender &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_dir = other.m_dir;
        m_name = std::move(other.m_name);
        m_start = other.m_start;
        m_length = other.m_length;
        m_regular = other.m_regular;
        m_created = other.m_created;
        m_failed = other.m_failed;
        m_inItem = std::exchange(other.m_inItem, false);
        m_closeErrors = std::exchange(other.m_closeErrors, 0);
        m_lostItems = std::exchange(other.m_lostItems, 0);
        m_buffer = std::move(other.m_buffer);
        m_committedSize = std::exchange(other.m_committedSize, 0);
        m_committedEnds = std::move(other.m_committedEnds);
    }
    return *this;
}

bool OutputAppender::open(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
                          const QByteArray &header)
{
    if (m_inItem)
        cutBack();
    m_created = false;
    m_failed = false;
    if (m_fd >= 0 && (dir.identity() != m_dir || fileName != m_name) && !close())
        ++m_closeErrors;
    if (m_fd < 0) {
        if (!dir.isOpen() || fileName.isEmpty() || fileName.contains('/'))
            return false;
        const char *name = fileName.constData();
        m_fd = ::openat(dir.fd(), name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        m_created = m_fd >= 0;
        if (m_fd < 0 && errno == EEXIST)
            m_fd = ::openat(dir.fd(), name, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            closeFile();
            return false;
        }
        m_dir = dir.identity();
        m_name = fileName;
        m_regular = S_ISREG(st.st_mode);
        m_length = m_regular ? qint64(st.st_size) : 0;
        if (m_created)
            SetFinderTypeAndCreator(m_fd, fileType, creator);
    }

    m_start = m_length + m_committedSize;
    m_inItem = true;
    // An empty file, new or left empty by a failed first item, starts with
    // its header.
    if (m_regular && m_start == 0)
        m_buffer = header;
    return true;
}

bool OutputAppender::write(QByteArrayView bytes)
{
    if (!m_inItem || m_failed)
        return false;
    if (m_buffer.size() + bytes.size() > kBufferSize && !flush())
        return false;
    if (bytes.size() >= kBufferSize)
        m_failed = !writeAll(bytes);
    else
        m_buffer.append(bytes);
    return !m_failed;
}

bool OutputAppender::writeNow(QByteArrayView bytes)
{
    if (!m_inItem || m_failed || !flush())
        return false;
    m_failed = !writeAll(bytes);
    return !m_failed;
}

bool OutputAppender::writeAll(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_length += n;
        p += n;
        left -= n;
    }
    return true;
}

// Writes what the buffer holds. When that fails, the file is cut back to
// the end of the last whole waiting item that reached it; the waiting items
// after it are lost, and the item in hand has failed.
bool OutputAppender::flush()
{
    if (!m_buffer.isEmpty() && m_fd >= 0) {
        const qint64 base = m_length;
        if (!writeAll(m_buffer)) {
            m_failed = true;
            const qint64 reached = m_length - base;
            qsizetype kept = 0;
            for (const qsizetype end : m_committedEnds) {
                if (end <= reached)
                    kept = end;
                else
                    ++m_lostItems;
            }
            m_length = base + kept;
            m_start = qMin(m_start, m_length);
            if (m_regular && ::ftruncate(m_fd, m_length) != 0)
                closeFile();
        }
    }
    m_buffer.clear();
    m_committedSize = 0;
    m_committedEnds.clear();
    return !m_failed;
}

bool OutputAppender::commit(QByteArrayView room)
{
    if (!m_inItem)
        return false;
    bool ok = flush();
    if (ok && !room.isEmpty() && m_regular) {
        const qint64 length = m_length;
        ok = writeAll(room) && ::ftruncate(m_fd, length) == 0;
        m_length = length;
    }
    if (!ok) {
        cutBack();
        return false;
    }
    m_inItem = false;
    return true;
}

bool OutputAppender::commitLater()
{
    if (!m_inItem)
        return false;
    if (m_failed) {
        cutBack();
        return false;
    }
    m_inItem = false;
    m_committedEnds.push_back(m_buffer.size());
    m_committedSize = m_buffer.size();
    if (m_buffer.size() < kBufferSize || flush())
        return true;
    // The write failed before this item's end: it is reported here, not as
    // lost.
    --m_lostItems;
    return false;
}

void OutputAppender::cutBack()
{
    m_buffer.truncate(m_committedSize);
    m_inItem = false;
    if (m_length <= m_start || m_fd < 0)
        return;
    m_length = m_start;
    // A file that cannot be cut back is given up, so that nothing is
    // appended after the half item.
    if (m_regular && ::ftruncate(m_fd, m_start) != 0)
        closeFile();
}

void OutputAppender::discard()
{
    if (m_inItem)
        cutBack();
}

bool OutputAppender::close()
{
    if (m_inItem)
        cutBack();
    if (m_fd >= 0)
        flush();
    return closeFile();
}

bool OutputAppender::closeFile()
{
    m_inItem = false;
    m_name.clear();
    m_buffer.clear();
    m_committedSize = 0;
    m_committedEnds.clear();
    if (m_fd < 0)
        return true;
    // A file system may only report a failed write when the file is closed.
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0;
}

bool AppendToOutputFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, quint32 creator, const QByteArray &bytes, const QByteArray &header,
                        bool *created, QByteArrayView room)
{
    const bool opened = out.open(dir, fileName, fileType, creator, header);
    if (created)
        *created = out.created();
    if (!opened)
        return false;
    out.write(bytes);
    // A failed write fails the commit, which cuts the item off.
    return out.commit(room);
}

bool AppendToOutputFile(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
                        const QByteArray &bytes, const QByteArray &header, bool *created, QByteArrayView room)
{
    OutputAppender out;
    return AppendToOutputFile(out, dir, fileName, fileType, creator, bytes, header, created, room) && out.close();
}
