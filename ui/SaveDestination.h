#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Where a save puts its output, and what the user is told about it.

// The local time a save is stamped with; tests set a clock of their own (an
// empty one puts the system clock back).
namespace SaveClock {
QDateTime now();
void setHandler(std::function<QDateTime()> handler);
} // namespace SaveClock

// "(d MMM yyyy,hh-mm-ss)" of a local time, with English month names.
QString SaveTimestamp(const QDateTime &localTime);

// The output folder of the save that g_strDestinationFolder,
// g_strSelectedPstPath and g_strSaveTimestamp describe.
QString CurrentOutputFolderPath();

// A directory that this user may create files in.
bool IsWritableDirectory(const QString &path);

// The texts of the import dialog: a save that wrote everything, one that
// the user stopped, and one that ran to its end with items or folders it
// could not write (failed), wrote from damaged data (damaged), or over a
// file with unreadableBytes the scan could not read or cut short by
// missingBytes.
QString SavedReport(const QString &outputFolder);
QString StoppedSaveReport(const QString &outputFolder);
QString PartialSaveReport(const QString &outputFolder, qint64 failed, qint64 damaged, quint64 unreadableBytes,
                          quint64 missingBytes);

// What the reports of a scan and a save say of bytes of the file that could
// not be read, and of a file cut short.
QString UnreadableBytesSentence(quint64 unreadableBytes);
QString CutFileSentence(quint64 missingBytes);

// What the report of a scan says it met, a sentence for each kind (none for
// a count of 0), joined by spaces: items or folders it could not read
// (failed) or read from damaged data (damaged), bytes of the file it could
// not read, and last the bytes a cut file lacks.
QString ScanDamageSentences(qint64 failed, qint64 damaged, quint64 unreadableBytes, quint64 missingBytes);
