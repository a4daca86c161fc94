/*
 * Integration test that runs every sample PST store on disk through the item decoder and the mail
 * writer, then reads the resulting mbox back with an external Python reader. check decodes one
 * store and writes each non-folder mail item into one temporary Inbox.mbox. In the same order it
 * collects MailContentFromItem records, and compareMessage matches those records to the reader's
 * JSON messages by position, recursing into attached messages. The time zone is pinned before any
 * store is read.
 */
#include "store/PstFormatProbe.h"
#include "tests/support/DecodedStore.h"
#include "tests/support/TestPaths.h"
#include "tests/writers/ReadMbox.h"
#include "writers/MailItemContent.h"
#include "writers/MailWriter.h"
#include "writers/MimeAttachment.h"
#include "writers/MimeEncoding.h"
#include "writers/MimeHeaders.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

// Stores whose senders are Exchange users with their SMTP addresses kept
// beside the directory names.
const QSet<QString> kSmtpSenders = {
    QStringLiteral("pstsdk-sample1.pst"),
    QStringLiteral("pstsdk-sample2.pst"),
    QStringLiteral("pstsdk-submessage.pst"),
    QStringLiteral("tika-testPST_variousBodyTypes.pst"),
};

// Both sides go through CleanHeaderText and whitespace simplification, so folding and runs of
// spaces cause no false mismatches.
QString simple(const QString &text)
{
    return CleanHeaderText(text).simplified();
}

// What a reader must show of one message, checked against Python's view.
void compareMessage(const QString &where, const MailContent &mail, const QJsonObject &read)
{
    // An empty object means the reader produced no message at this position.
    QVERIFY2(!read.isEmpty(), qPrintable(where));
    QCOMPARE(simple(read["subject"].toString()), simple(mail.subject));
    const QString from = read["from"].toString();
    // The sender's name and address only need to appear somewhere in the reader's From text, and
    // each is checked only when the item has one.
    if (!simple(mail.from.name).isEmpty())
        QVERIFY2(from.contains(simple(mail.from.name)), qPrintable(where + QStringLiteral(": ") + from));
    if (!mail.from.address.isEmpty())
        QVERIFY2(from.contains(mail.from.address.trimmed()), qPrintable(where + QStringLiteral(": ") + from));
    const QString to = read["to"].toString();
    // Each To address must occur in the reader's To text; display names are not checked here.
    for (const MailMailbox &box : mail.to)
        QVERIFY2(to.contains(simple(box.address)), qPrintable(where + QStringLiteral(": ") + to));
    // The date is compared as seconds since the epoch, so whatever offset the reader prints, only
    // the instant counts.
    if (mail.date) {
        const QDateTime date = QDateTime::fromString(read["date"].toString(), Qt::ISODate);
        QCOMPARE(date.toSecsSinceEpoch(), *mail.date);
    }

    const QJsonObject body = read["body"].toObject();
    switch (mail.body.kind) {
    case MailBody::Kind::Plain:
        // Plain text must match exactly once line ends are normalized, since the reader returns
        // decoded text.
        QCOMPARE(body["text"].toString(), QString::fromUtf8(NormalizeLineEnds(mail.body.bytes)));
        break;
    case MailBody::Kind::Html: {
        QCOMPARE(body["type"].toString(), QStringLiteral("text/html"));
        const QByteArray bytes = NormalizeLineEnds(mail.body.bytes);
        // Only a UTF-8 HTML body is compared character for character. For other charsets the bytes
        // are read as Latin-1 here, one character per byte, and only the lengths are compared.
        if (mail.body.charset == "utf-8")
            QCOMPARE(body["text"].toString(), QString::fromUtf8(bytes));
        else
            QCOMPARE(body["text"].toString().size(), QString::fromLatin1(bytes).size());
        break;
    }
    case MailBody::Kind::Rtf:
        // An RTF body is checked only by its opening control word.
        QVERIFY(body["text"].toString().startsWith(QLatin1String("{\\rtf")));
        break;
    case MailBody::Kind::None:
        break;
    }

    const QJsonArray attachments = read["attachments"].toArray();
    QCOMPARE(attachments.size(), qsizetype(mail.attachments.size()));
    // Unnamed attachments are numbered only among themselves, which matches the writer's "fileno
    // N" names; the second unnamed part is "fileno 1" whatever its index.
    int unnamed = 0;
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const MailAttachment &expected = mail.attachments[size_t(i)];
        const QJsonObject part = attachments[i].toObject();
        QString name = AttachmentPartName(expected.name);
        if (name.isEmpty())
            name = QStringLiteral("fileno %1").arg(unnamed++);
        QCOMPARE(part["name"].toString(), name);
        // An attached message must arrive as message/rfc822. It is compared recursively, and its
        // name is added to the location text used in failure messages.
        if (expected.message) {
            QCOMPARE(part["type"].toString(), QStringLiteral("message/rfc822"));
            compareMessage(where + QStringLiteral(" / ") + name, *expected.message, part["message"].toObject());
        } else {
            // Every other part must decode to exactly the stored data bytes.
            QCOMPARE(QByteArray::fromBase64(part["data"].toString().toLatin1()), expected.data);
        }
    }
}

} // namespace

class TestMailFixtures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void fixtures_data()
    {
        // Rows come from TestPaths; when there are no samples, the whole test is skipped instead
        // of failed.
        if (!TestPaths::addFixtureRows())
            QSKIP("no sample PST files");
    }

    // Every mail of every sample through the item decoder and the writer,
    // read back with Python's mailbox and email.
    void fixtures()
    {
        QFETCH(QString, path);
        // A store detected as format 1 is read with Format2002; any other result uses Format2003.
        if (DetectPstFormat(path) == 1)
            check<Format2002>(path);
        else
            check<Format2003>(path);
    }

private:
    template <class F>
    void check(const QString &path)
    {
        const QString name = QFileInfo(path).fileName();
        const DecodedStore<F> store(path);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString outputDir = dir.path() + QStringLiteral("/Inbox/");
        // The Inbox folder must exist before writing; the mailbox read back later is Inbox.mbox
        // inside it.
        QVERIFY(QDir().mkpath(outputDir));
        MailWriter<F> writer;
        WriterContext<F> context;
        context.outputDir = OutputDirectory::atPath(outputDir);

        std::vector<MailContent> written;
        // Folders and non-mail items are skipped. The order of writing here is the order the
        // messages must have in the mbox, because the records are paired with them by index later.
        for (const auto &[nid, item] : store.items) {
            if (item->folder || item->kind != ItemKind::Mail)
                continue;
            writer.WriteMailItem(*item, context);
            written.push_back(MailContentFromItem<F>(*item));
        }
        // No item may fail, and each sample must give at least its known number of mails.
        QCOMPARE(context.failedItems, 0);
        QVERIFY(int(written.size()) >= ExpectedSampleCounts().value(name).mails);
        // A store without mail leaves nothing to read back.
        if (written.empty())
            return;

        // For these stores every sender must resolve to an Internet address containing "@", not to
        // a directory name.
        if (kSmtpSenders.contains(name)) {
            for (const MailContent &mail : written)
                QVERIFY2(mail.from.address.contains(QLatin1Char('@')), qPrintable(mail.from.address));
        }
        if (name == QLatin1String("tika-testPST.pst")) {
            // The forwarded message comes whole, with its own .docx.
            const bool docx = std::any_of(written.begin(), written.end(), [](const MailContent &mail) {
                return std::any_of(mail.attachments.begin(), mail.attachments.end(), [](const MailAttachment &a) {
                    return a.message && std::any_of(a.message->attachments.begin(), a.message->attachments.end(),
                                                     [](const MailAttachment &inner) {
                                                         return inner.name.endsWith(QLatin1String(".docx"))
                                                             && !inner.data.isEmpty();
                                                     });
                });
            });
            QVERIFY(docx);
        }

        // The Python reader parses the whole mailbox and returns one JSON object per message, in
        // file order.
        const QJsonArray messages = ReadMboxWithPython(outputDir + QStringLiteral("Inbox.mbox"));
        QCOMPARE(messages.size(), qsizetype(written.size()));
        // Messages are paired with the written records by index, which is why the counts must
        // match first.
        for (qsizetype i = 0; i < messages.size(); ++i)
            compareMessage(QStringLiteral("message %1").arg(i), written[size_t(i)], messages[i].toObject());
    }
};

QTEST_GUILESS_MAIN(TestMailFixtures)
#include "tst_mailfixtures.moc"
