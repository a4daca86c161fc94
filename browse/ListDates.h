#pragma once

#include <QByteArray>
#include <QDateTime>

// The times of the item list, in the user's locale and UTF-8, exactly as
// QLocale().toString writes them with the formats below. Month names and
// AM/PM texts are looked up once per locale and thread, not per row.
enum class ListDateStyle {
    Mail,          // "dd MMMM yyyy hh:mm AP"
    Appointment,   // "dd MMMM yyyy HH:mm:ss"
};

// wallTime holds the local date and time to show; only its date and time
// fields are read, never its zone.
QByteArray ListDateText(const QDateTime &wallTime, ListDateStyle style);
