/*
 * Tests the writers' preview path. Items built in memory go through PreviewSink, which fills
 * global preview buffers and writes attachment files into a private folder under TMPDIR. The
 * buffers are the body, HTML, charset, attachment names, their lengths and their paths.
 * initTestCase points TMPDIR at a temporary folder, init empties the buffers and the folder before
 * each test, and cleanupTestCase removes the folder. Most cases run for both the Unicode
 * (Format2003) and ANSI (Format2002) layouts, with StoreText encoding expected text the way the
 * item stores it. main also serves as a child process that makes the folder and exits, so a test
 * can check the folder is gone after the program ends.
 */
#include "tests/writers/CompressedRtf.h"
#include "tests/writers/FileBytes.h"
#include "tests/writers/WriterTestItems.h"

#include "browse/FolderRecords.h"
#include "browse/PreviewAttachmentFolder.h"
#include "browse/PreviewBuffers.h"
#include "engine/CImportMails2003.h"
#include "engine/RunState.h"
#include "writers/RtfText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Permission bits and type of a path itself, links not followed; -1 when
// there is nothing.
int ModeOf(const QString &path)
{
    struct stat info;
    // lstat rather than stat, so a symbolic link reports itself as a link and the tests can tell a
    // link apart from the file or folder it points to.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Only the type and the rwx bits survive the mask, e.g. a regular file created 0600 gives
    // S_IFREG | 0600 whatever other mode bits it has.
    return int(info.st_mode & (S_IFMT | 0777));
}

QStringList FilesIn(const QString &folder)
{
    // Hidden and system entries are included so dot files and special entries count, while "." and
    // ".." are not, so an empty folder gives an empty list; names come back sorted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A null name leaves that field unset on the attachment, but an empty non-null name is still
// stored; the "an empty long name" row depends on that difference.
struct Attachment {
    QString longName;   // null: none
    QString shortName;
    QByteArray data;
};

// A mail with these attachments, in table order (the item keeps the last
// row first).
PstItem MailWith(bool unicode, const QList<Attachment> &attachments)
{
    const StoreText t{unicode};
    PstItem item;
    item.kind = ItemKind::Mail;
    item.codePage = 1252;
    for (const Attachment &a : attachments) {
        auto attachment = std::make_unique<PstAttachment>();
        if (!a.longName.isNull())
            attachment->longFilename = t(a.longName);
        if (!a.shortName.isNull())
            attachment->filename = t(a.shortName);
        attachment->data = a.data;
        // Inserting each attachment at begin() reverses the list: inputs A, B, C end up stored as
        // C, B, A, while the tests expect the preview to list them as A, B, C.
        item.attachments.insert(item.attachments.begin(), std::move(attachment));
    }
    return item;
}

// The item through the preview's sink, as the preview loader hands it on.
template <class F>
void Preview(const PstItem &item)
{
    // A default ItemPlace gives the sink no folder node and no output directory.
    PreviewSink<F>().take(item, ItemPlace<F>());
}

// Chooses the format at run time so data rows can carry a plain bool: Unicode items use
// Format2003, ANSI items use Format2002.
void Preview(const PstItem &item, bool unicode)
{
    if (unicode)
        Preview<Format2003>(item);
    else
        Preview<Format2002>(item);
}

} // namespace

// Registers Fill so item-filling callables can be a QTest data column in mailBodies_data and
// appointmentBody_data.
Q_DECLARE_METATYPE(Fill)

// The writers' preview mode: the body buffers, the attachment names and
// files in the private preview folder, and that folder itself.
class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void mailBodies_data();
    void mailBodies();
    void htmlCharsetIsRecorded();
    void rtfText_data();
    void rtfText();
    void attachedMessageAsMime();
    void attachmentFiles_data();
    void attachmentFiles();
    void attachmentsInTableOrder();
    void takenNamesAreNeverReused();
    void appointmentBody_data();
    void appointmentBody();
    void contactsFillNothing();
    void previewAndListEntryStayApart();
    void folderIsPrivate();
    void foreignFolderIsNotUsed_data();
    void foreignFolderIsNotUsed();
    void clearAndRemove();
    void folderGoesWithTheProgram();

private:
    // Lives for the whole run; preview folders, link targets and helper files all sit inside it
    // and go away with it.
    QTemporaryDir m_temp;
};

void TestPreview::initTestCase()
{
    // The preview folder goes below this test's own temporary folder.
    QVERIFY(m_temp.isValid());
    // This must happen before the first PreviewAttachmentFolder call, since folderIsPrivate
    // expects the folder under this path; the child in folderGoesWithTheProgram inherits this
    // environment too.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
}

void TestPreview::init()
{
    // Every test starts from null buffers and an empty folder, so checks such as "g_pPreviewBody
    // is null" only see what that test's preview wrote.
    ClearPreviewBuffers();
    ClearPreviewAttachmentFolder();
}

void TestPreview::cleanupTestCase()
{
    RemovePreviewAttachmentFolder();
}

void TestPreview::mailBodies_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("html");

    const struct {
        const char *name;
        Fill fill;
        const char *body;   // null: the buffer keeps "before"
        QByteArray html;
    } rows[] = {
        {"a plain body", [](PstItem &item, const StoreText &t) { MessageOf(item).body = t("Hello,\r\nAnn"); },
         "Hello,\r\nAnn", QByteArray()},
        {"both bodies: the HTML one only",
         [](PstItem &item, const StoreText &t) {
             MessageOf(item).body = t("plain");
             // The explicit length of 14 keeps the zero byte and "tail"; the expected HTML is
             // "<p>Hi</p>", so the HTML buffer ends at the first zero byte, and the body buffer
             // keeps "before" because an HTML body suppresses the plain one.
             MessageOf(item).bodyHtml = QByteArray("<p>Hi</p>\0tail", 14);
         },
         nullptr, "<p>Hi</p>"},
        {"no message fields", [](PstItem &, const StoreText &) {}, nullptr, QByteArray()},
        {"an RTF body alone: its text",
         [](PstItem &item, const StoreText &) {
             // The \par becomes "\n" and \'e9 is read in code page 1252, so the expected text ends
             // in "é".
             const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0 Hello,\\par Ann\\'e9}";
             // The RTF is packed as literals only, with its uncompressed size given as the raw
             // size.
             MessageOf(item).rtfCompressed = CompressedRtfOfLiterals(rtf, quint32(rtf.size()));
         },
         "Hello,\nAnn\u00e9", QByteArray()},
        {"a plain body before the RTF one",
         [](PstItem &item, const StoreText &t) {
             const QByteArray rtf = "{\\rtf1 rich}";
             MessageOf(item).rtfCompressed = CompressedRtfOfLiterals(rtf, quint32(rtf.size()));
             // With both a plain and an RTF body, the plain one is shown.
             MessageOf(item).body = t("plain");
         },
         "plain", QByteArray()},
        {"a message without body", [](PstItem &item, const StoreText &t) { MessageOf(item).subject = {}; MessageOf(item).displayTo = t("x"); },
         nullptr, QByteArray()},
    };
    // Each row is added twice, as "unicode: ..." and "ansi: ...".
    for (const bool unicode : {true, false}) {
        for (const auto &row : rows)
            QTest::addRow("%s: %s", unicode ? "unicode" : "ansi", row.name)
                << unicode << row.fill << (row.body ? QString::fromUtf8(row.body) : QString()) << row.html;
    }
    // The plain body keeps every stored byte, a zero byte included.
    const Fill zero = [](PstItem &item, const StoreText &t) { MessageOf(item).body = t(QStringLiteral("ab") + QChar(0) + "cd"); };
    // The zero byte row is added by hand for both encodings; the expected body keeps all five
    // characters.
    QTest::newRow("unicode: a zero byte inside the body") << true << zero << QString(QStringLiteral("ab") + QChar(0) + "cd") << QByteArray();
    QTest::newRow("ansi: a zero byte inside the body") << false << zero << QString(QStringLiteral("ab") + QChar(0) + "cd") << QByteArray();
}

void TestPreview::mailBodies()
{
    QFETCH(bool, unicode);
    QFETCH(Fill, fill);
    QFETCH(QString, body);
    QFETCH(QByteArray, html);
    // A six-byte marker, so rows whose body column is null can show that the preview left the body
    // buffer as it was.
    g_pPreviewBody = "before";
    g_nPreviewBodyLen = 6;
    Preview(MakeItem(ItemKind::Mail, fill, unicode), unicode);

    // A null expected body means the marker stays; otherwise the expected bytes are the text as
    // the item stores it, e.g. "plain" encoded by StoreText for that encoding.
    const QByteArray expectedBody = body.isNull() ? QByteArray("before") : StoreText{unicode}(body);
    QCOMPARE(g_pPreviewBody, expectedBody);
    QCOMPARE(g_nPreviewBodyLen, expectedBody.size());
    // Null and empty are checked apart, because QByteArray compares a null array equal to an empty
    // one.
    QCOMPARE(g_pPreviewHtml.isNull(), html.isNull());
    QCOMPARE(g_pPreviewHtml, html);
    QCOMPARE(g_nPreviewHtmlLen, html.size());
    // None of these mails has attachments, so both lists stay empty.
    QVERIFY(g_listAttachmentNames.isEmpty());
    QVERIFY(g_listAttachmentPaths.isEmpty());
}

// The charset the HTML body's bytes are in goes with it, for bodies that do
// not name their own.
void TestPreview::htmlCharsetIsRecorded()
{
    for (const bool unicode : {true, false}) {
        ClearPreviewBuffers();
        PstItem item = MakeItem(ItemKind::Mail, [](PstItem &, const StoreText &) {}, unicode);
        // The bytes are UTF-8, which is what code page 65001 names.
        MessageOf(item).bodyHtml = "<p>\xe4\xbd\xa0</p>";
        // Code page 65001 is recorded as "utf-8", and 1251 below as "windows-1251".
        MessageOf(item).bodyHtmlCodePage = 65001;
        Preview(item, unicode);
        QCOMPARE(g_strPreviewHtmlCharset, QByteArray("utf-8"));

        MessageOf(item).bodyHtmlCodePage = 1251;
        // A second preview of the same item replaces the charset without a clear in between.
        Preview(item, unicode);
        QCOMPARE(g_strPreviewHtmlCharset, QByteArray("windows-1251"));
        ClearPreviewBuffers();
        // Clearing the buffers sets the charset back to null.
        QVERIFY(g_strPreviewHtmlCharset.isNull());
    }
}

void TestPreview::rtfText_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::newRow("paragraphs, tabs and line breaks")
        << QByteArray("{\\rtf1\\ansi a\\par\r\nb\\tab c\\line d}") << QString("a\nb\tc\nd");
    // Font and colour tables, starred destinations and the info group add no text; only "Body"
    // remains.
    QTest::newRow("hidden tables and starred groups")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\*\\generator x;}{\\info{\\title T}}Body}")
        << QString("Body");
    // The \'xx bytes are decoded through the code page set by \ansicpg.
    QTest::newRow("hex bytes in the document's code page")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << QString::fromUtf8("\u041f\u0440\u0438");
    QTest::newRow("unicode characters skip their stand-ins")
        << QByteArray("{\\rtf1\\uc1\\u20320?\\u22909?!}") << QString::fromUtf8("\u4f60\u597d!");
    QTest::newRow("negative unicode numbers")
        << QByteArray("{\\rtf1\\u-3913?}") << QString(QChar(char16_t(0xF0B7)));
    QTest::newRow("escaped braces and backslash") << QByteArray("{\\rtf1 \\{x\\}\\\\}") << QString("{x}\\");
    // Field instructions are dropped and only the field result "link" is kept.
    QTest::newRow("field results but not instructions")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}}}") << QString("link");
    // Groups that are never closed still give their text.
    QTest::newRow("cut off inside a group") << QByteArray("{\\rtf1 abc{\\b de") << QString("abcde");
    // 100000 opening braces with no text and no closing brace must give an empty result.
    QTest::newRow("deep nesting is bounded") << QByteArray(100000, '{') << QString();
    // A control word or hex byte cut off at the end of the data is dropped, and the text before it
    // is kept.
    QTest::newRow("cut off after a backslash") << QByteArray("{\\rtf1 a\\") << QString("a");
    QTest::newRow("cut off inside a hex byte") << QByteArray("{\\rtf1 a\\'4") << QString("a");
}

void TestPreview::rtfText()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    // RtfPlainText is called directly here, without going through a sink.
    QCOMPARE(RtfPlainText(rtf), text);
}

// An attached message's file holds the message as MIME text, named ".eml".
void TestPreview::attachedMessageAsMime()
{
    for (const bool unicode : {true, false}) {
        ClearPreviewAttachmentFolder();
        const StoreText t{unicode};
        PstItem item = MailWith(unicode, {{"note.txt", QString(), "plain"}});
        auto attachment = std::make_unique<PstAttachment>();
        // Attach method 5 marks an embedded message, whose bytes come from attachedMessage rather
        // than data.
        attachment->attachMethod = 5;
        attachment->attachedMessage = std::make_unique<PstItem>(
            MakeItem(ItemKind::Mail, [](PstItem &inner, const StoreText &t) {
                MessageOf(inner).subject = std::make_unique<PstSubject>();
                MessageOf(inner).subject->text = t("Inner subject");
                MessageOf(inner).body = t("Inner body");
            }, unicode));
        // Inserted at the front, so it is the last attachment given and is listed second, after
        // "note.txt".
        item.attachments.insert(item.attachments.begin(), std::move(attachment));
        Preview(item, unicode);

        // The embedded message has no name and is listed as "fileno 0"; unnamed attachments are
        // numbered among themselves, not by their position.
        QCOMPARE(g_listAttachmentNames, (QList<QByteArray>{t("note.txt"), t("fileno 0")}));
        const QString folder = PreviewAttachmentFolder();
        // Each file name starts with its number, and the message file gets ".eml" added to its
        // listed name.
        QCOMPARE(g_listAttachmentPaths, (QStringList{folder + "/0note.txt", folder + "/1fileno 0.eml"}));
        const QByteArray mime = ReadAll(g_listAttachmentPaths[1]);
        // The MIME text uses bare "\n" line ends; the whole text is printed when this check fails.
        QVERIFY2(mime.contains("Subject: Inner subject\n"), mime.constData());
        QVERIFY(mime.contains("MIME-Version: 1.0\n"));
        QVERIFY(mime.contains("Inner body"));
    }
}

void TestPreview::attachmentFiles_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("longName");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("file");

    // 226 letters plus ".pdf" make 230 characters; the name below is 223 letters plus ".backup",
    // also 230.
    const QString name230 = QString(226, u'n') + ".pdf";
    const QString name230LongExtension = QString(223, u'n') + ".backup";
    const QByteArray data = QByteArray("%PDF-1.4 ") + QByteArray(300, 'x');
    // The listed name is always the stored name unchanged; the file name is the number followed by
    // the cleaned last path part. Paths keep only their last part ("0plan.txt", "0.bashrc"), ".."
    // becomes "_", a trailing slash leaves nothing after the number, control characters become
    // "_", and a 230-byte name becomes "Unknownfile1" keeping a short extension.
    const struct {
        const char *name;
        QString longName, shortName;
        QByteArray data;
        QString listed, file;
    } rows[] = {
        {"a long file name", "report.pdf", "REPORT~1.PDF", data, "report.pdf", "0report.pdf"},
        {"the short name without a long one", QString(), "REPORT~1.PDF", data, "REPORT~1.PDF", "0REPORT~1.PDF"},
        {"an empty long name", "", "notes.txt", data, "notes.txt", "0notes.txt"},
        {"no name", QString(), QString(), data, "fileno 0", "0fileno 0"},
        {"a Windows path", "C:\\Docs\\plan.txt", QString(), data, "C:\\Docs\\plan.txt", "0plan.txt"},
        {"a path out of the folder", "../../../.bashrc", QString(), data, "../../../.bashrc", "0.bashrc"},
        {"a name that is \"..\"", "..", QString(), data, "..", "0_"},
        {"a name ending in a slash", "docs/", QString(), data, "docs/", "0"},
        {"control characters", "a\tb\x01.txt", QString(), data, "a\tb\x01.txt", "0a_b_.txt"},
        {"a non-ASCII name", u"R\u00e9sum\u00e9.pdf"_qs, QString(), data, u"R\u00e9sum\u00e9.pdf"_qs, u"0R\u00e9sum\u00e9.pdf"_qs},
        {"a name of 230 bytes", name230, QString(), data, name230, "0Unknownfile1.pdf"},
        {"a name of 230 bytes with a long extension", name230LongExtension, QString(), data, name230LongExtension,
         "0Unknownfile1"},
        {"an attachment of 3 bytes", "tiny.txt", QString(), "abc", "tiny.txt", "0tiny.txt"},
        {"an attachment of 10 bytes", "ten.bin", QString(), "0123456789", "ten.bin", "0ten.bin"},
        {"an attachment without data", "empty.txt", QString(), QByteArray(), "empty.txt", "0empty.txt"},
    };
    for (const bool unicode : {true, false}) {
        for (const auto &row : rows) {
            QTest::addRow("%s: %s", unicode ? "unicode" : "ansi", row.name)
                << unicode << row.longName << row.shortName << row.data << row.listed << row.file;
        }
    }
    // A name that would show other than it reads.
    QTest::addRow("unicode: a right-to-left override")
        << true << u"\u202Eexe.txt"_qs << QString() << data << u"\u202Eexe.txt"_qs << "0_exe.txt";
    // The isolates U+2066 and U+2069 and the line separator U+2028 each become "_", giving
    // "0a_b__.pdf".
    QTest::addRow("unicode: isolates and a line separator")
        << true << u"a\u2066b\u2069\u2028.pdf"_qs << QString() << data << u"a\u2066b\u2069\u2028.pdf"_qs << "0a_b__.pdf";
}

// One attachment: its stored name listed as stored, one file holding all
// its bytes under a plain name inside the private folder.
void TestPreview::attachmentFiles()
{
    QFETCH(bool, unicode);
    QFETCH(QString, longName);
    QFETCH(QString, shortName);
    QFETCH(QByteArray, data);
    QFETCH(QString, listed);
    QFETCH(QString, file);

    Preview(MailWith(unicode, {{longName, shortName, data}}), unicode);
    const QString folder = PreviewAttachmentFolder();
    // The expected listed name as the item stores it, e.g. UTF-16 bytes for Unicode and code page
    // bytes for ANSI.
    const QByteArray stored = StoreText{unicode}(listed);
    QCOMPARE(g_listAttachmentNames, QList<QByteArray>{stored});
    // The length list carries each stored name's size in bytes, zero bytes included.
    QCOMPARE(g_listAttachmentNameLengths, QList<qsizetype>{stored.size()});
    QCOMPARE(g_listAttachmentPaths, QStringList{folder + '/' + file});
    // Exactly one entry is in the folder, so the preview left no extra or temporary files.
    QCOMPARE(FilesIn(folder), QStringList{file});
    QCOMPARE(ReadAll(g_listAttachmentPaths.first()), data);
    // The file is a regular file readable and writable by its owner only.
    QCOMPARE(ModeOf(g_listAttachmentPaths.first()), int(S_IFREG | 0600));
}

void TestPreview::attachmentsInTableOrder()
{
    for (const bool unicode : {true, false}) {
        ClearPreviewAttachmentFolder();
        Preview(MailWith(unicode, {{"a.txt", QString(), "first"},
                                   {QString(), QString(), "second"},
                                   {"a.txt", QString(), "third"},
                                   {QString(), QString(), "fourth"}}),
                unicode);
        const StoreText t{unicode};
        // Both "a.txt" attachments are listed; unnamed ones get "fileno 0" and "fileno 1".
        QCOMPARE(g_listAttachmentNames, (QList<QByteArray>{t("a.txt"), t("fileno 0"), t("a.txt"), t("fileno 1")}));
        const QString folder = PreviewAttachmentFolder();
        // The number prefix keeps files with the same name apart, e.g. "0a.txt" and "2a.txt".
        QCOMPARE(g_listAttachmentPaths, (QStringList{folder + "/0a.txt", folder + "/1fileno 0", folder + "/2a.txt",
                                                     folder + "/3fileno 1"}));
        // The third attachment's bytes are in the file numbered 2, so names, paths and data line
        // up.
        QCOMPARE(ReadAll(folder + "/2a.txt"), QByteArray("third"));

        // Each mail lists its own attachments only.
        ClearPreviewAttachmentFolder();
        // After a clear, a second mail's lists hold only its own single attachment.
        Preview(MailWith(unicode, {{"b.txt", QString(), "x"}}), unicode);
        QCOMPARE(g_listAttachmentNames, QList<QByteArray>{t("b.txt")});
        QCOMPARE(g_listAttachmentPaths.size(), 1);
    }
}

// A file already in the folder is never opened: the attachment takes the
// next number, then "unknown" names; a link is not followed.
void TestPreview::takenNamesAreNeverReused()
{
    const QString folder = PreviewAttachmentFolder();
    QVERIFY(!folder.isEmpty());
    // A file already at the first candidate name; the preview must not overwrite it.
    QVERIFY(WriteAll(folder + "/0report.pdf", "old"));
    Preview(MailWith(true, {{"report.pdf", QString(), "new"}}), true);
    // The taken name is skipped and the number goes up by one.
    QCOMPARE(g_listAttachmentPaths, QStringList{folder + "/1report.pdf"});
    QCOMPARE(ReadAll(folder + "/0report.pdf"), QByteArray("old"));
    QCOMPARE(ReadAll(folder + "/1report.pdf"), QByteArray("new"));

    ClearPreviewAttachmentFolder();
    const QString outside = m_temp.filePath("outside.txt");
    QVERIFY(WriteAll(outside, "keep"));
    // A link to a file outside, a plain file and a folder hold the first three numbered names.
    QVERIFY(QFile::link(outside, folder + "/0x.pdf"));
    QVERIFY(WriteAll(folder + "/1x.pdf", "old"));
    QVERIFY(QDir(folder).mkdir("2x.pdf"));
    Preview(MailWith(false, {{"x.pdf", QString(), "new"}}), false);
    // After three numbered tries the name changes to "unknown" followed by the running number,
    // here 3, keeping ".pdf".
    QCOMPARE(g_listAttachmentPaths, QStringList{folder + "/unknown3.pdf"});
    // The link was never written through, so its target keeps its bytes.
    QCOMPARE(ReadAll(outside), QByteArray("keep"));
    QCOMPARE(ReadAll(folder + "/unknown3.pdf"), QByteArray("new"));

    // All six names taken: the name is listed without a file.
    ClearPreviewAttachmentFolder();
    // All six names "y" can take: three numbered, then three "unknown" ones.
    for (const char *taken : {"0y", "1y", "2y", "unknown3", "unknown4", "unknown5"})
        QVERIFY(WriteAll(folder + '/' + taken, "old"));
    Preview(MailWith(true, {{"y", QString(), "new"}, {"z", QString(), "next"}}), true);
    QCOMPARE(g_listAttachmentNames.size(), 2);
    // "y" runs out of names and keeps an empty path; "z" starts at 6, not 1, because one counter
    // serves the whole preview and goes up on every try.
    QCOMPARE(g_listAttachmentPaths, (QStringList{QString(), folder + "/6z"}));
}

void TestPreview::appointmentBody_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<QByteArray>("body");

    // "Twenty bytes of note" is 20 characters, followed by a zero byte and "tail"; the HTML body
    // should not be shown.
    const Fill whole = [](PstItem &item, const StoreText &t) {
        item.appointment = std::make_unique<PstAppointmentFields>();
        MessageOf(item).body = t(QStringLiteral("Twenty bytes of note") + QChar(0) + "tail");
        MessageOf(item).bodyHtml = "<p>not shown</p>";
    };
    const Fill noFields = [](PstItem &item, const StoreText &t) { MessageOf(item).body = t("note"); };
    const Fill noBody = [](PstItem &item, const StoreText &) {
        item.appointment = std::make_unique<PstAppointmentFields>();
        MessageOf(item);
    };
    // A Unicode appointment body is shown whole, zero and "tail" included.
    QTest::newRow("unicode: the body as stored")
        << true << whole << StoreText{true}(QStringLiteral("Twenty bytes of note") + QChar(0) + "tail");
    // An ANSI appointment body ends at its first zero byte, giving 20 bytes.
    QTest::newRow("ansi: the body up to its zero byte") << false << whole << QByteArray("Twenty bytes of note");
    for (const bool unicode : {true, false}) {
        // Without appointment fields or without a body, the body buffer keeps the "before" marker.
        QTest::addRow("%s: no appointment fields", unicode ? "unicode" : "ansi") << unicode << noFields << QByteArray("before");
        QTest::addRow("%s: no body", unicode ? "unicode" : "ansi") << unicode << noBody << QByteArray("before");
    }
}

void TestPreview::appointmentBody()
{
    QFETCH(bool, unicode);
    QFETCH(Fill, fill);
    QFETCH(QByteArray, body);
    g_pPreviewBody = "before";
    g_nPreviewBodyLen = 6;
    Preview(MakeItem(ItemKind::Appointment, fill, unicode), unicode);
    QCOMPARE(g_pPreviewBody, body);
    QCOMPARE(g_nPreviewBodyLen, body.size());
    // Appointments never fill the HTML buffer, even when bodyHtml is set.
    QVERIFY(g_pPreviewHtml.isNull());
    // An appointment preview writes no attachment files.
    QVERIFY(FilesIn(PreviewAttachmentFolder()).isEmpty());
}

void TestPreview::contactsFillNothing()
{
    for (const bool unicode : {true, false}) {
        PstItem item = MailWith(unicode, {{"photo.jpg", QString(), "jpeg"}});
        // The same mail turned into a contact, with a body and an attachment, still fills no
        // buffer and writes no file.
        item.kind = ItemKind::Contact;
        item.contact = std::make_unique<PstContactFields>();
        MessageOf(item).body = StoreText{unicode}("note");
        Preview(item, unicode);
        QVERIFY(g_pPreviewBody.isNull());
        QVERIFY(g_pPreviewHtml.isNull());
        QVERIFY(g_listAttachmentNames.isEmpty());
        QVERIFY(FilesIn(PreviewAttachmentFolder()).isEmpty());
    }
}

// A preview chains no row and announces nothing; a scan's row writes no
// attachment file and leaves the preview buffers alone.
void TestPreview::previewAndListEntryStayApart()
{
    AddRootFolderRecord<Format2003>(0, 0x122, 0);
    // The inbox's id 0x8042 is the node's nidParent below, so a list entry is counted into this
    // record.
    FolderRecord2003 *inbox = AddFolderRecord<Format2003>(0x122, 0x8042, 1);
    CImportMails2003 walker;
    // Counts the rows the walker announces through its SenddptrPointer signal.
    QSignalSpy rows(&walker, &CImportMails2003::SenddptrPointer);
    FolderTreeNode2003 node;
    node.nidParent = 0x8042;
    PstItem item = MailWith(true, {{"a.txt", QString(), "data"}});
    MessageOf(item).body = StoreText{true}("body");

    // Neither sink writes a file where a save would.
    QTemporaryDir output;
    const OutputDirectory outputDir = OutputDirectory::atPath(output.path());
    // This place carries a node and an output directory, unlike the default place the preview
    // helper passes.
    const ItemPlace<Format2003> place{&node, false, &outputDir};
    // The preview sink announces no row, leaves the inbox count at 0 and still writes the one
    // attachment file.
    PreviewSink<Format2003>().take(item, place);
    QCOMPARE(rows.count(), 0);
    QCOMPARE(inbox->itemCount, 0u);
    QCOMPARE(g_listAttachmentPaths.size(), 1);

    ClearPreviewBuffers();
    ClearPreviewAttachmentFolder();
    // The list-entry sink adds one row and the attachment count to the inbox, but writes no
    // preview file and leaves the buffers null.
    ListEntryItemSink<Format2003>(walker).take(item, place);
    QCOMPARE(rows.count(), 1);
    QCOMPARE(inbox->itemCount, 1u);
    QCOMPARE(inbox->mailTail->attachmentCount, 1);
    QVERIFY(FilesIn(PreviewAttachmentFolder()).isEmpty());
    QVERIFY(g_pPreviewBody.isNull());
    QVERIFY(g_listAttachmentNames.isEmpty());
    // Neither sink wrote into the output directory.
    QVERIFY(QDir(output.path()).isEmpty());

    // ClearFolderRecords runs with g_nPstType set to 2, and the global is put back to 0 afterwards
    // for later tests.
    g_nPstType = 2;
    ClearFolderRecords();
    g_nPstType = 0;
}

void TestPreview::folderIsPrivate()
{
    const QString folder = PreviewAttachmentFolder();
    QVERIFY(!folder.isEmpty());
    // The folder sits under TMPDIR with a fixed name prefix.
    QVERIFY(folder.startsWith(m_temp.path() + "/tarnwick_atch-"));
    // It is a real folder, not a link, open to its owner only.
    QCOMPARE(ModeOf(folder), int(S_IFDIR | 0700));
    // Owned by the effective user running the test.
    QCOMPARE(QFileInfo(folder).ownerId(), uint(::geteuid()));
    // Later calls give the same path while the folder stays as it was made.
    QCOMPARE(PreviewAttachmentFolder(), folder);
}

void TestPreview::foreignFolderIsNotUsed_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("replaced by a link") << "link";
    QTest::newRow("opened to others") << "mode";
    QTest::newRow("replaced by a file") << "file";
}

// Whatever stands at the folder's name when it is no longer private is
// neither used nor removed.
void TestPreview::foreignFolderIsNotUsed()
{
    QFETCH(QString, change);
    const QString folder = PreviewAttachmentFolder();
    QVERIFY(!folder.isEmpty());
    // A separate folder holding keep.txt, which the changed preview folder may point to or sit
    // beside.
    const QString elsewhere = m_temp.filePath("elsewhere-" + change);
    QVERIFY(QDir().mkdir(elsewhere));
    QVERIFY(WriteAll(elsewhere + "/keep.txt", "keep"));
    if (change == "link") {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere, folder));
    } else if (change == "mode") {
        // Mode 0705 lets others read and enter the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
    } else {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(WriteAll(folder, "a file"));
    }

    // The next call sees the changed folder and makes a new private one under another name.
    const QString fresh = PreviewAttachmentFolder();
    QVERIFY(!fresh.isEmpty());
    QVERIFY(fresh != folder);
    QCOMPARE(ModeOf(fresh), int(S_IFDIR | 0700));
    Preview(MailWith(true, {{"a.txt", QString(), "data"}}), true);
    QCOMPARE(g_listAttachmentPaths, QStringList{fresh + "/0a.txt"});

    // Removal deletes only the new folder; the changed path and whatever it points to stay.
    RemovePreviewAttachmentFolder();
    QCOMPARE(FilesIn(elsewhere), QStringList{"keep.txt"});
    // The exists check alone can miss a link, so isSymLink covers that case.
    QVERIFY(QFileInfo::exists(folder) || QFileInfo(folder).isSymLink());
    QVERIFY(!QFileInfo::exists(fresh));
    // The test removes what it changed itself: the folder in the mode case, the link or the file
    // otherwise; QFile::remove deletes a link, not its target.
    if (change == "mode")
        QVERIFY(QDir(folder).removeRecursively());
    else
        QVERIFY(QFile::remove(folder));
}

void TestPreview::clearAndRemove()
{
    const QString folder = PreviewAttachmentFolder();
    const QString outside = m_temp.filePath("target.txt");
    QVERIFY(WriteAll(outside, "keep"));
    // A file, a hidden file, nested folders, and links to a file and to a folder outside.
    QVERIFY(WriteAll(folder + "/0a.txt", "a"));
    QVERIFY(WriteAll(folder + "/.hidden", "h"));
    QVERIFY(QDir(folder).mkpath("sub/deeper"));
    QVERIFY(QFile::link(outside, folder + "/link"));
    QVERIFY(QFile::link(m_temp.path(), folder + "/dirlink"));

    // Clearing empties the folder without following either link, and keeps the folder itself at
    // 0700.
    ClearPreviewAttachmentFolder();
    QCOMPARE(ModeOf(folder), int(S_IFDIR | 0700));
    QVERIFY(FilesIn(folder).isEmpty());
    QCOMPARE(ReadAll(outside), QByteArray("keep"));

    QVERIFY(WriteAll(folder + "/0a.txt", "a"));
    // Removal deletes the folder even when it holds a file, and leaves link targets alone.
    RemovePreviewAttachmentFolder();
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(ReadAll(outside), QByteArray("keep"));
    // After removal, the next call makes a new folder.
    const QString next = PreviewAttachmentFolder();
    QVERIFY(!next.isEmpty());
    QVERIFY(QFileInfo(next).isDir());
}

// A run of this program that makes the folder and ends.
void TestPreview::folderGoesWithTheProgram()
{
    QProcess child;
    // Starts this same test program in its helper mode.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--make-preview-folder")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // The child prints the folder it made.
    const QString made = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY(made.startsWith(m_temp.path() + "/tarnwick_atch-"));
    // The folder, which held a file, is gone once the child has exited.
    QVERIFY(!QFileInfo::exists(made));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Helper mode makes the folder, writes "0a.txt" into it so it is not empty, prints its path
    // and exits 0, or exits 1 if either step fails.
    if (argc == 2 && qstrcmp(argv[1], "--make-preview-folder") == 0) {
        const QString folder = PreviewAttachmentFolder();
        QFile file(folder + QStringLiteral("/0a.txt"));
        if (folder.isEmpty() || !file.open(QIODevice::WriteOnly))
            return 1;
        file.close();
        printf("%s\n", qPrintable(folder));
        return 0;
    }
    TestPreview test;
    // Any other arguments give a normal QTest run of TestPreview.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_preview.moc"
