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
// file of the item's folder. The file gets its header when it is created;
// the engine appends "END:VCALENDAR" when the save is over, and an event is
// only kept when that line still fits after it. Times are written in UTC,
// so an event keeps its instant in every time zone.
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

// Appends the line that ends a calendar file of dir, "END:VCALENDAR" (after
// the header, in a file left empty); false when it could not be written.
bool CloseCalendarFile(const OutputDirectory &dir, const QByteArray &fileName);

extern template class CalendarWriter<Format2002>;
extern template class CalendarWriter<Format2003>;
