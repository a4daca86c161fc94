/*
 * Unit tests, run by Qt Test, for the mail-writing helpers. They cover quoted-printable and Base64
 * output, both whole and in pieces through a sink callback, and mbox entries with From-line
 * quoting. They also cover header fields built alone or appended in place, attachment name, type
 * and Content-ID cleanup, HTML charset choice, mail dates and RTF decompression. Each data-driven
 * test pairs a _data slot that adds rows with a slot that QFETCHes the row's columns by name.
 * initTestCase runs first and pins the time zone that the date checks rely on.
 */
#include "tests/writers/CompressedRtf.h"
#include "writers/MailDates.h"
#include "writers/MboxFile.h"
#include "writers/MimeAttachment.h"
#include "writers/MimeCharset.h"
#include "writers/MimeEncoding.h"
#include "writers/MimeHeaders.h"
#include "writers/RtfDecompressor.h"

#include <QTest>
#include <QtEndian>

#include <ctime>

namespace {

// Every line of a header or body fits the limit.
bool linesFit(const QByteArray &text, qsizetype limit)
{
    // Lines are the runs between '\n' bytes, so an empty text or a trailing newline gives an empty
    // last piece, which always passes.
    const QList<QByteArray> lines = text.split('\n');
    // The limit counts bytes, not characters; the tests pass 76 for both quoted-printable and
    // Base64 output.
    return std::all_of(lines.begin(), lines.end(), [limit](const QByteArray &l) { return l.size() <= limit; });
}

// What a message holds before a field built in place: a line far longer
// than a field's, so a fold counted from the start of the message's bytes
// instead of the field's shows.
const QByteArray kBefore = "X-Long: " + QByteArray(200, 'p') + "\nX-Short: q\n";

} // namespace

// Header tests compare a field built alone with the same field appended after kBefore, so any fold
// counted from the message start instead of the field start shows as a mismatch.
class TestMimeHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before any test slot; tzset makes the C library reread TZ, so
    // local-time formatting in dates() sees a zone with summer time.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void quotedPrintable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("Hello\nworld") << QByteArray("Hello\nworld");
        // The escape character itself becomes =3D, and each byte of the two-byte UTF-8 sequence
        // gets its own uppercase =XX.
        QTest::newRow("equals and 8-bit") << QByteArray("a=b \xc3\xa9") << QByteArray("a=3Db =C3=A9");
        // A space or tab is escaped only where it ends a line; the same blank inside a line stays
        // literal.
        QTest::newRow("trailing blanks") << QByteArray("end \nx\t") << QByteArray("end=20\nx=09");
        // A line starting with "From " or ">From" gets its first byte escaped, so the encoded body
        // has no line beginning with either.
        QTest::newRow("separator line") << QByteArray("Hi\nFrom here\n>From there")
                                        << QByteArray("Hi\n=46rom here\n=3EFrom there");
        QTest::newRow("From inside a line") << QByteArray("mail From me") << QByteArray("mail From me");
        // 75 bytes plus the soft-break "=" make a 76-byte line; the remaining 5 bytes go on the
        // next line.
        QTest::newRow("soft break at 76")
            << QByteArray(80, 'x') << QByteArray(75, 'x') + "=\n" + QByteArray(5, 'x');
        // Escaping the 8-bit byte as "=E9" after 74 bytes would need 77 columns, so the soft break
        // goes before the escape rather than inside it.
        QTest::newRow("escape not split")
            << QByteArray(74, 'x') + "\xe9z" << QByteArray(74, 'x') + "=\n=E9z";
        // A last line needs no trailing "=", so exactly 76 bytes fit without a soft break.
        QTest::newRow("76 characters fit") << QByteArray(76, 'x') << QByteArray(76, 'x');
        // After the soft break "From" starts an encoded line, so its F is escaped even though it
        // sat mid-line in the input.
        QTest::newRow("separator after soft break")
            << QByteArray(75, 'x') + "From y" << QByteArray(75, 'x') + "=\n=46rom y";
    }

    void quotedPrintable()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        const QByteArray encoded = EncodeQuotedPrintable(text);
        QCOMPARE(encoded, expected);
        QVERIFY(linesFit(encoded, 76));
    }

    void lineEndsAndBase64()
    {
        // CRLF, a lone CR and LF all end up as one LF, including a CR at the very end.
        QCOMPARE(NormalizeLineEnds("a\r\nb\rc\nd\r"), QByteArray("a\nb\nc\nd\n"));
        const QByteArray data(100, '\x01');
        const QByteArray lines = EncodeBase64Lines(data);
        // 100 bytes give 136 Base64 characters: a first line of 76 (57 input bytes) and a second
        // of 60.
        QCOMPARE(lines.split('\n').first().size(), 76);
        QVERIFY(linesFit(lines, 76));
        QCOMPARE(QByteArray::fromBase64(lines), data);
        // Empty input yields an empty result, not a lone line end.
        QCOMPARE(EncodeBase64Lines(QByteArray()), QByteArray());
        // Mostly ASCII text with a few 8-bit bytes is expected to get quoted-printable.
        QCOMPARE(ChooseTransferEncoding("Gr\xc3\xbc\xc3\x9f" "e aus Berlin, bis morgen"), TransferEncoding::QuotedPrintable);
        // Text whose letters are all two-byte UTF-8 sequences is expected to get Base64.
        QCOMPARE(ChooseTransferEncoding(QString::fromUtf8("Привет, как дела").toUtf8()), TransferEncoding::Base64);
    }

    // Large bodies and attachments go out in pieces of bounded size that
    // join to exactly the lines of the whole.
    void encodingInPieces()
    {
        // Each line starts with "From" and holds '=' and an 8-bit byte, so both encoders must
        // escape across the whole input of over 3 MiB.
        QByteArray text;
        for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
            text += "From line " + QByteArray::number(i) + " with = and \xe9 " + QByteArray(i % 90, 'w') + '\n';
        // A single 2 MiB line without a newline forces the piecewise writers to cut inside a line.
        text += QByteArray(2 * 1024 * 1024, 'x');   // one line longer than a piece
        // 57 * 4096 is a whole number of 57-byte Base64 lines, so the +1 variant leaves one byte
        // for a short final group; the empty input checks that nothing is written.
        for (const QByteArray &data : {text, text.left(57 * 4096), text.left(57 * 4096 + 1), QByteArray()}) {
            QByteArray base64;
            QByteArray qp;
            qsizetype largest = 0;
            // Builds a sink that appends each piece to out and records the largest piece seen; it
            // returns true so writing continues.
            const auto into = [&largest](QByteArray &out) {
                return [&out, &largest](QByteArrayView piece) {
                    largest = qMax(largest, piece.size());
                    out += piece;
                    return true;
                };
            };
            largest = 0;
            QVERIFY(WriteBase64Lines(data, into(base64)));
            QCOMPARE(base64, EncodeBase64Lines(data));
            // Only the Base64 pieces are bounded here, including within the 2 MiB line; the
            // quoted-printable pieces are checked for content only.
            QVERIFY(largest < 512 * 1024);
            QVERIFY(WriteQuotedPrintable(data, into(qp)));
            QCOMPARE(qp, EncodeQuotedPrintable(data));
        }
        // A sink that stops ends the writing.
        int calls = 0;
        // The sink returns true on its first call and false on its second, so the writer must
        // report failure and make no third call.
        QVERIFY(!WriteBase64Lines(text, [&calls](QByteArrayView) { return ++calls < 2; }));
        QCOMPARE(calls, 2);
    }

    // However the pieces of a message cut its lines, the entry is the same.
    void mboxEntryInPieces()
    {
        // The message holds a "From " line, an already quoted ">From" line and a last line without
        // a line end.
        const QByteArray message = "Subject: x\n\nFrom here\n>From there\nlast line without end";
        // With no time given, the separator carries a fixed fallback date rather than the current
        // time, which keeps the expected text stable.
        const QByteArray whole = MboxEntry(message, std::nullopt);
        QCOMPARE(whole, "From - Tue Jun 10 12:00:00 2025\nSubject: x\n\n>From here\n>>From there\n"
                        "last line without end\n\n");
        // Every first cut and every third second cut are tried, including empty pieces and "From"
        // split across pieces, so the writer must carry line-start state between add calls.
        for (qsizetype cut = 0; cut <= message.size(); ++cut) {
            for (qsizetype second = cut; second <= message.size(); second += 3) {
                QByteArray entry;
                MboxEntryWriter writer([&entry](QByteArrayView piece) { entry += piece; return true; }, std::nullopt);
                QVERIFY(writer.add(QByteArrayView(message).first(cut)));
                QVERIFY(writer.add(QByteArrayView(message).sliced(cut, second - cut)));
                QVERIFY(writer.add(QByteArrayView(message).sliced(second)));
                // finish supplies the missing line end and the blank line that closes the entry.
                QVERIFY(writer.finish());
                QCOMPARE(entry, whole);
            }
        }
    }

    void unstructured_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QStringLiteral("Lunch on Friday") << QByteArray("Subject: Lunch on Friday\n");
        // Leading, doubled and trailing blanks stay as given.
        QTest::newRow("kept blanks") << QStringLiteral(" two  spaces ") << QByteArray("Subject:  two  spaces \n");
        // CRLF and LF each become one space, so a value can never start a new header line.
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc") << QByteArray("Subject: a b c\n");
        QTest::newRow("non-ascii") << QString::fromUtf8("Caf\xC3\xA9")
                                   << QByteArray("Subject: =?utf-8?B?Q2Fmw6k=?=\n");
        // Text that already looks like an encoded word is itself encoded, so a reader does not
        // decode it as given.
        QTest::newRow("looks encoded") << QStringLiteral("=?x?B?QQ==?=")
                                       << QByteArray("Subject: =?utf-8?B?PT94P0I/UVE9PT89?=\n");
        // The line "Subject: " plus 13 words is 73 bytes; adding " word" would make 78 > 76, so
        // the fold comes before the 14th word and the continuation starts with a blank.
        QTest::newRow("folded ascii")
            << QStringLiteral("word ").repeated(16).trimmed()
            << QByteArray("Subject: word word word word word word word word word word word word word\n"
                          " word word word\n");
    }

    void unstructured()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(UnstructuredHeader("Subject", value), expected);
        // The appended field must equal the standalone one even though the 200-byte line in
        // kBefore precedes it.
        QByteArray message = kBefore;
        AppendUnstructuredHeader(message, "Subject", value);
        QCOMPARE(message, kBefore + expected);
    }

    void encodedWordsFold()
    {
        // Long non-ASCII text: words of at most 75 characters on lines of
        // at most 76, split between whole characters.
        const QString text = QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80 ").repeated(30);
        // Each repeat mixes two three-byte UTF-8 characters with a four-byte one (a surrogate pair
        // in QString), so a split could land inside either kind.
        const QByteArray field = UnstructuredHeader("Subject", text);
        QVERIFY(linesFit(field, 76));
        QString decoded;
        // mid(8) drops "Subject:", and simplified() joins the folded lines so the words separate
        // on single spaces.
        for (QByteArray word : field.mid(8).simplified().split(' ')) {
            QVERIFY(word.startsWith("=?utf-8?B?") && word.endsWith("?="));
            QVERIFY(word.size() <= 75);
            // Drops the 10-byte "=?utf-8?B?" prefix and the 2-byte "?=" suffix before Base64
            // decoding.
            const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12));
            // A word ending inside a character would decode with replacement characters and fail
            // this round trip.
            QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);   // whole characters only
            decoded += QString::fromUtf8(bytes);
        }
        // The text's own spaces travel inside the encoded words, while the blanks between words
        // are folding only, so joining without separators restores the text.
        QCOMPARE(decoded, text);
    }

    void addresses_data()
    {
        QTest::addColumn<QList<MailMailbox>>("mailboxes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("name and address")
            << QList<MailMailbox>{{QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com")},
                                  {QStringLiteral("Bob"), QStringLiteral("bob@example.com")}}
            << QByteArray("To: Ann Lee <ann@example.com>, Bob <bob@example.com>\n");
        // Only the non-ASCII display name is encoded; the address stays plain.
        QTest::newRow("non-ascii name only is encoded")
            << QList<MailMailbox>{{QString::fromUtf8("J\xC3\xBCrgen"), QStringLiteral("j@example.com")},
                                  {QStringLiteral("Bob"), QStringLiteral("bob@example.com")}}
            << QByteArray("To: =?utf-8?B?SsO8cmdlbg==?= <j@example.com>, Bob <bob@example.com>\n");
        // The comma and quotes force a quoted string, with each inner quote escaped by a
        // backslash.
        QTest::newRow("comma in name is quoted")
            << QList<MailMailbox>{{QStringLiteral("Lee, \"Ann\""), QStringLiteral("ann@example.com")}}
            << QByteArray("To: \"Lee, \\\"Ann\\\"\" <ann@example.com>\n");
        // An address without a name is written bare; a name without an address becomes the empty
        // group "Bob:;".
        QTest::newRow("address alone and name alone")
            << QList<MailMailbox>{{QString(), QStringLiteral("ann@example.com")}, {QStringLiteral("Bob"), QString()}}
            << QByteArray("To: ann@example.com, Bob:;\n");
        // Line breaks become a space in the name and vanish from the address, whose angle brackets
        // are also stripped.
        QTest::newRow("line break and brackets in address")
            << QList<MailMailbox>{{QStringLiteral("A\r\nB"), QStringLiteral("<a@x\r\n.com>")}}
            << QByteArray("To: A B <a@x.com>\n");
        // The first line reaches 74 bytes with " Carl"; " Dorn" would make 79, so the fold falls
        // at the last blank that fits, here inside a display name.
        QTest::newRow("folded between entries")
            << QList<MailMailbox>{{QStringLiteral("Ann Lee"), QStringLiteral("ann.lee@example.com")},
                                  {QStringLiteral("Bob Stone"), QStringLiteral("bob.stone@example.com")},
                                  {QStringLiteral("Carl Dorn"), QStringLiteral("carl.dorn@example.com")}}
            << QByteArray("To: Ann Lee <ann.lee@example.com>, Bob Stone <bob.stone@example.com>, Carl\n"
                          " Dorn <carl.dorn@example.com>\n");
    }

    void addresses()
    {
        QFETCH(QList<MailMailbox>, mailboxes);
        QFETCH(QByteArray, expected);
        QCOMPARE(AddressHeader("To", mailboxes), expected);
        QByteArray message = kBefore;
        AppendAddressHeader(message, "To", mailboxes);
        QCOMPARE(message, kBefore + expected);
    }

    void displayText()
    {
        // Empty and blank entries between semicolons are dropped, and single quotes around an
        // address are stripped. A bare name without '@' becomes a name with an empty address.
        const QList<MailMailbox> boxes =
            MailboxesFromDisplayText(QStringLiteral("Ann Lee; bob@example.com;; ; 'carl@example.com'"));
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(boxes[0].name, QStringLiteral("Ann Lee"));
        QVERIFY(boxes[0].address.isEmpty());
        QCOMPARE(boxes[1].address, QStringLiteral("bob@example.com"));
        QCOMPARE(boxes[2].address, QStringLiteral("carl@example.com"));
    }

    void parameters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QStringLiteral("report.pdf")
                               << QByteArray("Content-Disposition: attachment; filename=\"report.pdf\"\n");
        // A non-ASCII value takes the extended form filename* with charset, empty language and
        // percent-encoded bytes; the space becomes %20.
        QTest::newRow("non-ascii")
            << QString::fromUtf8("B\xC3\xBC" "cher 1.pdf")
            << QByteArray("Content-Disposition: attachment; filename*=utf-8''B%C3%BCcher%201.pdf\n");
        // 30 two-byte characters give 60 %XX triplets; after the charset prefix the segments hold
        // 9, 10, 10 and 1 characters so each line stays within 76. Every segment but the last ends
        // in ';'.
        QTest::newRow("long non-ascii is continued")
            << QString::fromUtf8("\xC3\xA9").repeated(30)
            << QByteArray("Content-Disposition: attachment;\n"
                          " filename*0*=utf-8''%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9;\n"
                          " filename*1*=%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9;\n"
                          " filename*2*=%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9;\n"
                          " filename*3*=%C3%A9\n");
    }

    void parameters()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        // The standalone folder returns its whole field from field().
        HeaderFolder folder("Content-Disposition");
        folder.addWord("attachment");
        folder.addParameter("filename", value);
        QCOMPARE(folder.field(), expected);
        QVERIFY(linesFit(expected, 76));

        QByteArray message = kBefore;
        // The in-place folder writes onto the end of message and is finished with end(), not read
        // with field().
        HeaderFolder inPlace(message, "Content-Disposition");
        inPlace.addWord("attachment");
        inPlace.addParameter("filename", value);
        inPlace.end();
        QCOMPARE(message, kBefore + expected);
    }

    void attachmentNames_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("name");
        // Everything up to the last '\\' or '/' is dropped.
        QTest::newRow("windows path") << QStringLiteral("C:\\Docs\\plan.txt") << QStringLiteral("plan.txt");
        QTest::newRow("unix path") << QStringLiteral("docs/plan.txt") << QStringLiteral("plan.txt");
        // Each quote or control character becomes '_', so CR LF gives two underscores.
        QTest::newRow("quotes and controls") << QStringLiteral("a\"b\r\nc.txt") << QStringLiteral("a_b__c.txt");
        // Bidirectional overrides and isolates and C1 controls are replaced too, so the name
        // cannot display in a changed order.
        QTest::newRow("bidirectional override") << QStringLiteral("\u202Eexe.txt") << QStringLiteral("_exe.txt");
        QTest::newRow("C1 control and isolate") << QStringLiteral("a\u0085b\u2067.txt") << QStringLiteral("a_b_.txt");
        // A path ending in a separator leaves an empty name.
        QTest::newRow("only a folder") << QStringLiteral("docs/") << QString();
    }

    void attachmentNames()
    {
        QFETCH(QString, stored);
        QFETCH(QString, name);
        QCOMPARE(AttachmentPartName(stored), name);
    }

    void contentTypes_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QByteArray>("type");
        // Surrounding blanks are trimmed and the type is lowercased.
        QTest::newRow("valid") << QStringLiteral(" Image/JPEG ") << QByteArray("image/jpeg");
        // Parameters after ';' are dropped.
        QTest::newRow("with parameter") << QStringLiteral("text/plain; charset=x") << QByteArray("text/plain");
        // A missing type, a missing subtype, line breaks or a multipart type all fall back to
        // application/octet-stream.
        QTest::newRow("absent") << QString() << QByteArray("application/octet-stream");
        QTest::newRow("no subtype") << QStringLiteral("image") << QByteArray("application/octet-stream");
        QTest::newRow("header injection") << QStringLiteral("text/plain\r\nX: y")
                                          << QByteArray("application/octet-stream");
        QTest::newRow("multipart not as base64") << QStringLiteral("multipart/mixed")
                                                 << QByteArray("application/octet-stream");
    }

    void contentTypes()
    {
        QFETCH(QString, tag);
        QFETCH(QByteArray, type);
        QCOMPARE(AttachmentContentType(tag), type);
    }

    void contentIds_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("field");
        // The id is wrapped in angle brackets; surrounding blanks and existing brackets are
        // removed first.
        QTest::newRow("bare") << QStringLiteral("image001.png@01D9") << QByteArray("Content-ID: <image001.png@01D9>\n");
        QTest::newRow("bracketed") << QStringLiteral(" <a.b@c> ") << QByteArray("Content-ID: <a.b@c>\n");
        // An absent, empty, blank-containing, line-breaking or non-ASCII id gives no field at all,
        // not a cleaned-up one.
        QTest::newRow("absent") << QString() << QByteArray();
        QTest::newRow("empty brackets") << QStringLiteral("<>") << QByteArray();
        QTest::newRow("blank inside") << QStringLiteral("a b@c") << QByteArray();
        QTest::newRow("header injection") << QStringLiteral("a@b>\r\nX-Y: z") << QByteArray();
        QTest::newRow("non-ASCII") << QString::fromUtf8("\xC3\xA9@x") << QByteArray();
    }

    void contentIds()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, field);
        QCOMPARE(ContentIdField(stored), field);
    }

    void htmlCharset_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<quint32>("codePage");
        QTest::addColumn<QByteArray>("charset");
        // A usable label in the HTML wins over the code page (65001, shown below to mean UTF-8),
        // and the name is lowercased.
        QTest::newRow("meta token") << QByteArray("<meta content=\"text/html; charset=windows-1252\">") << 65001u
                                    << QByteArray("windows-1252");
        QTest::newRow("quoted, upper case") << QByteArray("<meta CHARSET=\"ISO-8859-1\">") << 0u
                                            << QByteArray("iso-8859-1");
        QTest::newRow("ends at ;") << QByteArray("charset=utf-8;x") << 0u << QByteArray("utf-8");
        // The value ends at the quote, so nothing after it reaches the header.
        QTest::newRow("no header injection") << QByteArray("charset=latin1\"\r\nBcc: y>") << 0u
                                             << QByteArray("latin1");
        // Only names a reader can decode by label the part.
        QTest::newRow("misspelt: the bytes' code page") << QByteArray("<meta charset=us-asci>caf\xe9") << 1252u
                                                         << QByteArray("windows-1252");
        // With an unusable label and code page 0, bytes that are valid UTF-8 give utf-8.
        QTest::newRow("misspelt on UTF-8 bytes") << QByteArray("charset=\"x-user-defined\">caf\xc3\xa9") << 0u
                                                 << QByteArray("utf-8");
        QTest::newRow("alias, any case") << QByteArray("charset=US-ASCII") << 1252u << QByteArray("us-ascii");
        // Labels naming UTF-16 or "unicode" are not used for 8-bit bytes: valid UTF-8 gives utf-8,
        // anything else gives the code page.
        QTest::newRow("unicode on UTF-8 bytes") << QByteArray("charset=unicode\">caf\xc3\xa9") << 1252u
                                                << QByteArray("utf-8");
        QTest::newRow("utf-16 on 8-bit bytes") << QByteArray("charset=utf-16\">caf\xe9") << 1252u
                                               << QByteArray("windows-1252");
        // Without a label the code page decides; with page 0, valid UTF-8 gives utf-8 and other
        // 8-bit bytes give windows-1252.
        QTest::newRow("none: the bytes' code page") << QByteArray("caf\xe9") << 1250u << QByteArray("windows-1250");
        QTest::newRow("none: UTF-8 page") << QByteArray("x") << 65001u << QByteArray("utf-8");
        QTest::newRow("none, unknown page, UTF-8") << QByteArray("caf\xc3\xa9") << 0u << QByteArray("utf-8");
        QTest::newRow("none, unknown page, 8-bit") << QByteArray("caf\xe9") << 0u << QByteArray("windows-1252");
    }

    void htmlCharset()
    {
        QFETCH(QByteArray, html);
        QFETCH(quint32, codePage);
        QFETCH(QByteArray, charset);
        QCOMPARE(HtmlCharset(html, codePage), charset);
    }

    void fromQuoting_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("expected");
        // A line starting with any number of '>' followed by "From " gains one more '>'.
        QTest::newRow("separator") << QByteArray("a\nFrom x\n") << QByteArray("a\n>From x\n");
        // The start of the text counts as a line start even with no newline before it.
        QTest::newRow("quoted separator") << QByteArray(">>From x") << QByteArray(">>>From x");
        // "From:" lacks the blank after From, so a header line stays untouched.
        QTest::newRow("header From:") << QByteArray("From: a\n") << QByteArray("From: a\n");
        QTest::newRow("inside a line") << QByteArray("a From x") << QByteArray("a From x");
    }

    void fromQuoting()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, expected);
        QCOMPARE(QuoteFromLines(message), expected);
    }

    void dates()
    {
        // 2025-06-05 07:03:00 UTC, summer time in Berlin.
        QCOMPARE(SeparatorDate(1749106980), QByteArray("Thu Jun 05 09:03:00 2025"));
        // The same instant in header form, with the numeric summer offset of the pinned zone.
        QCOMPARE(HeaderDate(1749106980), QByteArray("Thu, 05 Jun 2025 09:03:00 +0200"));
        // A winter instant gets the one-hour offset instead.
        QCOMPARE(HeaderDate(946684800), QByteArray("Sat, 01 Jan 2000 01:00:00 +0100"));
        // Even a tiny message gets the fixed fallback separator and the closing blank line.
        QCOMPARE(MboxEntry("x\n", std::nullopt), QByteArray("From - Tue Jun 10 12:00:00 2025\nx\n\n"));

        // A missing time, zero and the all-ones value each give no time.
        QVERIFY(!MailTime(std::nullopt));
        QVERIFY(!MailTime(0));
        QVERIFY(!MailTime(0xFFFFFFFFFFFFFFFFULL));
        // 2100-01-01: past 2038, no wrap.
        QCOMPARE(MailTime(157469184000000000ULL), std::optional<qint64>(4102444800LL));
    }

    void rtf()
    {
        const QByteArray text = "{\\rtf1\\ansi hello world}";
        // CompressedRtfOfLiterals builds a stream of literal bytes only, with the given declared
        // raw size.
        QCOMPARE(DecompressRtf(CompressedRtfOfLiterals(text, quint32(text.size()))), text);
        // The declared raw size bounds the output.
        QCOMPARE(DecompressRtf(CompressedRtfOfLiterals(text, 10)), text.left(10));

        // A reference into the preloaded dictionary: "{\rtf1\ansi" (offset 0, 11 bytes), then "}".
        QByteArray stream(16, '\0');
        const QByteArray contents = QByteArray("\x05\x00\x09}\x0D\x20", 6);
        // The 16-byte header holds four little-endian 32-bit fields. The first counts the bytes
        // after it (12 header bytes plus contents), the second is the raw size (12, the length of
        // the expected output) and the third selects the format; the fourth stays zero.
        qToLittleEndian<quint32>(quint32(contents.size() + 12), stream.data());
        qToLittleEndian<quint32>(12, stream.data() + 4);
        qToLittleEndian<quint32>(0x75465A4C, stream.data() + 8);
        QCOMPARE(DecompressRtf(stream + contents), QByteArray("{\\rtf1\\ansi}"));

        QByteArray raw(16, '\0');
        qToLittleEndian<quint32>(12 + 6, raw.data());
        qToLittleEndian<quint32>(6, raw.data() + 4);
        // A different format value, whose 6 content bytes come out unchanged.
        qToLittleEndian<quint32>(0x414C454D, raw.data() + 8);
        QCOMPARE(DecompressRtf(raw + "{\\rtf}"), QByteArray("{\\rtf}"));

        // Input shorter than the 16-byte header gives a null array, not an empty one.
        QVERIFY(DecompressRtf(QByteArray(8, 'x')).isNull());
        QByteArray unknown = CompressedRtfOfLiterals(text, 100);
        qToLittleEndian<quint32>(0x12345678, unknown.data() + 8);
        // An unrecognised format value also gives null.
        QVERIFY(DecompressRtf(unknown).isNull());
        // Cut short and oversized claims stop at the bytes that are there.
        const QByteArray cut = CompressedRtfOfLiterals(text, 0xFFFFFFFF).left(20);
        // A stream cut to 20 bytes gives null rather than partial text.
        QVERIFY(DecompressRtf(cut).isNull());
        // Despite the largest possible declared raw size, output stops where the stream's bytes
        // end.
        QCOMPARE(DecompressRtf(CompressedRtfOfLiterals(text, 0xFFFFFFFF)), text);
    }
};

// QTEST_GUILESS_MAIN supplies main without a GUI application. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMimeHelpers)
#include "tst_mimehelpers.moc"
