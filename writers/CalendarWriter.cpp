/*
 * Builds one iCalendar event from a decoded item and appends it to the folder's calendar file,
 * with the header and trailer built here passed along on each append. Text fields go through
 * ItemTexts for the item's code page, and free text is escaped before it is added; times go
 * through UtcDateTimeText. Identifiers come from the UUID source given to the constructor, and a
 * missing stamp comes from the clock given there, so both can be fixed from outside. The template
 * is instantiated for both store formats at the end.
 */
#include "writers/CalendarWriter.h"

#include "writers/CalendarTime.h"
#include "writers/ContentLines.h"
#include "writers/ListedFile.h"
#include "writers/OutputFile.h"
#include "writers/SenderAddress.h"
#include "writers/TextHelpers.h"
#include "writers/WriterGlobals.h"

#include <initializer_list>
#include <optional>

namespace {

constexpr quint32 kCalendarFileType = 0x00696373; // "\0ics"

// The first of the times that can be written as a date-time; empty if none.
QString firstDateTimeText(std::initializer_list<std::optional<quint64>> times)
{
    // Skips unset times and also those whose year cannot be written with four digits; for example
    // {nullopt, t} gives t's text, and a list with nothing usable gives an empty string.
    for (const std::optional<quint64> &time : times) {
        if (!time)
            continue;
        const QString text = UtcDateTimeText(*time);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// "-PT15M" fires before the start; a negative delta fires after it.
QString triggerText(quint32 reminderDelta)
{
    // The stored delta is read as signed minutes: 15 gives "-PT15M", while 0xFFFFFFF6, read as
    // -10, gives "PT10M".
    const qint64 minutes = qint32(reminderDelta);
    return minutes >= 0 ? QStringLiteral("-PT%1M").arg(minutes)
                        : QStringLiteral("PT%1M").arg(-minutes);
}

// A recipient's mail address: its SMTP address, else its e-mail address when
// that is an Internet one. Exchange names and display texts are no address.
template <class F>
QString attendeeAddress(const PstRecipient &recipient, quint32 codePage)
{
    // A non-blank SMTP address, once made a single line and trimmed, is used whatever the address
    // type says.
    const QString smtp = SingleLineValue(ItemText<F>(recipient.smtpAddress, codePage)).trimmed();
    if (!smtp.isEmpty())
        return smtp;
    const char *type = recipient.addressType.constData();
    // An empty address type counts as SMTP; any other type than SMTP (case ignored) drops the
    // e-mail address.
    const bool smtpType = *type == '\0' || qstricmp(type, "SMTP") == 0;
    const QString address = SingleLineValue(ItemText<F>(recipient.emailAddress, codePage)).trimmed();
    // Even under an SMTP type, a value without '@' gives no address, and the caller then skips the
    // recipient.
    return smtpType && address.contains(u'@') ? address : QString();
}

} // namespace

// Handed over with every event; the file takes these lines only when it is created.
QByteArray CalendarHeader()
{
    ContentLines lines;
    lines.addLine(QLatin1StringView("BEGIN:VCALENDAR"));
    lines.addLine(QLatin1StringView("VERSION:2.0"));
    lines.addLine(QLatin1StringView("PRODID:-//Tarnwick//Pro//EN"));
    return lines.bytes();
}

namespace {

// Passed as the trailer on every append, after the event, so each append leaves the file ending in
// this line.
QByteArray calendarTrailer()
{
    ContentLines lines;
    lines.addLine(QLatin1StringView("END:VCALENDAR"));
    return lines.bytes();
}

} // namespace

// Both sources are stored by move; the header's defaults give random UUIDs and the current
// wall-clock time.
template <class F>
CalendarWriter<F>::CalendarWriter(UuidSource uuids, ConversionClock now)
    : m_uuids(std::move(uuids))
    , m_now(std::move(now))
{
}

template <class F>
void CalendarWriter<F>::WriteCalendarItem(const PstItem &item, WriterContext<F> &context)
{
    SaveCalendarItem(item, context);
}

template <class F>
void CalendarWriter<F>::SaveCalendarItem(const PstItem &item, WriterContext<F> &context)
{
    // The name comes from the Calendar slot of the folder's outputs for outputDir with the ".ics"
    // suffix, and the appender below comes from the same slot.
    const QByteArray &name = context.outputs.fileName(FolderOutputs::Calendar, context.outputDir,
                                                        QLatin1StringView(".ics"));
    OutputAppender &out = context.outputs.file(FolderOutputs::Calendar);
    // Header, event and trailer go in one call, with g_listCalendarFiles as the file list; a
    // failed append only counts the item in failedItems.
    if (!AppendToListedFile(out, context.outputDir, name, kCalendarFileType, CalendarHeader(), EventLines(item),
                            g_listCalendarFiles, calendarTrailer()))
        ++context.failedItems;
}

template <class F>
QByteArray CalendarWriter<F>::EventLines(const PstItem &item)
{
    const ItemTexts<F> text(item.codePage);
    // Either part may be missing; every use below checks its pointer first.
    const PstMessageFields *message = item.message.get();
    const PstAppointmentFields *appointment = item.appointment.get();

    ContentLines lines;
    lines.addLine(QLatin1StringView("BEGIN:VEVENT"));
    // One UUID fills both identifier lines, so the two always match.
    const QString uid = UuidText(m_uuids());
    lines.add(u"UID", uid);
    lines.add(u"X-ENTOURAGE_UUID", uid);
    // When the event was last changed, as far as the store knows.
    QString stamp = firstDateTimeText({item.lastModificationTime, item.creationTime});
    // With neither store time writable, the stamp falls back to the conversion time from m_now.
    if (stamp.isEmpty())
        stamp = UtcDateTimeTextOfUnixTime(m_now());
    lines.add(u"DTSTAMP", stamp);
    // SUMMARY needs the subject and a non-null text; an empty but non-null subject still gives an
    // empty SUMMARY.
    if (message && message->subject && !message->subject->text.isNull())
        lines.add(u"SUMMARY", EscapeText(text(message->subject->text)));

    // No time is made up: a missing start is taken from the end, else from
    // the item's creation; a missing end is left out.
    const std::optional<quint64> start = appointment ? appointment->startTime : std::nullopt;
    const std::optional<quint64> end = appointment ? appointment->endTime : std::nullopt;
    // For example, with only an end set, DTSTART and DTEND both carry the end's text; with
    // neither, DTSTART takes the creation time and DTEND is left out.
    const QString startText = firstDateTimeText({start, end, item.creationTime});
    const QString endText = firstDateTimeText({end});
    if (!startText.isEmpty())
        lines.add(u"DTSTART", startText);
    if (!endText.isEmpty())
        lines.add(u"DTEND", endText);

    // These four lines are the same for every event, whatever the appointment holds.
    lines.addLine(QLatin1StringView("CLASS:PUBLIC"));
    lines.addLine(QLatin1StringView("TRANSP:OPAQUE"));
    lines.addLine(QLatin1StringView("PRIORITY:4"));
    lines.addLine(QLatin1StringView("SEQUENCE:0"));

    const QString unknown = QStringLiteral("Unknown");
    // Without a name or an address the ORGANIZER line is still written, with "Unknown" in place of
    // the missing part.
    const bool hasName = message && !message->sentRepresentingName.isNull();
    // SenderAddress is called only when a message exists; its result is kept by pointer.
    const QByteArray *address = message ? &SenderAddress<F>(*message, item.codePage) : nullptr;
    const QString organizerName = hasName ? text(message->sentRepresentingName) : unknown;
    const QString organizerAddress = address && !address->isNull() ? text(*address) : unknown;
    // The name goes through QuotedParameter because it is a parameter value; the address is made
    // one line before it follows MAILTO:.
    lines.add(QStringLiteral("ORGANIZER;CN=") + QuotedParameter(organizerName),
              QStringLiteral("MAILTO:") + SingleLineValue(organizerAddress));

    // The list runs from the recipient table's last row to its first.
    for (auto it = item.recipients.crbegin(); it != item.recipients.crend(); ++it) {
        // A recipient with no usable mail address gives no ATTENDEE line at all.
        const QString address = attendeeAddress<F>(*it, item.codePage);
        if (address.isEmpty())
            continue;
        // Recipient type 2 becomes an optional participant; every other value, unknown ones
        // included, is required.
        QString parameters = it->recipientType == 2 ? QStringLiteral("ATTENDEE;ROLE=OPT-PARTICIPANT")
                                                    : QStringLiteral("ATTENDEE;ROLE=REQ-PARTICIPANT");
        // CN is added only when the display name is not null; an empty one still gives an empty
        // CN.
        if (!it->displayName.isNull())
            parameters += QStringLiteral(";CN=") + QuotedParameter(text(it->displayName));
        parameters += QLatin1StringView(";RSVP=FALSE");
        lines.add(parameters, QStringLiteral("MAILTO:") + address);
    }

    // DESCRIPTION and LOCATION are free text, so they pass through EscapeText, unlike the date
    // values.
    if (message && !message->body.isNull())
        lines.add(u"DESCRIPTION", EscapeText(text(message->body)));
    if (appointment && !appointment->location.isNull())
        lines.add(u"LOCATION", EscapeText(text(appointment->location)));

    // Any non-zero reminderSet adds an alarm with a fresh UUID, drawn after the event's, so a
    // fixed UUID source hands out the event's first.
    if (appointment && appointment->reminderSet != 0) {
        lines.addLine(QLatin1StringView("BEGIN:VALARM"));
        lines.add(u"X-WR-ALARMUID", UuidText(m_uuids()));
        lines.add(u"TRIGGER", triggerText(appointment->reminderDelta));
        lines.addLine(QLatin1StringView("ACTION:DISPLAY"));
        lines.addLine(QLatin1StringView("DESCRIPTION:Reminder"));
        lines.addLine(QLatin1StringView("END:VALARM"));
    }

    // No empty line after the event: it is no content line, and readers
    // refuse it before END:VCALENDAR.
    lines.addLine(QLatin1StringView("END:VEVENT"));
    return lines.bytes();
}

// These instantiations match the extern declarations in the header, so other files use these
// members without instantiating them again.
template class CalendarWriter<Format2002>;
template class CalendarWriter<Format2003>;
