#include "ui/AgreementMarker.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool IsRegularFile(int fd, bool ownedByUser)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return !ownedByUser || info.st_uid == ::geteuid();
}

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

bool AgreementMarkerSaysAgree(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so a planted pipe cannot hold the start-up.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || !IsRegularFile(fd.get(), false))
        return false;
    // Only the first line matters; "Agree" CR LF is seven bytes.
    char buffer[64];
    ssize_t size;
    do {
        size = ::read(fd.get(), buffer, sizeof buffer);
    } while (size < 0 && errno == EINTR);
    if (size <= 0)
        return false;
    QByteArray line(buffer, size);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line == "Agree";
}

bool WriteAgreementMarker(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int raw = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool created = false;
    if (raw < 0 && errno == ENOENT) {
        raw = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        created = raw >= 0;
    }
    const Descriptor fd(raw);
    if (!fd.valid() || !IsRegularFile(fd.get(), true))
        return false;
    // The mode asked for at creation is narrowed by the umask.
    if (created)
        ::fchmod(fd.get(), 0644);
    else if (::ftruncate(fd.get(), 0) != 0)
        return false;
    static const char marker[] = "Agree\r\n";
    return WriteAll(fd.get(), marker, sizeof marker - 1);
}
