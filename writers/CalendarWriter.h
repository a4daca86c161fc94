#pragma once

#include "items/PstItem.h"
#include "store/PstFormat.h"
#include "writers/UuidSource.h"
#include "writers/WriterContext.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

// The time of the conversion, in seconds since 1970: what an event's
// DTSTAMP falls back to.
using ConversionClock = std::function<qint64()>;
inline qint64 CurrentUnixTime() { return QDateTime::currentSecsSinceEpoch(); }

// Writes decoded appointments as iCalendar 2.0 events: one VEVENT, with its
// alarm when the reminder is set, per appointment, appended to the ".ics"
// file of the item's folder. The file gets its header when it is created,
// and ends in "END:VCALENDAR" after every event: an event is written with
// that line after it and kept only when both fit, so the file is closed
// whatever fails later. Times are written in UTC, so an event keeps its
// instant in every time zone.
template <class F>
class CalendarWriter
{
public:
    explicit CalendarWriter(UuidSource uuids = &QUuid::createUuid, ConversionClock now = &CurrentUnixTime);

    // Appends the appointment's event to the file of its folder.
    void WriteCalendarItem(const PstItem &item, WriterContext<F> &context);

    // One item's event, BEGIN:VEVENT to END:VEVENT.
    QByteArray EventLines(const PstItem &item);

private:
    void SaveCalendarItem(const PstItem &item, WriterContext<F> &context);

    UuidSource m_uuids;
    ConversionClock m_now;
};

// The lines a calendar file starts with.
QByteArray CalendarHeader();

extern template class CalendarWriter<Format2002>;
extern template class CalendarWriter<Format2003>;
