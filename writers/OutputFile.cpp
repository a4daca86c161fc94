#include "writers/OutputFile.h"

#include "platform/FinderInfo.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes gathered before they go to the file: large enough for few calls,
// small enough that a big item never sits in memory twice.
constexpr qsizetype kBufferSize = 256 * 1024;

} // namespace

OutputAppender::~OutputAppender()
{
    if (m_fd >= 0)
        cutBack();
}

bool OutputAppender::open(const QString &path, quint32 fileType, quint32 creator, const QByteArray &header)
{
    if (m_fd >= 0)
        cutBack();
    m_created = false;
    m_failed = false;
    m_buffer.clear();
    if (path.isEmpty() || QDir::isRelativePath(path))
        return false;

    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    m_created = m_fd >= 0;
    if (m_fd < 0 && errno == EEXIST)
        m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        return false;

    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        close();
        return false;
    }
    m_regular = S_ISREG(st.st_mode);
    m_start = m_regular ? qint64(st.st_size) : 0;
    if (m_created)
        SetFinderTypeAndCreator(path, fileType, creator);
    // An empty file, new or left empty by a failed first item, starts with
    // its header.
    if (m_regular && m_start == 0)
        m_buffer = header;
    return true;
}

bool OutputAppender::write(QByteArrayView bytes)
{
    if (m_fd < 0 || m_failed)
        return false;
    if (m_buffer.size() + bytes.size() > kBufferSize && !flush())
        return false;
    if (bytes.size() >= kBufferSize)
        m_failed = !writeAll(bytes);
    else
        m_buffer.append(bytes);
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
        p += n;
        left -= n;
    }
    return true;
}

bool OutputAppender::flush()
{
    if (!m_failed && !m_buffer.isEmpty())
        m_failed = !writeAll(m_buffer);
    m_buffer.clear();
    return !m_failed;
}

bool OutputAppender::commit(QByteArrayView room)
{
    if (m_fd < 0)
        return false;
    bool ok = flush();
    if (ok && !room.isEmpty() && m_regular) {
        struct stat st {};
        ok = ::fstat(m_fd, &st) == 0 && writeAll(room) && ::ftruncate(m_fd, st.st_size) == 0;
    }
    if (!ok) {
        cutBack();
        return false;
    }
    // A file system may only report a failed write when the file is closed.
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
}

bool OutputAppender::cutBack()
{
    m_buffer.clear();
    const bool cut = !m_regular || ::ftruncate(m_fd, m_start) == 0;
    close();
    return cut;
}

void OutputAppender::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool AppendToOutputFile(const QString &path, quint32 fileType, quint32 creator, const QByteArray &bytes,
                        const QByteArray &header, bool *created, QByteArrayView room)
{
    OutputAppender out;
    const bool opened = out.open(path, fileType, creator, header);
    if (created)
        *created = out.created();
    return opened && out.write(bytes) && out.commit(room);
}
