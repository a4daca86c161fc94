#include "engine/Gathering.h"

#include "engine/OutputFolders.h"
#include "engine/RunState.h"
#include "writers/CalendarWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The place of source in folder, or empty when both names are taken.
QString TargetIn(const QString &source, const QString &folder)
{
    ++g_nMoveCounter;
    const QString name = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    // The numbered name still fits a file name: its stem is cut, never the extension.
    const QString prefix = QString::number(g_nMoveCounter) + QLatin1Char('_');
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        dot = name.size();
    const QString extension = name.mid(dot);
    const QString numbered = prefix
        + CutToUtf8Bytes(name.left(dot), kMaxFileNameBytes - prefix.size() - extension.toUtf8().size()) + extension;
    // A dangling link counts as taken: it would lead the file elsewhere.
    for (const QString &candidate : {name, numbered}) {
        const QString target = folder + QLatin1Char('/') + candidate;
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            return target;
    }
    return {};
}

int GatherList(QStringList &files, const QString &outputRoot, const QString &folderName, bool calendars)
{
    if (files.isEmpty())
        return 0;
    int failures = 0;
    const QString folder = outputRoot + QLatin1Char('/') + folderName;
    const bool folderMade = QDir().mkpath(folder);
    g_nMoveCounter = 0;
    for (const QString &path : std::as_const(files)) {
        if (calendars && !CloseCalendarFile(path))
            ++failures;
        if (!folderMade || !MoveToFolder(path, folder))
            ++failures;
    }
    files.clear();
    return failures;
}

} // namespace

bool CopyToFolder(const QString &source, const QString &folder)
{
    const QString target = TargetIn(source, folder);
    return !target.isEmpty() && QFile::copy(source, target);
}

bool MoveToFolder(const QString &source, const QString &folder)
{
    const QString target = TargetIn(source, folder);
    if (target.isEmpty())
        return false;
    // QFile::rename never replaces an existing file.
    if (QFile::rename(source, target))
        return true;
    return QFile::copy(source, target) && RemoveFile(source);
}

bool RemoveFile(const QString &path)
{
    return QFile::remove(path);
}

int GatherCalendarAndContactFiles(QStringList &calendarFiles, QStringList &contactFiles,
                                  const QString &outputRoot)
{
    return GatherList(calendarFiles, outputRoot, QStringLiteral("Calendar"), true)
        + GatherList(contactFiles, outputRoot, QStringLiteral("Contact"), false);
}
