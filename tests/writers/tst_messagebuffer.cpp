#include "tests/writers/FileBytes.h"
#include "tests/writers/FileSizeLimit.h"
#include "tests/writers/WriterTestItems.h"
#include "writers/MailDates.h"
#include "writers/MailWriter.h"
#include "writers/MboxFile.h"
#include "writers/MessageBuffer.h"
#include "writers/MimeEncoding.h"
#include "writers/OutputFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Base64 as Qt encodes it, cut into lines of 76.
QByteArray plainBase64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype pos = 0; pos < encoded.size(); pos += 76) {
        if (pos > 0)
            out += '\n';
        out += encoded.mid(pos, 76);
    }
    return out;
}

// Text with lines that start like separators, blanks at line ends, 8-bit
// bytes and lines of every length around the 76 limit.
QByteArray randomText(QRandomGenerator &random, qsizetype lines)
{
    static const QByteArray starts[] = {"From ", ">From ", ">>From x", "From", "F", "", ">", " From "};
    QByteArray text;
    for (qsizetype i = 0; i < lines; ++i) {
        text += starts[random.bounded(int(std::size(starts)))];
        const int length = random.bounded(160);
        for (int k = 0; k < length; ++k) {
            const int pick = random.bounded(20);
            text += pick == 0 ? char(0x80 + random.bounded(128)) : pick == 1 ? ' ' : pick == 2 ? '=' : char('a' + pick);
        }
        if (random.bounded(4) == 0)
            text += ' ';
        text += '\n';
    }
    return text;
}

// A buffer's pieces joined, with the largest piece.
struct Collected {
    QByteArray bytes;
    qsizetype largest = 0;
    int pieces = 0;
};

MessageBuffer::Sink into(Collected &collected)
{
    return [&collected](QByteArrayView piece) {
        collected.bytes += piece;
        collected.largest = qMax(collected.largest, piece.size());
        ++collected.pieces;
        return true;
    };
}

// Whether a message buffer hands on exactly the expected encoding of one
// part, in pieces no larger than its piece size.
bool encodesInBuffer(void (MessageBuffer::*encode)(QByteArrayView), QByteArrayView input, const QByteArray &expected)
{
    QByteArray storage;
    Collected collected;
    MessageBuffer buffer(storage, MessageBuffer::Form::Message, into(collected));
    (buffer.*encode)(input);
    return buffer.finish() && collected.bytes == expected && collected.largest <= MessageBuffer::kPieceSize;
}

UuidSource countingUuids()
{
    auto counter = std::make_shared<uint>(0);
    return [counter] { return QUuid(++*counter, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
}

PstItem mailItem(const QString &subject, const QByteArray &attachmentData = QByteArray())
{
    const StoreText t{true};
    PstItem item;
    item.kind = ItemKind::Mail;
    MessageOf(item).subject = std::make_unique<PstSubject>();
    MessageOf(item).subject->text = t(subject);
    MessageOf(item).body = t(QStringLiteral("From the body of ") + subject + QStringLiteral("\r\nbye"));
    if (!attachmentData.isNull()) {
        auto attachment = std::make_unique<PstAttachment>();
        attachment->longFilename = t(QStringLiteral("data.bin"));
        attachment->data = attachmentData;
        item.attachments.push_back(std::move(attachment));
    }
    return item;
}

} // namespace

class TestMessageBuffer : public QObject
{
    Q_OBJECT

private slots:
    // The table-driven encoder against Qt's, on every length around line
    // and group ends, and on data encoded in several pieces.
    void base64MatchesQt()
    {
        QRandomGenerator random(1);
        QList<qsizetype> sizes;
        for (qsizetype size = 0; size <= 400; ++size)
            sizes << size;
        for (qsizetype lines : {56, 57, 12287, 12288, 12289, 30000})
            sizes << lines * 57 - 1 << lines * 57 << lines * 57 + 1 << lines * 57 + 2;
        for (const qsizetype size : sizes) {
            const QByteArray data = randomBytes(random, size);
            const QByteArray expected = plainBase64Lines(data);
            QCOMPARE(Base64LinesSize(size), expected.size());
            QCOMPARE(EncodeBase64Lines(data), expected);

            QVERIFY(encodesInBuffer(&MessageBuffer::base64Lines, data, expected));
        }
    }

    // Quoted-printable straight into the buffer, in pieces of whole lines,
    // gives the lines of the whole text, none of them starting like a
    // separator, so a mailbox never needs to quote them.
    void quotedPrintableInPlace()
    {
        QRandomGenerator random(2);
        for (const qsizetype lines : {0, 1, 3, 50, 20000}) {
            const QByteArray text = randomText(random, lines);
            const QByteArray expected = EncodeQuotedPrintable(text);
            QCOMPARE(QuoteFromLines(expected), expected);
            QVERIFY(encodesInBuffer(&MessageBuffer::quotedPrintable, text, expected));
        }
    }

    // A text part's encoding chosen and written in one pass is the two-pass
    // result: line ends made LF, the choice made on that text, then the
    // encoding; taken back cleanly to base64 when the count says so, also
    // behind a large part that filled most of a piece, and counted first
    // for a text too large to take back.
    void textBodyInOnePass_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qsizetype>("before");   // base64 bytes written first

        const QByteArray cjk = QString::fromUtf8("你好，世界。").toUtf8();
        QTest::newRow("empty") << QByteArray() << qsizetype(0);
        QTest::newRow("LF") << QByteArray("one\ntwo\n") << qsizetype(0);
        QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << qsizetype(0);
        QTest::newRow("lone CR") << QByteArray("one\rtwo\r") << qsizetype(0);
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb\n\rc") << qsizetype(0);
        QTest::newRow("CR at the end") << QByteArray("end\r") << qsizetype(0);
        QTest::newRow("blank before CR LF") << QByteArray("a \r\nb\t\r\nc \rd ") << qsizetype(0);
        QTest::newRow("From after CR LF") << QByteArray("x\r\nFrom y\r\n>From z\rFrom") << qsizetype(0);
        QTest::newRow("76 before CR LF") << QByteArray(76, 'x') + "\r\n" + QByteArray(76, 'y') << qsizetype(0);
        QTest::newRow("77 before CR") << QByteArray(77, 'x') + "\r" + QByteArray(75, 'y') + " \r\n" << qsizetype(0);
        QTest::newRow("escape at 75 before CR LF") << QByteArray(74, 'x') + "\xe9\r\nz" << qsizetype(0);
        QTest::newRow("soft break before From")
            << QByteArray(75, 'x') + "From y\r\n" << qsizetype(0);
        // One escaped byte in six of the text: quoted-printable just holds.
        QTest::newRow("at the sixth") << QByteArray("\xe9" "abcd\r\n") << qsizetype(0);
        QTest::newRow("past the sixth") << QByteArray("\xe9" "abc\r\n") << qsizetype(0);
        QTest::newRow("CJK with CR LF") << (cjk + "\r\n").repeated(3) << qsizetype(0);
        QTest::newRow("CJK across normalized pieces") << (cjk + "\r\n").repeated(2000) << qsizetype(0);
        QTest::newRow("CJK without CR") << (cjk + "\n").repeated(2000) << qsizetype(0);
        QTest::newRow("CJK behind a large part") << (cjk + "\r\n").repeated(2000) << qsizetype(900 * 1024);
        QTest::newRow("text behind a large part") << QByteArray("a line\r\n").repeated(20000)
                                                  << qsizetype(900 * 1024);
        QTest::newRow("large text") << QByteArray("From a line = \r\n").repeated(40000) << qsizetype(0);
        QTest::newRow("large text with CR") << QByteArray("From a line = \r").repeated(100000) << qsizetype(0);
        QTest::newRow("large CJK") << (cjk + "\r\n").repeated(20000) << qsizetype(0);
    }

    void textBodyInOnePass()
    {
        QFETCH(QByteArray, text);
        QFETCH(qsizetype, before);
        const QByteArray normalized = NormalizeLineEnds(text);
        const bool base64 = ChooseTransferEncoding(normalized) == TransferEncoding::Base64;
        const QByteArray data(before, 'd');
        QByteArray expected = EncodeBase64Lines(data) + "\nContent-Type: text/plain\n";
        expected += base64 ? "Content-Transfer-Encoding: base64\n\n" + EncodeBase64Lines(normalized)
                           : "Content-Transfer-Encoding: quoted-printable\n\n" + EncodeQuotedPrintable(normalized);
        expected += "\n";

        // The same storage, first for a large message and then for this one.
        QByteArray storage;
        for (const bool afterLarge : {false, true}) {
            if (afterLarge) {
                Collected large;
                MessageBuffer first(storage, MessageBuffer::Form::Message, into(large));
                first.base64Lines(QByteArray(3 * 1024 * 1024, 'L'));
                first.textBody(QByteArray("x\r\n").repeated(100000));
                QVERIFY(first.finish());
            }
            Collected collected;
            MessageBuffer buffer(storage, MessageBuffer::Form::Message, into(collected));
            buffer.base64Lines(data);
            buffer.text("\nContent-Type: text/plain\n");
            buffer.textBody(text);
            buffer.text("\n");
            QVERIFY(buffer.finish());
            QCOMPARE(collected.bytes, expected);
            QVERIFY(collected.largest <= MessageBuffer::kPieceSize);
        }

        // The encoder's own count is the count of the text with LF line ends.
        TextTally tally;
        QByteArray qp(QuotedPrintableBound(text.size()), Qt::Uninitialized);
        qp.truncate(EncodeQuotedPrintableTo(text, qp.data(), &tally) - qp.constData());
        QCOMPARE(qp, EncodeQuotedPrintable(normalized));
        QCOMPARE(tally.size, normalized.size());
        QCOMPARE(tally.escaped, TallyText(text).escaped);
        QCOMPARE(ChooseTransferEncoding(tally), ChooseTransferEncoding(normalized));
    }

    // A mailbox entry built in the buffer is the entry of the whole message
    // text: separator lines of the own text quoted wherever they stand,
    // large parts handed on in pieces of about a megabyte.
    void mailboxEntryQuotesOnlyOwnText()
    {
        QRandomGenerator random(3);
        const QByteArray large = randomBytes(random, 3 * 1024 * 1024 + 5);
        const QByteArray body = randomText(random, 40);
        const QList<QByteArray> texts = {
            "Subject: plain\n\n",
            "From x\n>From y\nX-Head: From z\n\n",
            "x",          // a line that the next part goes on with
            "\nFrom after an encoded part\n",
            ">>>From deep\nFrom",
            "",
        };
        for (const qsizetype attachment : {0, 100, 3 * 1024 * 1024 + 5}) {
            QByteArray whole;
            QByteArray storage;
            Collected collected;
            MessageBuffer buffer(storage, MessageBuffer::Form::MailboxEntry, into(collected));
            buffer.separator(std::nullopt);
            for (const QByteArray &text : texts) {
                buffer.text(text);
                whole += text;
                if (text.endsWith('\n')) {
                    buffer.base64Lines(large.left(attachment));
                    whole += EncodeBase64Lines(large.left(attachment));
                    buffer.text("\n");
                    whole += '\n';
                    buffer.quotedPrintable(body);
                    whole += EncodeQuotedPrintable(body);
                }
            }
            QVERIFY(buffer.finish());
            QCOMPARE(collected.bytes, MboxEntry(whole, std::nullopt));
            QVERIFY(collected.largest <= MessageBuffer::kPieceSize);
            // A small message goes out in one piece.
            QCOMPARE(collected.pieces == 1, attachment < MessageBuffer::kPieceSize);
        }

        // A sink that stops ends the writing.
        QByteArray storage;
        int calls = 0;
        MessageBuffer stopped(storage, MessageBuffer::Form::MailboxEntry, [&calls](QByteArrayView) {
            return ++calls < 2;
        });
        stopped.base64Lines(large);
        stopped.text("x\n");
        QVERIFY(!stopped.finish());
        QCOMPARE(calls, 2);
    }

    // The dates from the C library's zone rules are Qt's local dates, in
    // zones with summer time, half hours, odd old offsets and none, from
    // 1601 to 9999.
    void localDatesMatchQt()
    {
        const QByteArray zone = qgetenv("TZ");
        QRandomGenerator random(4);
        for (const char *name : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                                 "Europe/Amsterdam", "America/St_Johns", "UTC"}) {
            qputenv("TZ", name);
            const LocalTimeZone reread;
            QList<qint64> times = {0, -1, 2147483647, 2147483648LL, -11644473600LL, 253402300799LL};
            for (int i = 0; i < 3000; ++i)
                times << qint64(random.generate64() % 265046774400ULL) - 11644473600LL;
            for (int i = 0; i < 3000; ++i)
                times << qint64(random.bounded(2200000000U)) + 600000000LL;
            for (const qint64 t : times) {
                const QDateTime local = QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime);
                const int offset = local.offsetFromUtc() / 60;
                const QByteArray zoneText = (offset < 0 ? "-" : "+")
                    + QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0')
                    + QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0');
                QCOMPARE(SeparatorDate(t),
                         QLocale::c().toString(local, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1());
                QCOMPARE(HeaderDate(t),
                         QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1()
                             + zoneText);
                const QDateTime wall = LocalWallTime(t);
                QCOMPARE(wall.date(), local.date());
                QCOMPARE(wall.time(), local.time());
                const quint64 fileTime = quint64(t + 11644473600LL) * 10000000ULL;
                const int year = local.date().year();
                QCOMPARE(MailTime(fileTime).has_value(), fileTime != 0 && year >= 1601 && year <= 9999);
            }
        }
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    }

    // The mailbox stays open from mail to mail: a mail that fails is cut
    // off again, the next one follows the last whole mail, and a folder
    // change and return append to the first file as reopening would.
    void keptOpenMailbox()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath(QStringLiteral("Inbox/"));
        const QString second = dir.filePath(QStringLiteral("Sent/"));
        const QString reference = dir.filePath(QStringLiteral("Reference/"));
        for (const QString &folder : {first, second, reference})
            QVERIFY(QDir().mkpath(folder));
        const QByteArray large(2 * 1024 * 1024, 'L');

        MailWriter<Format2003> writer(countingUuids());
        WriterContext<Format2003> context;
        const auto write = [&](const PstItem &item, const QString &folder) {
            context.outputDir = OutputDirectory::atPath(folder);
            writer.WriteMailItem(item, context);
        };
        // The reference opens the file for every mail, and takes as many
        // boundaries.
        MailWriter<Format2003> referenceWriter(countingUuids());
        const auto writeReference = [&](const PstItem &item, const QString &folder) {
            WriterContext<Format2003> once;
            once.outputDir = OutputDirectory::atPath(folder);
            referenceWriter.WriteMailItem(item, once);
            QCOMPARE(once.failedItems, 0);
        };

        const PstItem failing = mailItem(QStringLiteral("too large"), large);
        const PstItem mails[] = {mailItem(QStringLiteral("one")), mailItem(QStringLiteral("two"), QByteArray(3000, 'x')),
                                 mailItem(QStringLiteral("elsewhere")), mailItem(QStringLiteral("three"))};
        write(mails[0], first);
        writeReference(mails[0], reference);
        const qint64 afterOne = QFileInfo(first + QStringLiteral("Inbox.mbox")).size();
        {
            // Room for a small mail, not for the large one.
            const FileSizeLimit limit(rlim_t(afterOne + 64 * 1024));
            write(failing, first);
            QCOMPARE(context.failedItems, 1);
            QCOMPARE(QFileInfo(first + QStringLiteral("Inbox.mbox")).size(), afterOne);
        }
        writeReference(failing, second);
        write(mails[1], first);
        writeReference(mails[1], reference);
        write(mails[2], second);
        writeReference(mails[2], second);
        write(mails[3], first);
        writeReference(mails[3], reference);
        QCOMPARE(context.failedItems, 1);
        context.outputs.closeAll();
        QCOMPARE(context.outputs.takeLostItems(FolderOutputs::Mail), 0);

        const QByteArray written = ReadAll(first + QStringLiteral("Inbox.mbox"));
        QCOMPARE(written.count("\nFrom - "), 2);
        QCOMPARE(written, ReadAll(reference + QStringLiteral("Reference.mbox")));
        QCOMPARE(ReadAll(second + QStringLiteral("Sent.mbox")).count("Subject: elsewhere"), 2);
    }
};

QTEST_GUILESS_MAIN(TestMessageBuffer)
#include "tst_messagebuffer.moc"
