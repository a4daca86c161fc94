#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

// Times of a message in local time, with English names whatever the locale.

// Reads the local time zone anew (TZ, /etc/localtime): made once per pass,
// the conversions below use what it read.
struct LocalTimeZone {
    LocalTimeZone();
};

// A FILETIME as seconds since 1970, or nothing for 0 and for instants that a
// four-digit year cannot show.
std::optional<qint64> MailTime(std::optional<quint64> fileTime);

// The local date and time of an instant, as a QDateTime whose fields are
// the local ones, marked as UTC: format it, never convert it.
QDateTime LocalWallTime(qint64 unixTime);

// "Thu Jun 05 09:03:00 2025", the date of a mailbox separator line.
QByteArray SeparatorDate(qint64 unixTime);
void AppendSeparatorDate(QByteArray &out, qint64 unixTime);

// "Thu, 05 Jun 2025 09:03:00 +0200", the Date header.
QByteArray HeaderDate(qint64 unixTime);
void AppendHeaderDate(QByteArray &out, qint64 unixTime);
