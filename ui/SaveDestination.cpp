#include "ui/SaveDestination.h"

#include "engine/OutputFolders.h"
#include "engine/RunState.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace SaveClock {
namespace {
std::function<QDateTime()> &handler()
{
    static std::function<QDateTime()> h;
    return h;
}
} // namespace

QDateTime now()
{
    return handler() ? handler()() : QDateTime::currentDateTime();
}

void setHandler(std::function<QDateTime()> h)
{
    handler() = std::move(h);
}
} // namespace SaveClock

QString SaveTimestamp(const QDateTime &localTime)
{
    // QDateTime::toString uses the C locale: the month stays English.
    return QLatin1Char('(') + localTime.toString(QStringLiteral("d MMM yyyy,hh-mm-ss")) + QLatin1Char(')');
}

QString CurrentOutputFolderPath()
{
    return OutputRootPath(g_strDestinationFolder, g_strSelectedPstPath, g_strSaveTimestamp);
}

bool IsWritableDirectory(const QString &path)
{
    const QFileInfo info(path + QLatin1Char('/'));
    return info.isDir() && info.isWritable();
}

QString SavedReport(const QString &outputFolder)
{
    return QCoreApplication::translate("SaveReport", "\nFile saved successfully at location ") + outputFolder;
}

QString StoppedSaveReport(const QString &outputFolder)
{
    return QCoreApplication::translate("SaveReport", "\nProcess aborted. File saved partially at location ")
        + outputFolder;
}

QString PartialSaveReport(const QString &outputFolder, qint64 failed)
{
    const QString count = failed == 1
        ? QCoreApplication::translate("SaveReport", "1 item or folder could not be written.")
        : QCoreApplication::translate("SaveReport", "%1 items or folders could not be written.").arg(failed);
    return QCoreApplication::translate("SaveReport", "\nFile saved partially at location ") + outputFolder
        + QLatin1Char('\n') + count;
}
