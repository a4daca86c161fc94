/*
 * Golden-output and behaviour tests for the mbox mail writer. Each kCases entry builds a PstItem
 * through a StoreText converter, Unicode or ANSI. write() passes that item to MailWriter with a
 * counting UUID source, so the MIME boundaries are predictable and the mbox text can be compared
 * byte for byte. Other slots check sender and SMTP-address choice through MailContentFromItem,
 * read every case back with an external Python mailbox reader, and cover inline images, a
 * multi-megabyte attachment and failed writes counted in WriterContext. The zone is pinned to
 * Europe/Berlin because the expected From lines and Date headers show local time.
 */
#include "items/PstItem.h"
#include "tests/writers/CompressedRtf.h"
#include "tests/writers/FileBytes.h"
#include "tests/support/TestPaths.h"
#include "tests/writers/ReadMbox.h"
#include "tests/writers/WriterTestItems.h"
#include "writers/MailItemContent.h"
#include "writers/MailWriter.h"
#include "writers/MboxFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <ctime>
#include <functional>

namespace {

// 2025-06-05 07:03:00 and 07:05:00 UTC.
constexpr quint64 kSubmitted = 133935805800000000ULL;
// kDelivered is two minutes after kSubmitted. In the first case the mbox From line shows the
// submit time and the Date header shows the delivery time, both in Berlin summer time (+0200).
constexpr quint64 kDelivered = 133935807000000000ULL;

// Texts of an item as its store holds them: UTF-16LE for Unicode stores,
// windows-1252 bytes (given as Latin-1 here) for ANSI stores.
using Texts = StoreText;

// Only fields given a non-null string are set, so a null QString leaves that property missing; the
// fallback cases use this to model absent names and addresses.
PstRecipient recipient(const Texts &t, int type, const QString &name, const QString &email,
                       const QString &smtp = QString())
{
    PstRecipient r;
    r.recipientType = type;
    if (!name.isNull())
        r.displayName = t(name);
    if (!email.isNull())
        r.emailAddress = t(email);
    if (!smtp.isNull())
        r.smtpAddress = t(smtp);
    return r;
}

// An empty longName stands for an attachment without a stored name. With an empty mimeTag the
// expected output shows the type application/octet-stream.
std::unique_ptr<PstAttachment> attachment(const QByteArray &longName, const QByteArray &data,
                                          const QByteArray &mimeTag = QByteArray())
{
    auto a = std::make_unique<PstAttachment>();
    a->longFilename = longName;
    a->data = data;
    a->mimeTag = mimeTag;
    return a;
}

// Vectors hold the last table row first, as the decoder leaves them.
template <class T>
void inTableOrder(std::vector<T> &rows)
{
    // The expected texts list rows in the order the cases write them. Because of this reversal,
    // the writer must emit vector elements from last to first.
    std::reverse(rows.begin(), rows.end());
}

// The unicode flag also selects Format2003 over Format2002 in write(), and make receives the
// matching text converter.
struct Case {
    const char *name;
    bool unicode;
    std::function<std::unique_ptr<PstItem>(const Texts &)> make;
    const char *expected;
};

// The result is a bare IPM.Note with an empty message-field block; t goes unused because no text
// is set.
std::unique_ptr<PstItem> mail(const Texts &t)
{
    auto item = std::make_unique<PstItem>();
    item->kind = ItemKind::Mail;
    item->messageClass = "IPM.Note";
    item->message = std::make_unique<PstMessageFields>();
    (void)t;
    return item;
}

// This replaces any existing subject with a new PstSubject that holds only the text bytes.
void subject(PstItem &item, const QByteArray &text)
{
    item.message->subject = std::make_unique<PstSubject>();
    item.message->subject->text = text;
}

// The boundaries in the expected texts come from the counting UUID source. The outer
// multipart/mixed takes the first UUID, the multipart/alternative body the second, and nested
// messages continue the count.
const Case kCases[] = {
    {"complete recipients, plain body", true,
     [](const Texts &t) {
         auto item = mail(t);
         PstMessageFields &m = *item->message;
         m.clientSubmitTime = kSubmitted;
         m.messageDeliveryTime = kDelivered;
         m.sentRepresentingName = t(u"Eve Example"_qs);
         m.sentRepresentingEmailAddress = t(u"eve@example.com"_qs);
         m.displayTo = t(u"Ann Lee; Bob"_qs);
         subject(*item, t(u"Hello"_qs));
         m.body = t(u"Hi Ann,\r\nsee you.\r\n"_qs);
         // Types 1, 2 and 3 land in To, Cc and Bcc; the type 0 recipient appears in no header.
         item->recipients = {recipient(t, 1, u"Ann Lee"_qs, u"ann@example.com"_qs),
                             recipient(t, 1, u"Bob"_qs, u"bob@example.com"_qs),
                             recipient(t, 2, u"Carl"_qs, u"carl@example.com"_qs),
                             recipient(t, 3, u"Dora"_qs, u"dora@example.com"_qs),
                             recipient(t, 0, u"Nobody"_qs, u"no@example.com"_qs)};
         inTableOrder(item->recipients);
         return item;
     },
     R"--(From - Thu Jun 05 09:03:00 2025
To: Ann Lee <ann@example.com>, Bob <bob@example.com>
Cc: Carl <carl@example.com>
Bcc: Dora <dora@example.com>
From: Eve Example <eve@example.com>
Subject: Hello
Date: Thu, 05 Jun 2025 09:05:00 +0200
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: multipart/alternative;
 boundary="00000002-0000-0000-0000-000000000000"

--00000002-0000-0000-0000-000000000000
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable

Hi Ann,
see you.

--00000002-0000-0000-0000-000000000000--
--00000001-0000-0000-0000-000000000000--

)--"},
    {"recipient fallbacks and non-ASCII subject", true,
     [](const Texts &t) {
         auto item = mail(t);
         PstMessageFields &m = *item->message;
         // A one-letter name in a Unicode store is not used, so From shows the bare address. With
         // no submit or delivery time there is no Date header, and the From line carries the same
         // date as every other undated case.
         m.sentRepresentingName = t(u"E"_qs);
         m.sentRepresentingEmailAddress = t(u"eve@example.com"_qs);
         m.displayTo = t(u"Ann Lee; Bob; Fay"_qs);
         m.displayCc = t(u"Carl Dorn"_qs);
         // Four repetitions are too long for one encoded word, so the expected header holds three
         // base64 encoded words on folded lines.
         subject(*item, t(u"Gr\u00FC\u00DFe aus K\u00F6ln \u2014 "_qs.repeated(4).trimmed()));
         // Ann Lee has no address and is left out of To, and Bob has only an SMTP address and
         // appears bare. Fay's directory-name address gives way to her SMTP address, and Carl
         // Dorn, who has no address at all, becomes the empty group "Carl Dorn:;".
         item->recipients = {recipient(t, 1, u"Ann Lee"_qs, QString()),
                             recipient(t, 1, QString(), QString(), u"bob@example.com"_qs),
                             recipient(t, 1, u"Fay"_qs, u"/O=ORG/OU=FIRST GROUP/CN=FAY"_qs, u"fay@example.com"_qs),
                             recipient(t, 2, u"Carl Dorn"_qs, QString())};
         inTableOrder(item->recipients);
         return item;
     },
     R"--(From - Tue Jun 10 12:00:00 2025
To: bob@example.com, Fay <fay@example.com>
Cc: Carl Dorn:;
From: eve@example.com
Subject: =?utf-8?B?R3LDvMOfZSBhdXMgS8O2bG4g4oCUIEdyw7zDn2UgYXVzIEvDtmxu?=
 =?utf-8?B?IOKAlCBHcsO8w59lIGF1cyBLw7ZsbiDigJQgR3LDvMOfZSBhdXMgS8O2bG4g?=
 =?utf-8?B?4oCU?=
MIME-Version: 1.0


)--"},
    {"ANSI texts in their code page", false,
     [](const Texts &t) {
         auto item = mail(t);
         PstMessageFields &m = *item->message;
         m.clientSubmitTime = kSubmitted;
         // ANSI texts are raw code-page bytes, set directly instead of through t; they are written
         // as UTF-8 encoded words.
         m.sentRepresentingName = "Zo\xeb";
         // With no display text or recipients, To falls back to the received-by address.
         m.receivedByEmailAddress = t(u"ann@example.com"_qs);
         subject(*item, "Caf\xe9 \x80 10");
         // Body lines starting with "From " or ">From" come out as =46 and =3E in
         // quoted-printable, so no body line starts with "From" in the mbox; the reader still
         // decodes the original text.
         m.body = "Caf\xe9\r\nFrom here\r\n>From there\r\n";
         return item;
     },
     R"--(From - Thu Jun 05 09:03:00 2025
To: ann@example.com
From: =?utf-8?B?Wm/Dqw==?=
Subject: =?utf-8?B?Q2Fmw6kg4oKsIDEw?=
Date: Thu, 05 Jun 2025 09:03:00 +0200
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: multipart/alternative;
 boundary="00000002-0000-0000-0000-000000000000"

--00000002-0000-0000-0000-000000000000
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable

Caf=C3=A9
=46rom here
=3EFrom there

--00000002-0000-0000-0000-000000000000--
--00000001-0000-0000-0000-000000000000--

)--"},
    {"ANSI sender address alone, HTML body", false,
     [](const Texts &t) {
         auto item = mail(t);
         PstMessageFields &m = *item->message;
         // With only an address, an ANSI sender uses that address as the quoted display name too.
         m.sentRepresentingEmailAddress = t(u"eve@example.com"_qs);
         // With no subject set, the conversation topic becomes the Subject header.
         m.conversationTopic = t(u"Topic"_qs);
         // The HTML body wins and the plain body is not written at all. Code page 1252 becomes
         // charset "windows-1252", "=" is escaped as =3D, and the long line is split with a soft
         // break "=".
         m.bodyHtml = "<HTML><BODY><meta content=\"text/html; charset=windows-1252\">caf\xe9 a=b</BODY></HTML>";
         m.bodyHtmlCodePage = 1252;
         m.body = "plain";
         return item;
     },
     R"--(From - Tue Jun 10 12:00:00 2025
From: "eve@example.com" <eve@example.com>
Subject: Topic
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: multipart/alternative;
 boundary="00000002-0000-0000-0000-000000000000"

--00000002-0000-0000-0000-000000000000
Content-Type: text/html; charset="windows-1252"
Content-Transfer-Encoding: quoted-printable

<HTML><BODY><meta content=3D"text/html; charset=3Dwindows-1252">caf=E9 a=3D=
b</BODY></HTML>
--00000002-0000-0000-0000-000000000000--
--00000001-0000-0000-0000-000000000000--

)--"},
    {"RTF body alone", true,
     [](const Texts &t) {
         auto item = mail(t);
         PstMessageFields &m = *item->message;
         subject(*item, t(u"Rich"_qs));
         // The compressed RTF is decompressed into a text/rtf part that holds the literal
         // unchanged.
         m.rtfCompressed = CompressedRtfOfLiterals("{\\rtf1\\ansi hi}", 15);
         // The attachment follows the alternative part inside the outer multipart/mixed, and "abc"
         // encodes to YWJj.
         item->attachments.push_back(attachment(t(u"a.txt"_qs), "abc"));
         return item;
     },
     R"--(From - Tue Jun 10 12:00:00 2025
Subject: Rich
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: multipart/alternative;
 boundary="00000002-0000-0000-0000-000000000000"

--00000002-0000-0000-0000-000000000000
Content-Type: text/rtf
Content-Transfer-Encoding: quoted-printable

{\rtf1\ansi hi}
--00000002-0000-0000-0000-000000000000--
--00000001-0000-0000-0000-000000000000
Content-Type: application/octet-stream; name="a.txt"
Content-Description: a.txt
Content-Disposition: attachment; filename="a.txt"
Content-Transfer-Encoding: base64

YWJj
--00000001-0000-0000-0000-000000000000--

)--"},
    {"report lines", true,
     [](const Texts &t) {
         auto item = mail(t);
         // The report class adds a second text/plain part after the body, holding the original
         // subject and display-to as header-like lines.
         item->messageClass = "report.ipm.note.ndr";
         PstMessageFields &m = *item->message;
         subject(*item, t(u"Undeliverable: Lunch"_qs));
         m.body = t(u"Delivery failed."_qs);
         m.originalSubject = t(u"Lunch"_qs);
         m.originalDisplayTo = t(u"Ann Lee"_qs);
         return item;
     },
     R"--(From - Tue Jun 10 12:00:00 2025
Subject: Undeliverable: Lunch
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: multipart/alternative;
 boundary="00000002-0000-0000-0000-000000000000"

--00000002-0000-0000-0000-000000000000
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable

Delivery failed.
--00000002-0000-0000-0000-000000000000--
--00000001-0000-0000-0000-000000000000
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable

Subject: Lunch
To: Ann Lee
--00000001-0000-0000-0000-000000000000--

)--"},
    {"attachments", true,
     [](const Texts &t) {
         auto item = mail(t);
         subject(*item, t(u"Files"_qs));
         // Only the last path component is kept, so the part is named plan.txt.
         item->attachments.push_back(attachment(t(u"C:\\Docs\\plan.txt"_qs), "plan"));
         // Unnamed attachments are numbered in order among themselves: this one becomes "fileno 0"
         // and the empty one below becomes "fileno 1".
         item->attachments.push_back(attachment(QByteArray(), "x"));
         // The double quotes become underscores, the MIME tag sets the content type, and the
         // non-ASCII name is written as a percent-encoded utf-8 name*= parameter plus an
         // encoded-word description.
         item->attachments.push_back(attachment(t(u"B\u00FCcher \"neu\".pdf"_qs), "%PDF", t(u"application/pdf"_qs)));
         // An attachment without data still gets its part, with an empty base64 body.
         item->attachments.push_back(attachment(QByteArray(), QByteArray()));
         // This encoded name is too long for one line, so it is split into the numbered
         // continuations name*0* and name*1*.
         item->attachments.push_back(attachment(t(u"\u00C4rger mit dem \u00DCberweisungstr\u00E4ger 2025.xlsx"_qs), "PK"));
         inTableOrder(item->attachments);
         return item;
     },
     R"--(From - Tue Jun 10 12:00:00 2025
Subject: Files
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: application/octet-stream; name="plan.txt"
Content-Description: plan.txt
Content-Disposition: attachment; filename="plan.txt"
Content-Transfer-Encoding: base64

cGxhbg==
--00000001-0000-0000-0000-000000000000
Content-Type: application/octet-stream; name="fileno 0"
Content-Description: fileno 0
Content-Disposition: attachment; filename="fileno 0"
Content-Transfer-Encoding: base64

eA==
--00000001-0000-0000-0000-000000000000
Content-Type: application/pdf; name*=utf-8''B%C3%BCcher%20_neu_.pdf
Content-Description: =?utf-8?B?QsO8Y2hlciBfbmV1Xy5wZGY=?=
Content-Disposition: attachment; filename*=utf-8''B%C3%BCcher%20_neu_.pdf
Content-Transfer-Encoding: base64

JVBERg==
--00000001-0000-0000-0000-000000000000
Content-Type: application/octet-stream; name="fileno 1"
Content-Description: fileno 1
Content-Disposition: attachment; filename="fileno 1"
Content-Transfer-Encoding: base64


--00000001-0000-0000-0000-000000000000
Content-Type: application/octet-stream;
 name*0*=utf-8''%C3%84rger%20mit%20dem%20%C3%9Cberweisungstr%C3%A4ger%20202;
 name*1*=5.xlsx
Content-Description: =?utf-8?B?w4RyZ2VyIG1pdCBkZW0gw5xiZXJ3ZWlzdW5nc3Ry?=
 =?utf-8?B?w6RnZXIgMjAyNS54bHN4?=
Content-Disposition: attachment;
 filename*0*=utf-8''%C3%84rger%20mit%20dem%20%C3%9Cberweisungstr%C3%A4ger;
 filename*1*=%202025.xlsx
Content-Transfer-Encoding: base64

UEs=
--00000001-0000-0000-0000-000000000000--

)--"},
    {"attached message", true,
     [](const Texts &t) {
         auto item = mail(t);
         subject(*item, t(u"Fwd: Inner"_qs));
         item->message->body = t(u"outer"_qs);
         auto inner = mail(t);
         subject(*inner, t(u"Inner"_qs));
         inner->message->sentRepresentingName = t(u"Ann Lee"_qs);
         inner->message->sentRepresentingEmailAddress = t(u"ann@example.com"_qs);
         inner->message->body = t(u"inner text"_qs);
         inner->attachments.push_back(attachment(t(u"a.txt"_qs), "abc"));
         auto holder = attachment(QByteArray(), QByteArray());
         // With attach method 5 and an attached message, the part becomes message/rfc822 with 7bit
         // encoding. The inner message is written inline without an mbox From line, and its
         // boundaries continue the counter at 3 and 4.
         holder->attachMethod = 5;
         holder->attachedMessage = std::move(inner);
         item->attachments.push_back(std::move(holder));
         return item;
     },
     R"--(From - Tue Jun 10 12:00:00 2025
Subject: Fwd: Inner
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: multipart/alternative;
 boundary="00000002-0000-0000-0000-000000000000"

--00000002-0000-0000-0000-000000000000
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable

outer
--00000002-0000-0000-0000-000000000000--
--00000001-0000-0000-0000-000000000000
Content-Type: message/rfc822
Content-Description: fileno 0
Content-Disposition: attachment; filename="fileno 0"
Content-Transfer-Encoding: 7bit

From: Ann Lee <ann@example.com>
Subject: Inner
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000003-0000-0000-0000-000000000000"

--00000003-0000-0000-0000-000000000000
Content-Type: multipart/alternative;
 boundary="00000004-0000-0000-0000-000000000000"

--00000004-0000-0000-0000-000000000000
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable

inner text
--00000004-0000-0000-0000-000000000000--
--00000003-0000-0000-0000-000000000000
Content-Type: application/octet-stream; name="a.txt"
Content-Description: a.txt
Content-Disposition: attachment; filename="a.txt"
Content-Transfer-Encoding: base64

YWJj
--00000003-0000-0000-0000-000000000000--

--00000001-0000-0000-0000-000000000000--

)--"},
    {"no message fields", false,
     [](const Texts &) {
         // Without a message-field block a message is still written, with Subject "Unknown" and
         // only the attachment part.
         auto item = std::make_unique<PstItem>();
         item->kind = ItemKind::Mail;
         item->attachments.push_back(attachment("note.txt", "n"));
         return item;
     },
     R"--(From - Tue Jun 10 12:00:00 2025
Subject: Unknown
MIME-Version: 1.0
Content-Type: multipart/mixed;
 boundary="00000001-0000-0000-0000-000000000000"

--00000001-0000-0000-0000-000000000000
Content-Type: application/octet-stream; name="note.txt"
Content-Description: note.txt
Content-Disposition: attachment; filename="note.txt"
Content-Transfer-Encoding: base64

bg==
--00000001-0000-0000-0000-000000000000--

)--"},
};

} // namespace

class TestMailWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void golden_data()
    {
        QTest::addColumn<int>("index");
        // There is one row per case, named after it; the row carries only the index into kCases.
        for (int i = 0; i < int(std::size(kCases)); ++i)
            QTest::newRow(kCases[i].name) << i;
    }

    void golden()
    {
        QFETCH(int, index);
        const Case &c = kCases[index];
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Each golden run uses a fresh temporary directory, so the mailbox holds only this case's
        // message.
        const QString mbox = write(c, dir.path() + QStringLiteral("/Inbox/"));
        QFile file(mbox);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Setting DUMP copies the actual mailbox to /tmp for inspection. The seek back is needed
        // because readAll left the file at its end.
        if (qEnvironmentVariableIsSet("DUMP")) {
            QFile dump(QStringLiteral("/tmp/golden-%1.txt").arg(index));
            dump.open(QIODevice::WriteOnly);
            dump.write(file.readAll());
            file.seek(0);
        }
        // The expected text must match exactly, including the blank line that ends the message.
        QCOMPARE(QString::fromUtf8(file.readAll()), QString::fromUtf8(c.expected));
    }

    // The sender: a Unicode store's needs a name of two characters or an
    // Internet address of six bytes; an ANSI store's takes what is there.
    void sender_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedAddress");
        const QString none;
        QTest::newRow("unicode both") << true << u"Eve"_qs << u"eve@example.com"_qs << u"Eve"_qs << u"eve@example.com"_qs;
        // "E" is one character, below the two-character minimum for Unicode stores, so no name
        // results.
        QTest::newRow("unicode one-letter name") << true << u"E"_qs << none << none << none;
        QTest::newRow("unicode two letters") << true << u"Ed"_qs << none << u"Ed"_qs << none;
        // In a Unicode store an address without "@" is dropped while the name stays.
        QTest::newRow("unicode address without @") << true << u"Eve"_qs << u"/O=ORG/CN=EVE"_qs << u"Eve"_qs << none;
        QTest::newRow("unicode short address") << true << none << u"e@x.c"_qs << none << none;
        QTest::newRow("ansi address alone") << false << none << u"eve@example.com"_qs << u"eve@example.com"_qs
                                            << u"eve@example.com"_qs;
        // An ANSI store keeps a one-letter name.
        QTest::newRow("ansi one-letter name") << false << u"E"_qs << none << u"E"_qs << none;
        // An ANSI store keeps a directory-name address as well.
        QTest::newRow("ansi address without @") << false << u"Eve"_qs << u"/O=ORG/CN=EVE"_qs << u"Eve"_qs
                                                << u"/O=ORG/CN=EVE"_qs;
    }

    void sender()
    {
        QFETCH(bool, unicode);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedAddress);
        const Texts t{unicode};
        auto item = mail(t);
        if (!name.isNull())
            item->message->sentRepresentingName = t(name);
        if (!address.isNull())
            item->message->sentRepresentingEmailAddress = t(address);
        // senderOf picks Format2003 for Unicode and Format2002 for ANSI, in the same way as
        // write().
        const MailMailbox from = senderOf(unicode, *item);
        QCOMPARE(from.name, expectedName);
        QCOMPARE(from.address, expectedAddress);
    }

    // An address without "@" gives way to a stored SMTP address: the
    // represented sender's first, else the sender's.
    void senderSmtpAddress_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("representingSmtp");
        QTest::addColumn<QString>("senderSmtp");
        QTest::addColumn<QString>("expected");
        const QString none;
        const QString dn = u"/O=ORG/CN=EVE"_qs;
        QTest::newRow("unicode directory name") << true << dn << u"eve@example.com"_qs << none << u"eve@example.com"_qs;
        QTest::newRow("unicode sender's only") << true << dn << none << u"eve@example.com"_qs << u"eve@example.com"_qs;
        QTest::newRow("unicode represented first") << true << dn << u"boss@example.com"_qs << u"eve@example.com"_qs
                                                   << u"boss@example.com"_qs;
        // When there is no address at all, the represented sender's SMTP address fills in.
        QTest::newRow("unicode no address") << true << none << u"eve@example.com"_qs << none << u"eve@example.com"_qs;
        // An address that already contains "@" is kept even when an SMTP address exists.
        QTest::newRow("unicode Internet address kept") << true << u"eve@old.example"_qs << u"eve@example.com"_qs
                                                       << none << u"eve@old.example"_qs;
        // An SMTP address without "@" is not used either, which leaves no address.
        QTest::newRow("unicode SMTP without @") << true << dn << u"EVE"_qs << none << none;
        QTest::newRow("ansi directory name") << false << dn << u"eve@example.com"_qs << none << u"eve@example.com"_qs;
        // Without any SMTP address, an ANSI store keeps the directory name.
        QTest::newRow("ansi without SMTP") << false << dn << none << none << dn;
    }

    void senderSmtpAddress()
    {
        QFETCH(bool, unicode);
        QFETCH(QString, address);
        QFETCH(QString, representingSmtp);
        QFETCH(QString, senderSmtp);
        QFETCH(QString, expected);
        const Texts t{unicode};
        auto item = mail(t);
        // "Eve" passes the name rules in both store kinds, so only the address varies between
        // rows.
        item->message->sentRepresentingName = t(u"Eve"_qs);
        if (!address.isNull())
            item->message->sentRepresentingEmailAddress = t(address);
        if (!representingSmtp.isNull())
            item->message->sentRepresentingSmtpAddress = t(representingSmtp);
        if (!senderSmtp.isNull())
            item->message->senderSmtpAddress = t(senderSmtp);
        const MailMailbox from = senderOf(unicode, *item);
        QCOMPARE(from.name, u"Eve"_qs);
        QCOMPARE(from.address, expected);
    }

    // Every case in one mailbox, read back by Python's mailbox and email.
    void independentReader()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString outputDir = dir.path() + QStringLiteral("/Inbox/");
        QString mbox;
        // Each case appends to the same Inbox.mbox, so message i of the reader's output is
        // kCases[i].
        for (const Case &c : kCases)
            mbox = write(c, outputDir);
        const QJsonArray messages = ReadMboxWithPython(mbox);
        QCOMPARE(messages.size(), qsizetype(std::size(kCases)));

        const QJsonObject plain = messages[0].toObject();
        QCOMPARE(plain["to"].toString(), QStringLiteral("Ann Lee <ann@example.com>, Bob <bob@example.com>"));
        QCOMPARE(plain["from"].toString(), QStringLiteral("Eve Example <eve@example.com>"));
        // The +0200 of the Date header stays as the offset in the reader's ISO text.
        QCOMPARE(plain["date"].toString(), QStringLiteral("2025-06-05T09:05:00+02:00"));
        QCOMPARE(plain["body"]["text"].toString(), QStringLiteral("Hi Ann,\nsee you.\n"));
        // The reader reports parse defects for each message, and none are allowed.
        QCOMPARE(plain["defects"].toArray().size(), 0);

        const QJsonObject fallbacks = messages[1].toObject();
        QCOMPARE(fallbacks["subject"].toString(),
                 QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 ").repeated(4).trimmed());
        QCOMPARE(fallbacks["to"].toString(), QStringLiteral("bob@example.com, Fay <fay@example.com>"));
        // The reader keeps the empty group exactly as written.
        QCOMPARE(fallbacks["cc"].toString(), QStringLiteral("Carl Dorn:;"));

        const QJsonObject ansi = messages[2].toObject();
        QCOMPARE(ansi["from"].toString(), QString::fromUtf8("Zo\xC3\xAB"));
        QCOMPARE(ansi["subject"].toString(), QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC 10"));
        // After reading, line ends are LF and the quoted-printable escapes are undone back to
        // "From" and ">From".
        QCOMPARE(ansi["body"]["text"].toString(), QString::fromUtf8("Caf\xC3\xA9\nFrom here\n>From there\n"));

        const QJsonObject html = messages[3].toObject();
        QCOMPARE(html["body"]["type"].toString(), QStringLiteral("text/html"));
        QVERIFY(html["body"]["text"].toString().contains(QString::fromUtf8("caf\xC3\xA9 a=b")));

        // messages[4] is the RTF-only case; messages[5], the report, is not checked here.
        QCOMPARE(messages[4]["body"]["type"].toString(), QStringLiteral("text/rtf"));
        QCOMPARE(messages[4]["body"]["text"].toString(), QStringLiteral("{\\rtf1\\ansi hi}"));

        // messages[6] is the attachments case. Its five parts come back in the listed order, with
        // names decoded from the RFC 2231 and encoded-word forms.
        const QJsonArray files = messages[6]["attachments"].toArray();
        QCOMPARE(files.size(), 5);
        const QStringList names = {QStringLiteral("plan.txt"), QStringLiteral("fileno 0"),
                                   QString::fromUtf8("B\xC3\xBC" "cher _neu_.pdf"), QStringLiteral("fileno 1"),
                                   QString::fromUtf8("\xC3\x84rger mit dem \xC3\x9C" "berweisungstr\xC3\xA4ger 2025.xlsx")};
        const QList<QByteArray> data = {"plan", "x", "%PDF", "", "PK"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(files[i]["name"].toString(), names[i]);
            QCOMPARE(QByteArray::fromBase64(files[i]["data"].toString().toLatin1()), data[i]);
        }
        QCOMPARE(files[2]["type"].toString(), QStringLiteral("application/pdf"));

        // The first attachment of messages[7] is the attached message, which the reader parses as
        // a nested message with its own attachment.
        const QJsonObject attached = messages[7]["attachments"][0].toObject();
        QCOMPARE(attached["type"].toString(), QStringLiteral("message/rfc822"));
        QCOMPARE(attached["message"]["subject"].toString(), QStringLiteral("Inner"));
        QCOMPARE(attached["message"]["body"]["text"].toString(), QStringLiteral("inner text"));
        QCOMPARE(attached["message"]["attachments"][0]["name"].toString(), QStringLiteral("a.txt"));

        QCOMPARE(messages[8]["subject"].toString(), QStringLiteral("Unknown"));
    }

    // An HTML body that shows an attached image by "cid:": the image's part
    // carries its id and type (Unicode items hold both as UTF-16LE), so a
    // reader finds it; an id that cannot stand in a header is left out.
    void inlineImage()
    {
        const Texts t{true};
        auto item = mail(t);
        // The HTML refers to the image by its id without angle brackets; the stored Content-ID
        // below has them.
        item->message->bodyHtml = "<p>Logo: <img src=\"cid:logo.png@01DA1234\"></p>";
        item->message->bodyHtmlCodePage = 65001;
        const QByteArray png("\x89PNG\r\n\x1a\n", 8);
        item->attachments.push_back(attachment(t(u"logo.png"_qs), png, t(u"image/png"_qs)));
        item->attachments.back()->contentId = t(u"<logo.png@01DA1234>"_qs);
        item->attachments.push_back(attachment(t(u"notes.txt"_qs), "n", t(u"text/plain"_qs)));
        // The space in this id keeps it out of the headers, which is why exactly one Content-ID is
        // expected.
        item->attachments.back()->contentId = t(u"two words"_qs);
        inTableOrder(item->attachments);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString outputDir = dir.path() + QStringLiteral("/Inbox/");
        QDir().mkpath(outputDir);
        // CountingUuids gives predictable boundaries, as in write().
        writeAs<Format2003>(*item, CountingUuids(), outputDir);
        const QByteArray written = ReadAll(outputDir + QStringLiteral("Inbox.mbox"));
        QCOMPARE(written.count("Content-ID:"), 1);

        const QJsonArray messages = ReadMboxWithPython(outputDir + QStringLiteral("Inbox.mbox"));
        QCOMPARE(messages.size(), 1);
        const QJsonArray inline_ = messages[0]["inline"].toArray();
        QCOMPARE(inline_.size(), 1);
        // The reader reports the cid without its angle brackets.
        QCOMPARE(inline_[0]["cid"].toString(), QStringLiteral("logo.png@01DA1234"));
        QCOMPARE(inline_[0]["type"].toString(), QStringLiteral("image/png"));
        QCOMPARE(QByteArray::fromBase64(inline_[0]["data"].toString().toLatin1()), png);
        // The text attachment, second in order, keeps its text/plain type even though its id was
        // dropped.
        QCOMPARE(messages[0]["attachments"][1]["type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(messages[0]["defects"].toArray().size(), 0);
    }

    // A large attachment goes to the mailbox in pieces and arrives whole,
    // between two other messages.
    void largeAttachment()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Inbox/"));
        QVERIFY(QDir().mkpath(folder));
        // The extra 7 bytes keep the size off any power-of-two boundary.
        QByteArray data(5 * 1024 * 1024 + 7, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char((i * 131) >> 3);
        const StoreText t{true};
        MailWriter<Format2003> writer;
        WriterContext<Format2003> context;
        context.outputDir = OutputDirectory::atPath(folder);
        // One writer and one context write three messages in order, so the large message sits
        // between two others in one mailbox.
        for (const QString &subject : {QStringLiteral("before"), QStringLiteral("large"), QStringLiteral("after")}) {
            PstItem item;
            item.kind = ItemKind::Mail;
            MessageOf(item).subject = std::make_unique<PstSubject>();
            MessageOf(item).subject->text = t(subject);
            MessageOf(item).body = t(QStringLiteral("From the body of ") + subject);
            if (subject == QLatin1String("large")) {
                auto attachment = std::make_unique<PstAttachment>();
                attachment->longFilename = t(QStringLiteral("large.bin"));
                attachment->data = data;
                item.attachments.push_back(std::move(attachment));
            }
            writer.WriteMailItem(item, context);
        }
        QCOMPARE(context.failedItems, 0);
        const QJsonArray messages = ReadMboxWithPython(folder + QStringLiteral("Inbox.mbox"));
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[1].toObject()[u"subject"].toString(), QStringLiteral("large"));
        QCOMPARE(messages[1].toObject()[u"body"].toObject()[u"text"].toString().trimmed(),
                 QStringLiteral("From the body of large"));
        const QJsonArray attachments = messages[1].toObject()[u"attachments"].toArray();
        QCOMPARE(attachments.size(), 1);
        // The entire attachment must survive the piecewise writing and reading unchanged.
        QVERIFY(attachments[0].toObject()[u"data"].toString().toLatin1() == data.toBase64());
        // The next message still parses with its own subject, so the large part did not run past
        // its boundary.
        QCOMPARE(messages[2].toObject()[u"subject"].toString(), QStringLiteral("after"));
    }

    // A message that cannot be written is counted, and nothing half written stays.
    void failures()
    {
        const Case &c = kCases[0];
        const std::unique_ptr<PstItem> item = c.make(Texts{true});
        MailWriter<Format2003> writer;
        WriterContext<Format2003> context;
        // A relative output path and a folder under /proc that cannot be created must both fail.
        // Each failure adds one to failedItems, and the second call still runs after the first has
        // failed.
        context.outputDir = OutputDirectory::atPath(QStringLiteral("relative/Inbox/"));
        writer.WriteMailItem(*item, context);
        context.outputDir = OutputDirectory::atPath(QStringLiteral("/proc/no-such-folder/Inbox/"));
        writer.WriteMailItem(*item, context);
        QCOMPARE(context.failedItems, 2);
    }

private:

    // Writes the case into <dir>Inbox.mbox with counted boundaries.
    static QString write(const Case &c, const QString &outputDir)
    {
        // The folder must exist before writing; the writer appends Inbox.mbox inside it.
        QDir().mkpath(outputDir);
        const std::unique_ptr<PstItem> item = c.make(Texts{c.unicode});
        uint counter = 0;
        // Each call yields a UUID whose first field is the next count, which gives the boundaries
        // 00000001-0000-... and 00000002-... seen in the expected texts. The counter is local to
        // one write() call, so numbering starts again for each case.
        auto uuids = [&counter] { return QUuid(++counter, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
        if (c.unicode)
            writeAs<Format2003>(*item, uuids, outputDir);
        else
            writeAs<Format2002>(*item, uuids, outputDir);
        return outputDir + QStringLiteral("Inbox.mbox");
    }

    template <class F>
    static void writeAs(const PstItem &item, const UuidSource &uuids, const QString &outputDir)
    {
        // The UUID source is passed into the writer here; the other tests use the default
        // constructor.
        MailWriter<F> writer(uuids);
        WriterContext<F> context;
        context.outputDir = OutputDirectory::atPath(outputDir);
        writer.WriteMailItem(item, context);
    }

    static MailMailbox senderOf(bool unicode, const PstItem &item)
    {
        // Only the from mailbox of the converted content is returned.
        return unicode ? MailContentFromItem<Format2003>(item).from : MailContentFromItem<Format2002>(item).from;
    }
};

QTEST_GUILESS_MAIN(TestMailWriter)
#include "tst_mailwriter.moc"
