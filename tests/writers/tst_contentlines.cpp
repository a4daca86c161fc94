/*
 * Unit tests for the helpers that build iCalendar-style content lines: escaping values, quoting
 * parameters, folding long lines at 75 octets without splitting UTF-8 sequences, joining lines
 * into CRLF-terminated bytes, and formatting UTC date-times. Each data table pairs with a slot
 * that fetches one row and compares one helper's output with the expected text. initTestCase pins
 * the process time zone before any row runs, so the UTC rows would show any dependence on local
 * time.
 */
#include "writers/CalendarTime.h"
#include "writers/ContentLines.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

class TestContentLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Setting TZ alone is not enough; tzset makes the C library reread the zone for later
        // local-time conversions.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void escapeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Lunch at 12:30") << QStringLiteral("Lunch at 12:30");
        QTest::newRow("separators") << QStringLiteral("a,b;c\\d") << QStringLiteral("a\\,b\\;c\\\\d");
        // A CRLF pair counts as one break, so "one\r\ntwo" yields a single escaped \n, not two.
        QTest::newRow("crlf") << QStringLiteral("one\r\ntwo") << QStringLiteral("one\\ntwo");
        QTest::newRow("lone cr and lf") << QStringLiteral("a\rb\nc") << QStringLiteral("a\\nb\\nc");
        // Only CR followed by LF is merged; LF followed by CR stays two separate breaks.
        QTest::newRow("lf cr is two breaks") << QStringLiteral("a\n\rb") << QStringLiteral("a\\n\\nb");
        QTest::newRow("blank lines kept") << QStringLiteral("a\r\n\r\nb") << QStringLiteral("a\\n\\nb");
        QTest::newRow("equals stays") << QStringLiteral("a=b") << QStringLiteral("a=b");
        // The literal is split after \x0b so that 'c' is not read as part of the hex escape; the
        // tab survives while 0x01, 0x0B and 0x7F are dropped, leaving "a\tbc".
        QTest::newRow("tab kept, controls dropped") << QStringLiteral("a\tb\x01\x0b" "c\x7f")
                                                    << QStringLiteral("a\tbc");
    }

    void escapeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(EscapeText(text), expected);
    }

    void structuredValue()
    {
        // Each component is escaped on its own and the results are joined with unescaped
        // semicolons, so the empty middle component leaves ";;".
        QCOMPARE(StructuredValue({QStringLiteral("Doe, Jr"), QString(), QStringLiteral("a;b")}),
                 QStringLiteral("Doe\\, Jr;;a\\;b"));
    }

    void singleLineAndParameter()
    {
        // The CRLF becomes one space and the control character is removed, so the result fits on
        // one line.
        QCOMPARE(SingleLineValue(u"a@b.example\r\nc\x02"), QStringLiteral("a@b.example c"));
        // Inner double quotes become single quotes and CR and LF each become a space, which is why
        // the result ends in two spaces; commas, semicolons and colons stay because the whole
        // value sits inside quotes.
        QCOMPARE(QuotedParameter(u"Doe, \"JD\"; x:y\r\n"), QStringLiteral("\"Doe, 'JD'; x:y  \""));
    }

    void foldLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray a75(75, 'a');
        QTest::newRow("short") << QByteArray("UID:1") << QByteArray("UID:1\r\n");
        // Exactly 75 octets is the most a line may hold before folding starts.
        QTest::newRow("75 octets stay") << a75 << a75 + "\r\n";
        QTest::newRow("76 octets fold") << a75 + "b" << a75 + "\r\n b\r\n";
        // A continuation line begins with one space, so it carries only 74 octets of content: 75
        // a's, then 74 b's, then the lone c on a third line.
        QTest::newRow("continuations hold 74")
            << a75 + QByteArray(74, 'b') + "c" << a75 + "\r\n " + QByteArray(74, 'b') + "\r\n c\r\n";
        // A two-byte character that would straddle octet 75 moves to the next line whole.
        QTest::newRow("two-byte character not split")
            << QByteArray(74, 'a') + "\xc3\xa9" << QByteArray(74, 'a') + "\r\n \xc3\xa9\r\n";
        // 73 + 4 = 77 would pass 75, so the four-byte sequence moves down whole rather than
        // leaving two of its bytes on the first line.
        QTest::newRow("four-byte character not split")
            << QByteArray(73, 'a') + "\xf0\x9f\x98\x80" << QByteArray(73, 'a') + "\r\n \xf0\x9f\x98\x80\r\n";
        // Even an empty line gets its CRLF terminator.
        QTest::newRow("empty") << QByteArray() << QByteArray("\r\n");
    }

    void foldLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        QCOMPARE(FoldLine(line), expected);
    }

    void foldedLinesStayWithinLimit()
    {
        // Long text of mixed widths: every physical line within 75 octets,
        // every one whole UTF-8, and unfolding gives the line back.
        QString text;
        // The characters cycle through three-, two- and one-byte UTF-8 widths, so fold points fall
        // inside sequences at varied offsets.
        for (int i = 0; i < 200; ++i)
            text += QString::fromUtf8(i % 3 == 0 ? "\xe6\x97\xa5" : i % 3 == 1 ? "\xc3\xa9" : "x");
        const QByteArray line = "DESCRIPTION:" + text.toUtf8();
        const QByteArray folded = FoldLine(line);
        QVERIFY(folded.endsWith("\r\n"));
        // This drops the final CRLF, splits at LF and then removes each trailing CR; continuation
        // pieces keep their leading space, which counts toward the 75-octet bound.
        const QList<QByteArray> physical = folded.chopped(2).split('\n');
        for (QByteArray piece : physical) {
            if (piece.endsWith('\r'))
                piece.chop(1);
            QVERIFY(piece.size() <= 75);
            // A piece comes back unchanged after decoding and re-encoding only if no multi-byte
            // sequence was cut at either end.
            QCOMPARE(QString::fromUtf8(piece).toUtf8(), piece);
        }
        // Removing every CRLF-plus-space pair must restore the input exactly, which shows that
        // folding inserted nothing else.
        QCOMPARE(folded.chopped(2).replace("\r\n ", ""), line);
    }

    void contentLines()
    {
        ContentLines lines;
        // addLine takes a finished line as it is, add joins name and value with a colon and writes
        // the value as UTF-8, and addEmptyLine adds a bare CRLF.
        lines.addLine(QLatin1StringView("BEGIN:VEVENT"));
        lines.add(u"SUMMARY", EscapeText(u"Caf\u00e9, bar"));
        lines.addEmptyLine();
        QCOMPARE(lines.bytes(), QByteArray("BEGIN:VEVENT\r\nSUMMARY:Caf\xc3\xa9\\, bar\r\n\r\n"));
    }

    void utcDateTime_data()
    {
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<QString>("expected");
        QTest::newRow("winter") << QDateTime(QDate(2009, 1, 1), QTime(8, 30), Qt::UTC)
                                << QStringLiteral("20090101T083000Z");
        QTest::newRow("summer") << QDateTime(QDate(2009, 7, 1), QTime(22, 15, 5), Qt::UTC)
                                << QStringLiteral("20090701T221505Z");
        // The 1960 row needs negative Unix seconds and the 2100 row lies past the signed 32-bit
        // second range, so the formatting must not be limited to that range.
        QTest::newRow("before 1970") << QDateTime(QDate(1960, 2, 29), QTime(11, 0), Qt::UTC)
                                     << QStringLiteral("19600229T110000Z");
        QTest::newRow("after 2038") << QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC)
                                    << QStringLiteral("21000101T000000Z");
    }

    // The local time zone (Europe/Berlin here) plays no part.
    void utcDateTime()
    {
        QFETCH(QDateTime, utc);
        QFETCH(QString, expected);
        // This builds the tick count that UtcDateTimeText takes: the Unix seconds plus the fixed
        // offset 11644473600, times ten million ticks per second. Both entry points must give the
        // same text for the same instant.
        const quint64 fileTime = quint64(utc.toSecsSinceEpoch() + 11644473600LL) * 10000000ULL;
        QCOMPARE(UtcDateTimeText(fileTime), expected);
        QCOMPARE(UtcDateTimeTextOfUnixTime(utc.toSecsSinceEpoch()), expected);
    }

    void dateTimeBeyondFourDigitYears()
    {
        // The largest tick value falls in a year beyond four digits, and the function answers with
        // an empty string instead of a longer year.
        QCOMPARE(UtcDateTimeText(~quint64(0)), QString());
    }
};

QTEST_GUILESS_MAIN(TestContentLines)
#include "tst_contentlines.moc"
