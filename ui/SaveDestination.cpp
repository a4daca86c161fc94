#include "ui/SaveDestination.h"

#include "engine/OutputFolders.h"
#include "engine/RunState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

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

QString PartialSaveReport(const QString &outputFolder, qint64 failed, qint64 damaged, quint64 unreadableBytes,
                          quint64 missingBytes)
{
    QString report = QCoreApplication::translate("SaveReport", "\nFile saved partially at location ") + outputFolder;
    // Each finding has its line; a count of 0 says nothing.
    if (failed != 0) {
        report += QLatin1Char('\n')
            + (failed == 1
                   ? QCoreApplication::translate("SaveReport", "1 item or folder could not be written.")
                   : QCoreApplication::translate("SaveReport", "%1 items or folders could not be written.").arg(failed));
    }
    if (damaged != 0) {
        report += QLatin1Char('\n')
            + (damaged == 1
                   ? QCoreApplication::translate("SaveReport",
                                                 "1 item or folder was written from damaged parts of the file and "
                                                 "may be incomplete.")
                   : QCoreApplication::translate("SaveReport",
                                                 "%1 items or folders were written from damaged parts of the file and "
                                                 "may be incomplete.")
                         .arg(damaged));
    }
    if (unreadableBytes != 0)
        report += QLatin1Char('\n') + UnreadableBytesSentence(unreadableBytes);
    if (missingBytes != 0)
        report += QLatin1Char('\n') + CutFileSentence(missingBytes);
    return report;
}

QString ScanDamageSentences(qint64 failed, qint64 damaged, quint64 unreadableBytes, quint64 missingBytes)
{
    QStringList sentences;
    if (failed != 0) {
        sentences << (failed == 1
                          ? QCoreApplication::translate("ScanReport", "1 item or folder could not be read.")
                          : QCoreApplication::translate("ScanReport", "%1 items or folders could not be read.")
                                .arg(failed));
    }
    if (damaged != 0) {
        sentences << (damaged == 1
                          ? QCoreApplication::translate("ScanReport",
                                                        "1 item or folder was read from damaged parts of the file "
                                                        "and may be incomplete.")
                          : QCoreApplication::translate("ScanReport",
                                                        "%1 items or folders were read from damaged parts of the "
                                                        "file and may be incomplete.")
                                .arg(damaged));
    }
    if (unreadableBytes != 0)
        sentences << UnreadableBytesSentence(unreadableBytes);
    if (missingBytes != 0)
        sentences << CutFileSentence(missingBytes);
    return sentences.join(QLatin1Char(' '));
}

QString UnreadableBytesSentence(quint64 unreadableBytes)
{
    // The reports are English: so are the digits' groups.
    const QString count = QLocale(QLocale::English).toString(qulonglong(unreadableBytes));
    return unreadableBytes == 1
        ? QCoreApplication::translate("SaveReport",
                                      "1 byte of the file could not be read, and what it held cannot be recovered.")
        : QCoreApplication::translate("SaveReport",
                                      "%1 bytes of the file could not be read, and what they held cannot be "
                                      "recovered.")
              .arg(count);
}

QString CutFileSentence(quint64 missingBytes)
{
    // The reports are English: so are the digits' groups.
    const QString count = QLocale(QLocale::English).toString(qulonglong(missingBytes));
    return missingBytes == 1
        ? QCoreApplication::translate("SaveReport",
                                      "The file is cut short: 1 byte is missing from its end, and what it held "
                                      "cannot be recovered.")
        : QCoreApplication::translate("SaveReport",
                                      "The file is cut short: %1 bytes are missing from its end, and what they "
                                      "held cannot be recovered.")
              .arg(count);
}
