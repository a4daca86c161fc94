#include "writers/MailDates.h"

#include "writers/TextHelpers.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <ctime>
#include <utility>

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

void addDigits(QByteArray &out, int value, int digits)
{
    char text[8];
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        text[i] = char('0' + value % 10);
    out.append(text, digits);
}

// The date in a QDateTime format of the fields ddd, dd, MMM, yyyy, HH, mm
// and ss; other characters stand as they are. With offset, also the
// offset from UTC in minutes.
QByteArray localDateText(qint64 unixTime, QByteArrayView format, int *offset = nullptr)
{
    LocalParts parts;
    if (!localParts(unixTime, parts)) {
        const QDateTime time = localTime(unixTime);
        if (offset)
            *offset = time.offsetFromUtc() / 60;
        return QLocale::c().toString(time, QString::fromLatin1(format)).toLatin1();
    }
    if (offset)
        *offset = int(parts.offset / 60);
    const std::pair<QByteArrayView, int> numbers[] = {
        {"yyyy", parts.year}, {"dd", parts.day}, {"HH", parts.hour}, {"mm", parts.minute}, {"ss", parts.second},
    };
    QByteArray out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size();) {
        const QByteArrayView rest = format.sliced(i);
        const auto number = std::find_if(std::begin(numbers), std::end(numbers),
                                         [&rest](const auto &field) { return rest.startsWith(field.first); });
        if (rest.startsWith("ddd")) {
            out += kDays[parts.weekday];
            i += 3;
        } else if (rest.startsWith("MMM")) {
            out += kMonths[parts.month - 1];
            i += 3;
        } else if (number != std::end(numbers)) {
            addDigits(out, number->second, int(number->first.size()));
            i += number->first.size();
        } else {
            out += format[i++];
        }
    }
    return out;
}

} // namespace

LocalTimeZone::LocalTimeZone()
{
    tzset();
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

QByteArray SeparatorDate(qint64 unixTime)
{
    return localDateText(unixTime, "ddd MMM dd HH:mm:ss yyyy");
}

QByteArray HeaderDate(qint64 unixTime)
{
    int offset = 0;
    QByteArray out = localDateText(unixTime, "ddd, dd MMM yyyy HH:mm:ss ", &offset);
    const int magnitude = qAbs(offset);
    out += offset < 0 ? '-' : '+';
    addDigits(out, qMin(magnitude / 60, 99), 2);
    addDigits(out, magnitude % 60, 2);
    return out;
}
