#include "ui/AgreementMarker.h"

#include "platform/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only a file that is nothing but the marker: a second hard link would make
// it another file of someone's, reached through the marker's name.
bool IsMarkerFile(int fd, bool ownedByUser)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return false;
    return !ownedByUser || info.st_uid == ::geteuid();
}

} // namespace

bool AgreementMarkerSaysAgree(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so a planted pipe cannot hold the start-up.
    const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid() || !IsMarkerFile(fd.get(), false))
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
    const FileDescriptor fd(raw);
    if (!fd.isValid() || !IsMarkerFile(fd.get(), true))
        return false;
    // The mode asked for at creation is narrowed by the umask.
    if (created)
        ::fchmod(fd.get(), 0644);
    else if (::ftruncate(fd.get(), 0) != 0)
        return false;
    static const char marker[] = "Agree\r\n";
    return WriteAll(fd.get(), marker, sizeof marker - 1);
}
