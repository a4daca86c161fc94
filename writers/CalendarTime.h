#pragma once

#include <QString>

// An instant as an iCalendar UTC date-time, YYYYMMDDTHHMMSSZ: the same
// instant whatever time zone the file is converted or read in. Empty when
// the instant's year cannot be written with four digits.
QString UtcDateTimeText(quint64 fileTime);
QString UtcDateTimeTextOfUnixTime(qint64 seconds);
