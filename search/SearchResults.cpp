#include "search/SearchResults.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

QStringList FoundPstPaths(const QByteArray &findOutput)
{
    QStringList paths;
    for (QByteArray line : findOutput.split('\n')) {
        if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
            line.truncate(nul);
        QString path = QFile::decodeName(line);
        path.replace(QLatin1String("//"), QLatin1String("/"));
        path = path.trimmed();
        if (path.endsWith(QLatin1String(".pst")))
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

QString TimeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(Qt::TextDate) : QString();
}

} // namespace

QStringList ResultRowTexts(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {path, SizeText(0), {}, {}, {}};
    // Not every file system keeps a birth time; the status change time is
    // what stands in for it there.
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.metadataChangeTime();
    return {path, SizeText(info.size()), TimeText(created), TimeText(info.lastRead()),
            TimeText(info.lastModified())};
}
