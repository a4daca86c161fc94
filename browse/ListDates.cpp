/*
 * Builds the item list's date texts by hand in the common case and hands every other case to
 * QLocale's own formatter. TextsOf keeps the month names and upper-cased AM/PM texts for each
 * thread. ListDateText then appends two-digit fields and those texts into one UTF-8 buffer.
 */
#include "browse/ListDates.h"

#include <QLocale>

namespace {

QString FormatOf(ListDateStyle style)
{
    return style == ListDateStyle::Mail ? QStringLiteral("dd MMMM yyyy hh:mm AP")
                                        : QStringLiteral("dd MMMM yyyy HH:mm:ss");
}

// What the two formats take from a locale.
struct LocaleTexts {
    QLocale locale;
    // Digits other than ASCII ones are left to QLocale itself.
    bool asciiDigits = false;
    QByteArray months[12];
    QByteArray am;
    QByteArray pm;

    explicit LocaleTexts(const QLocale &l)
        : locale(l), asciiDigits(l.zeroDigit() == QLatin1String("0"))
    {
        for (int m = 1; m <= 12; ++m)
            months[m - 1] = l.monthName(m, QLocale::LongFormat).toUtf8();
        am = l.amText().toUpper().toUtf8();
        pm = l.pmText().toUpper().toUtf8();
    }
};

const LocaleTexts &TextsOf(const QLocale &locale)
{
    // There is one cache per thread, so threads never share it; it is rebuilt only when the
    // default locale differs from the cached one.
    thread_local std::optional<LocaleTexts> texts;
    if (!texts || texts->locale != locale)
        texts.emplace(locale);
    return *texts;
}

void AddTwoDigits(QByteArray &out, int value)
{
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

} // namespace

QByteArray ListDateText(const QDateTime &wallTime, ListDateStyle style)
{
    const QLocale locale;
    const LocaleTexts &texts = TextsOf(locale);
    const QDate date = wallTime.date();
    const QTime time = wallTime.time();
    // Non-ASCII digits, or a year outside 1000 to 9999, would not fit the fixed two-digit pieces
    // below, so QLocale formats those itself.
    if (!texts.asciiDigits || date.year() < 1000 || date.year() > 9999)
        return locale.toString(wallTime, FormatOf(style)).toUtf8();

    QByteArray out;
    out.reserve(48);
    AddTwoDigits(out, date.day());
    out += ' ';
    out += texts.months[date.month() - 1];
    out += ' ';
    // A four-digit year is written as two pairs: 2024 gives 20, then 24.
    AddTwoDigits(out, date.year() / 100);
    AddTwoDigits(out, date.year() % 100);
    out += ' ';
    if (style == ListDateStyle::Mail) {
        // Hour 0 shows as 12 AM, 12 as 12 PM, and 13 as 01 PM.
        const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
        AddTwoDigits(out, hour);
        out += ':';
        AddTwoDigits(out, time.minute());
        out += ' ';
        out += time.hour() < 12 ? texts.am : texts.pm;
    } else {
        AddTwoDigits(out, time.hour());
        out += ':';
        AddTwoDigits(out, time.minute());
        out += ':';
        AddTwoDigits(out, time.second());
    }
    return out;
}
