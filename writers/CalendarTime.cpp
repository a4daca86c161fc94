/*
 * Turns an instant into iCalendar UTC date-time text, from seconds since 1970 or from a file time
 * converted first.
 */
#include "writers/CalendarTime.h"

#include "writers/TextHelpers.h"

#include <QDateTime>

QString UtcDateTimeTextOfUnixTime(qint64 seconds)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDate date = utc.date();
    const QTime time = utc.time();
    // An invalid date is rejected with the out-of-range years; for example 0 seconds gives
    // 19700101T000000Z.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return QString::asprintf("%04d%02d%02dT%02d%02d%02dZ", date.year(), date.month(), date.day(),
                             time.hour(), time.minute(), time.second());
}

QString UtcDateTimeText(quint64 fileTime)
{
    return UtcDateTimeTextOfUnixTime(FileTimeToUnixTime(fileTime));
}
