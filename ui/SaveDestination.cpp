/*
 * Builds a save's output path and timestamp, and the English texts shown when a save or scan ends.
 * SaveClock keeps one process-wide handler; now calls that handler when it is set and reads the
 * system clock otherwise. The report texts come from translate calls. FindingSentences turns four
 * counts into sentences in a fixed order, skipping zeros. PartialSaveReport puts each sentence on
 * its own line after the location, while ScanDamageSentences joins them with spaces.
 */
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
    // As a function-local static, the handler is created on first use, so it exists whenever now
    // or setHandler is first called.
    static std::function<QDateTime()> h;
    return h;
}
} // namespace

QDateTime now()
{
    // An empty std::function tests false, so an empty handler means the system clock.
    return handler() ? handler()() : QDateTime::currentDateTime();
}

void setHandler(std::function<QDateTime()> h)
{
    handler() = std::move(h);
}
} // namespace SaveClock

// Days are unpadded, while hours, minutes and seconds always take two digits, separated by
// hyphens.
QString SaveTimestamp(const QDateTime &localTime)
{
    // QDateTime::toString uses the C locale: the month stays English.
    return QLatin1Char('(') + localTime.toString(QStringLiteral("d MMM yyyy,hh-mm-ss")) + QLatin1Char(')');
}

QString CurrentOutputFolderPath()
{
    // The path is recomputed from the three globals at each call, so it follows any change to
    // them.
    return OutputRootPath(g_strDestinationFolder, g_strSelectedPstPath, g_strSaveTimestamp);
}

bool IsWritableDirectory(const QString &path)
{
    // isDir is false both for a missing path and for a file, so either gives false.
    const QFileInfo info(path + QLatin1Char('/'));
    return info.isDir() && info.isWritable();
}

QString SavedReport(const QString &outputFolder)
{
    // The leading newline is part of the translated text.
    return QCoreApplication::translate("SaveReport", "\nFile saved successfully at location ") + outputFolder;
}

QString StoppedSaveReport(const QString &outputFolder)
{
    return QCoreApplication::translate("SaveReport", "\nProcess aborted. File saved partially at location ")
        + outputFolder;
}

namespace {

// The sentences of a pass's report of items or folders, in the words of its
// pass: a scan reads them, a save writes them.
struct ItemSentences {
    // context is the translation context the texts were marked under; the other members hold
    // untranslated source texts.
    const char *context;
    const char *failedOne;
    const char *failedMany;
    const char *damagedOne;
    const char *damagedMany;
};

// QT_TRANSLATE_NOOP only marks the strings for extraction and yields the source text, so the table
// can be constexpr; translation happens when a report is built.
constexpr ItemSentences kSaveSentences{
    "SaveReport",
    QT_TRANSLATE_NOOP("SaveReport", "1 item or folder could not be written."),
    QT_TRANSLATE_NOOP("SaveReport", "%1 items or folders could not be written."),
    QT_TRANSLATE_NOOP("SaveReport",
                      "1 item or folder was written from damaged parts of the file and may be incomplete."),
    QT_TRANSLATE_NOOP("SaveReport",
                      "%1 items or folders were written from damaged parts of the file and may be incomplete."),
};

constexpr ItemSentences kScanSentences{
    "ScanReport",
    QT_TRANSLATE_NOOP("ScanReport", "1 item or folder could not be read."),
    QT_TRANSLATE_NOOP("ScanReport", "%1 items or folders could not be read."),
    QT_TRANSLATE_NOOP("ScanReport", "1 item or folder was read from damaged parts of the file and may be incomplete."),
    QT_TRANSLATE_NOOP("ScanReport",
                      "%1 items or folders were read from damaged parts of the file and may be incomplete."),
};

// A sentence for each finding, in this order; a count of 0 says nothing.
QStringList FindingSentences(const ItemSentences &words, qint64 failed, qint64 damaged, quint64 unreadableBytes,
                             quint64 missingBytes)
{
    QStringList sentences;
    // A count of 1 picks the singular text, and any other nonzero count fills %1. For example, a
    // save with failed = 3 gives "3 items or folders could not be written.".
    const auto counted = [&](qint64 count, const char *one, const char *many) {
        if (count != 0) {
            sentences << (count == 1 ? QCoreApplication::translate(words.context, one)
                                     : QCoreApplication::translate(words.context, many).arg(count));
        }
    };
    counted(failed, words.failedOne, words.failedMany);
    counted(damaged, words.damagedOne, words.damagedMany);
    // Both passes take the byte sentences from the SaveReport context.
    if (unreadableBytes != 0)
        sentences << UnreadableBytesSentence(unreadableBytes);
    if (missingBytes != 0)
        sentences << CutFileSentence(missingBytes);
    return sentences;
}

} // namespace

QString PartialSaveReport(const QString &outputFolder, qint64 failed, qint64 damaged, quint64 unreadableBytes,
                          quint64 missingBytes)
{
    // Each finding has its line.
    QStringList lines{QCoreApplication::translate("SaveReport", "\nFile saved partially at location ") + outputFolder};
    // With damaged = 2 and every other count 0, the report is two lines: the location line, then
    // the plural damaged sentence. Because the location text starts with a newline, the whole
    // report opens with an empty line.
    lines << FindingSentences(kSaveSentences, failed, damaged, unreadableBytes, missingBytes);
    return lines.join(QLatin1Char('\n'));
}

QString ScanDamageSentences(qint64 failed, qint64 damaged, quint64 unreadableBytes, quint64 missingBytes)
{
    // When all counts are 0, there are no sentences, and the result is an empty string.
    return FindingSentences(kScanSentences, failed, damaged, unreadableBytes, missingBytes).join(QLatin1Char(' '));
}

QString UnreadableBytesSentence(quint64 unreadableBytes)
{
    // The reports are English: so are the digits' groups.
    const QString count = QLocale(QLocale::English).toString(qulonglong(unreadableBytes));
    // English grouping turns 1234567 into "1,234,567".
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
    // Only 1 takes the singular text; every other count, 0 included, takes the plural.
    return missingBytes == 1
        ? QCoreApplication::translate("SaveReport",
                                      "The file is cut short: 1 byte is missing from its end, and what it held "
                                      "cannot be recovered.")
        : QCoreApplication::translate("SaveReport",
                                      "The file is cut short: %1 bytes are missing from its end, and what they "
                                      "held cannot be recovered.")
              .arg(count);
}
