#include "writers/MailDates.h"

#include "writers/ByteAppend.h"
#include "writers/TextHelpers.h"

#include <QDateTime>
#include <QLocale>
#include <QVarLengthArray>

#include <ctime>

namespace {

QDateTime localTime(qint64 unixTime)
{
    return QDateTime::fromSecsSinceEpoch(unixTime, Qt::LocalTime);
}

// Local time from the C library's zone rules, read when the pass began:
// QDateTime reads the zone file again for every conversion, several times
// per mail. Outside the years a four-digit year shows, QDateTime decides.
struct LocalParts {
    int year = 0;
    int month = 0;      // 1-12
    int day = 0;
    int weekday = 0;    // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    long offset = 0;    // seconds east of UTC
};

bool localParts(qint64 unixTime, LocalParts &parts)
{
    // 1601-01-02 to 9999-12-30 UTC: every local date in it has four digits.
    constexpr qint64 kFirst = -11644387200LL;
    constexpr qint64 kLast = 253402041600LL;
    if (unixTime < kFirst || unixTime > kLast)
        return false;
    const time_t seconds = time_t(unixTime);
    tm local {};
    if (!localtime_r(&seconds, &local))
        return false;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.weekday = local.tm_wday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec;
    parts.offset = local.tm_gmtoff;
    return true;
}

constexpr const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A date's text in the making, in place.
using DateText = QVarLengthArray<char, 64>;

void addDigits(DateText &out, int value, int digits)
{
    char text[8];
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        text[i] = char('0' + value % 10);
    out.append(text, digits);
}

// The date in a QDateTime format made of the fields ddd, dd, MMM, yyyy,
// HH, mm and ss and of characters that stand as they are (no letters). With offset, also the
// offset from UTC in minutes.
void appendLocalDate(QByteArray &out, qint64 unixTime, QByteArrayView format, int *offset = nullptr)
{
    LocalParts parts;
    if (!localParts(unixTime, parts)) {
        const QDateTime time = localTime(unixTime);
        if (offset)
            *offset = time.offsetFromUtc() / 60;
        out += QLocale::c().toString(time, QString::fromLatin1(format)).toLatin1();
        return;
    }
    if (offset)
        *offset = int(parts.offset / 60);
    DateText text;
    for (qsizetype i = 0; i < format.size();) {
        const char field = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == field)
            ++run;
        i += run;
        switch (field) {
        case 'd':
            if (run == 3)
                text.append(kDays[parts.weekday], 3);
            else
                addDigits(text, parts.day, 2);
            break;
        case 'M':
            text.append(kMonths[parts.month - 1], 3);
            break;
        case 'y':
            addDigits(text, parts.year, 4);
            break;
        case 'H':
            addDigits(text, parts.hour, 2);
            break;
        case 'm':
            addDigits(text, parts.minute, 2);
            break;
        case 's':
            addDigits(text, parts.second, 2);
            break;
        default:
            for (qsizetype k = 0; k < run; ++k)
                text.append(field);
            break;
        }
    }
    AppendBytes(out, QByteArrayView(text.data(), text.size()));
}

} // namespace

LocalTimeZone::LocalTimeZone()
{
    tzset();
}

QDateTime LocalWallTime(qint64 unixTime)
{
    LocalParts parts;
    if (!localParts(unixTime, parts)) {
        const QDateTime time = localTime(unixTime);
        return QDateTime(time.date(), time.time(), Qt::UTC);
    }
    return QDateTime(QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second),
                     Qt::UTC);
}

std::optional<qint64> MailTime(std::optional<quint64> fileTime)
{
    if (!fileTime || *fileTime == 0)
        return std::nullopt;
    const qint64 seconds = FileTimeToUnixTime(*fileTime);
    LocalParts parts;
    const int year = localParts(seconds, parts) ? parts.year : localTime(seconds).date().year();
    if (year < 1601 || year > 9999)
        return std::nullopt;
    return seconds;
}

void AppendSeparatorDate(QByteArray &out, qint64 unixTime)
{
    appendLocalDate(out, unixTime, "ddd MMM dd HH:mm:ss yyyy");
}

QByteArray SeparatorDate(qint64 unixTime)
{
    QByteArray out;
    AppendSeparatorDate(out, unixTime);
    return out;
}

void AppendHeaderDate(QByteArray &out, qint64 unixTime)
{
    int offset = 0;
    appendLocalDate(out, unixTime, "ddd, dd MMM yyyy HH:mm:ss ", &offset);
    const int magnitude = qAbs(offset);
    DateText zone;
    zone.append(offset < 0 ? '-' : '+');
    addDigits(zone, qMin(magnitude / 60, 99), 2);
    addDigits(zone, magnitude % 60, 2);
    AppendBytes(out, QByteArrayView(zone.data(), zone.size()));
}

QByteArray HeaderDate(qint64 unixTime)
{
    QByteArray out;
    AppendHeaderDate(out, unixTime);
    return out;
}
