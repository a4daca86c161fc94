#include "search/SearchResults.h"

#include "store/PathBytes.h"

#include <QDateTime>

#include <fcntl.h>
#include <sys/stat.h>

QList<QByteArray> FoundPstPaths(const QByteArray &findOutput)
{
    QList<QByteArray> paths;
    for (QByteArray path : findOutput.split('\0')) {
        // The same file: a start folder ending in "/" doubles it.
        path.replace("//", "/");
        if (path.endsWith(".pst"))
            paths.append(path);
    }
    return paths;
}

QString SizeText(qint64 bytes)
{
    constexpr qint64 kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes >= gb)
        return QString::number(bytes / gb) + QLatin1String(" GB");
    if (bytes >= mb)
        return QString::number(bytes / mb) + QLatin1String(" MB");
    if (bytes >= kb)
        return QString::number(bytes / kb) + QLatin1String(" KB");
    return QString::number(bytes) + QLatin1String(" Byte");
}

namespace {

QString TimeText(const struct statx_timestamp &time)
{
    const qint64 ms = qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(Qt::TextDate);
}

} // namespace

QStringList ResultRowTexts(const QByteArray &path)
{
    const QString shown = PathForDisplay(PathFromBytes(path));
    // Read through the bytes find printed: no decoded text stands between
    // the row and its file.
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info)
        != 0)
        return {shown, SizeText(0), {}, {}, {}};
    // Not every file system keeps a birth time; the status change time is
    // what stands in for it there.
    const struct statx_timestamp &created = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    return {shown, SizeText(qint64(info.stx_size)), TimeText(created), TimeText(info.stx_atime),
            TimeText(info.stx_mtime)};
}
