/*
 * Qt Test suite for the preview pane. It covers the text, colours and point sizes shown for
 * appointment, contact and mail list entries, the attachment combo box, body decoding, offline
 * HTML views and the default-application lookup. Most tests build an entry in both storage formats
 * through generic lambdas called with an explicit template argument, pass it to a show function,
 * and read the result back through the local Paragraphs and PlainOf helpers. Several tests also
 * check the preview globals the show functions use, which init clears before every test function.
 * initTestCase redirects the XDG variables once, and defaultApplication depends on that.
 */
#include "tests/ui/PreviewTestEntries.h"

#include "browse/PreviewBuffers.h"
#include "ui/DefaultApplication.h"
#include "ui/ItemPreviewContent.h"
#include "ui/PreviewText.h"
#include "ui/UiGlobals.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QPainter>
#include <QTextBrowser>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the preview pane shows of list entries and preview buffers.
class TestPreviewContent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void appointmentText_data();
    void appointmentText();
    void appointmentHeadings();
    void contactText_data();
    void contactText();
    void mailHeaderLines_data();
    void mailHeaderLines();
    void elisionFollowsTheWidth();
    void attachmentList();
    void htmlTest_data();
    void htmlTest();
    void viewLoadsNothing_data();
    void viewLoadsNothing();
    void defaultApplication();

private:
    // Holds the four XDG folders for the whole test case, so the paths put into the environment
    // stay valid until the last test has run.
    QTemporaryDir m_xdg;
};

namespace {

// The paragraphs of a view, with the colour and point size of their text.
struct Paragraph {
    QString text;
    QColor colour;
    qreal points = 0;
};

// Returns one entry per text block, taking the format from the block's first fragment, or from the
// block's own character format when the block is empty.
QList<Paragraph> Paragraphs(const QTextBrowser &view)
{
    QList<Paragraph> paragraphs;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        // An empty block has no fragment, so begin().fragment() would give an invalid fragment and
        // a default format; the block format is used instead.
        const QTextCharFormat format = block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
        paragraphs.append({block.text(), format.foreground().color(), format.fontPointSize()});
    }
    return paragraphs;
}

QString PlainOf(const QTextBrowser &view)
{
    return view.toPlainText();
}

// The returned MailHeaderViews holds pointers to the four browsers, so they must outlive it. The
// 4000-pixel width keeps elision from cutting the short test texts, so the plain text equals the
// full line.
MailHeaderViews HeaderViews(QTextBrowser &from, QTextBrowser &to, QTextBrowser &subject, QTextBrowser &date)
{
    MailHeaderViews views{&from, &to, &subject, &date, QApplication::font()};
    for (QTextBrowser *browser : {&from, &to, &subject, &date})
        browser->resize(4000, 25);
    return views;
}

} // namespace

void TestPreviewContent::initTestCase()
{
    // QVERIFY returns from initTestCase on failure, so the environment is left untouched when the
    // folder could not be made.
    QVERIFY(m_xdg.isValid());
    // The desktop lookup reads only the lists of this test.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        qputenv(name, QFile::encodeName(m_xdg.path() + '/' + name));
    // The MIME database itself stays the system's.
    QVERIFY(QDir().mkpath(m_xdg.path() + "/XDG_DATA_DIRS"));
    // A symbolic link rather than a copy: defaultApplication relies on it to detect text/plain,
    // text/x-csrc and image/png under the redirected XDG_DATA_DIRS.
    QVERIFY(QFile::link("/usr/share/mime", m_xdg.path() + "/XDG_DATA_DIRS/mime"));
}

void TestPreviewContent::init()
{
    // Runs before every test function, so leftovers in the preview buffers from one test cannot
    // change the next.
    ClearPreviewBuffers();
}

// Crosses the unicode flag with whether every field is set; the expected text is the view's whole
// plain text.
void TestPreviewContent::appointmentText_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("text");
    // Common prefix of both "every field" rows: blank paragraphs, the subject as title, the
    // "Appointment Data" heading, then label lines padded with spaces and the "Note" heading. Only
    // the line after "Note" differs between the formats.
    const QString full = "\n\n"
                         "Review\n"
                         "\n\n"
                         "Appointment Data\n\n"
                         "Subject                    Review\n\n"
                         "Location                   Room 4\n\n"
                         "Start Date                 01 January 2009 09:30:00\n\n"
                         "End Date                  01 January 2009 10:00:00\n\n"
                         "Note\n\n";
    QTest::newRow("unicode, every field") << true << true << full + "        Bring the slides";
    QTest::newRow("ansi, every field: the note after a paragraph of blanks")
        << false << true << full + "        \nBring the slides";
    // With nothing set, the title and the subject line both read "Unknown", and no location, dates
    // or note appear.
    const QString bare = "\n\n"
                         "Unknown\n"
                         "\n\n"
                         "Subject                    Unknown\n";
    QTest::newRow("unicode, nothing set") << true << false << bare;
    QTest::newRow("ansi, nothing set") << false << false << bare;
}

void TestPreviewContent::appointmentText()
{
    QFETCH(bool, unicode);
    QFETCH(bool, full);
    QFETCH(QString, text);
    // F cannot be deduced from the arguments, so the lambda is called as show.template
    // operator()<F>(view).
    auto show = [&]<class F>(QTextBrowser &view) {
        AppointmentListEntry<F> entry;
        if (full) {
            entry.subject = Stored<F>("Review");
            entry.location = Stored<F>("Room 4");
            entry.start = "01 January 2009 09:30:00";
            entry.end = "01 January 2009 10:00:00";
        }
        // The callback is where the body is supplied: in the full rows it fills g_pPreviewBody and
        // its length g_nPreviewBodyLen; in the bare rows it sets nothing, which yields no note
        // text.
        ShowAppointment(&view, entry, [&] {
            if (full) {
                g_pPreviewBody = Stored<F>("Bring the slides");
                g_nPreviewBodyLen = g_pPreviewBody.size();
            }
        });
    };
    QTextBrowser view;
    if (unicode)
        show.template operator()<Format2003>(view);
    else
        show.template operator()<Format2002>(view);
    QCOMPARE(PlainOf(view), text);
    // Expects ShowAppointment to leave the body buffer null once it has shown the note, including
    // in the rows where no body was set.
    QVERIFY(g_pPreviewBody.isNull());
    // Requires the text cursor at position 0 after the text is set.
    QCOMPARE(view.textCursor().position(), 0);
}

// Headings in blue, text in grey, the title at 18 points.
void TestPreviewContent::appointmentHeadings()
{
    // Only the subject is set, so the title paragraph is "Review" and the remaining fields are
    // absent.
    AppointmentListEntry<Format2003> entry;
    entry.subject = Stored<Format2003>("Review");
    QTextBrowser view;
    ShowAppointment(&view, entry, [] {});
    const QList<Paragraph> paragraphs = Paragraphs(view);
    // Returns a default Paragraph (0 points, invalid colour) when no paragraph has the text, so a
    // missing line fails the comparisons below instead of stopping the test.
    auto find = [&](const QString &text) {
        for (const Paragraph &p : paragraphs) {
            if (p.text == text)
                return p;
        }
        return Paragraph{};
    };
    QCOMPARE(find("Review").points, 18.0);
    QCOMPARE(find("Review").colour, QColor(68, 68, 68));
    QCOMPARE(find("Appointment Data").colour, QColor(25, 104, 232));
    QCOMPARE(find("Subject                    Review").colour, QColor(68, 68, 68));
    // Field lines are set at 11 points, below the 18-point title.
    QCOMPARE(find("Subject                    Review").points, 11.0);
}

// Each case is added once per format; addRow's "%s" puts the format into the row name, e.g. "ansi:
// no name".
void TestPreviewContent::contactText_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("text");
    for (const bool unicode : {true, false}) {
        const char *format = unicode ? "unicode" : "ansi";
        // The title keeps a trailing space, "Ann ", because the given name is followed by a space
        // and an empty surname.
        QTest::addRow("%s: given name only", format)
            << unicode << "Ann" << QString() << QString()
            << "\n\nAnn \n\n\nContact Name\n\nFirst Name : Ann\n";
        // With no name the title is "Unknown" and the only section is "Email Addresses".
        QTest::addRow("%s: no name", format)
            << unicode << QString() << QString() << "ann@example.com"
            << "\n\nUnknown\n\n\nEmail Addresses\n\nEmail Address : ann@example.com\n";
        // The surname line comes before the given-name line.
        QTest::addRow("%s: surname and given name", format)
            << unicode << "Ann" << "Lee" << QString()
            << "\n\nAnn Lee\n\n\nContact Name\n\nLast Name : Lee\n\nFirst Name : Ann\n";
    }
}

void TestPreviewContent::contactText()
{
    QFETCH(bool, unicode);
    QFETCH(QString, given);
    QFETCH(QString, surname);
    QFETCH(QString, email);
    QFETCH(QString, text);
    // A null QString in the data means "leave the field unset"; isNull, not isEmpty, makes that
    // distinction.
    auto show = [&]<class F>(QTextBrowser &view) {
        ContactListEntry<F> entry;
        if (!given.isNull())
            entry.givenName = Stored<F>(given);
        if (!surname.isNull())
            entry.surname = Stored<F>(surname);
        if (!email.isNull())
            entry.email1 = Stored<F>(email);
        ShowContact(&view, entry);
    };
    QTextBrowser view;
    if (unicode)
        show.template operator()<Format2003>(view);
    else
        show.template operator()<Format2002>(view);
    QCOMPARE(PlainOf(view), text);
    const QList<Paragraph> paragraphs = Paragraphs(view);
    // Section headings must be blue and every "Label : value" line grey; other paragraphs are not
    // checked.
    for (const Paragraph &p : paragraphs) {
        if (p.text == "Contact Name" || p.text == "Email Addresses")
            QCOMPARE(p.colour, QColor(25, 104, 232));
        if (p.text.contains(" : "))
            QCOMPARE(p.colour, QColor(68, 68, 68));
    }
}

// A subject is set only when the fields list has a third element; the missing-subject rows expect
// "Unknown".
void TestPreviewContent::mailHeaderLines_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QStringList>("fields");  // sender, display-To, subject (none when missing)
    QTest::addColumn<QStringList>("lines");   // from, to, subject, date
    const QString date = "05 June 2025 09:03 AM";
    // In the unicode format every header line carries its label; in the ansi rows only "To:" does,
    // and the sender keeps its bracketed form.
    QTest::newRow("unicode: labelled lines") << true << QStringList{"Ann Lee <ann@example.com>", "Bob", "Hello"}
                                             << QStringList{"From: Ann Lee <ann@example.com>", "To: Bob", "Subject: Hello", date};
    QTest::newRow("ansi: only the To line is labelled") << false << QStringList{"Ann Lee[ann@example.com]", "Bob", "Hello"}
                                                         << QStringList{"Ann Lee[ann@example.com]", "To: Bob", "Hello", date};
    QTest::newRow("unicode: no subject") << true << QStringList{"Ann Lee <ann@example.com>", "Bob"}
                                         << QStringList{"From: Ann Lee <ann@example.com>", "To: Bob", "Unknown", date};
    QTest::newRow("ansi: no subject") << false << QStringList{"Ann Lee[ann@example.com]", "Bob"}
                                      << QStringList{"Ann Lee[ann@example.com]", "To: Bob", "Unknown", date};
    // Texts the mail's author chose are shown as written, never as HTML.
    const QStringList html{"<b>Ann</b>", "<img src=\"/etc/hostname\">Bob", "<h1>Big</h1>"};
    // The expected lines equal the input strings, so any tag rendered as markup, or an image
    // loaded, would change the plain text.
    QTest::newRow("unicode: lines that look like HTML")
        << true << html
        << QStringList{"From: <b>Ann</b>", "To: <img src=\"/etc/hostname\">Bob", "Subject: <h1>Big</h1>", date};
    QTest::newRow("ansi: lines that look like HTML")
        << false << html << QStringList{"<b>Ann</b>", "To: <img src=\"/etc/hostname\">Bob", "<h1>Big</h1>", date};
}

// All four browsers come from HeaderViews, so their 4000-pixel width leaves the texts uncut.
void TestPreviewContent::mailHeaderLines()
{
    QFETCH(bool, unicode);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, lines);
    QTextBrowser from, to, subject, date;
    const MailHeaderViews views = HeaderViews(from, to, subject, date);
    auto show = [&]<class F>() {
        MailListEntry<F> entry;
        // The sender is set from UTF-8 bytes in both formats, without Stored<F>.
        entry.sender = fields[0].toUtf8();
        entry.displayTo = Stored<F>(fields[1]);
        if (fields.size() > 2)
            entry.subject = Stored<F>(fields[2]);
        entry.date = "05 June 2025 09:03 AM";
        ShowMailHeader(views, entry);
    };
    if (unicode)
        show.template operator()<Format2003>();
    else
        show.template operator()<Format2002>();
    // The view texts must match the expected lines in from, to, subject, date order.
    QCOMPARE((QStringList{PlainOf(from), PlainOf(to), PlainOf(subject), PlainOf(date)}), lines);
    // g_strFromText, g_strToText and g_strSubjectText must hold the same full lines that the views
    // show.
    QCOMPARE((QStringList{g_strFromText, g_strToText, g_strSubjectText}), lines.first(3));
    // Elided again, they read the same.
    ReElideMailHeader(views);
    QCOMPARE((QStringList{PlainOf(from), PlainOf(to), PlainOf(subject)}), lines.first(3));
}

// Lines are cut to their browser's width and cut again, from the full
// texts, when the window is resized; "Unknown" stays "Unknown".
void TestPreviewContent::elisionFollowsTheWidth()
{
    QTextBrowser from, to, subject, date;
    const MailHeaderViews views = HeaderViews(from, to, subject, date);
    MailListEntry<Format2003> entry;
    // The subject is left unset, so the subject view reads "Unknown".
    entry.sender = "A sender with a rather long name <sender@example.com>";
    ShowMailHeader(views, entry);
    QCOMPARE(PlainOf(subject), QString("Unknown"));

    // At 80 pixels the long sender no longer fits, forcing ReElideMailHeader to cut it.
    from.resize(80, 25);
    ReElideMailHeader(views);
    const QString cut = PlainOf(from);
    // The cut text must end in U+2026, the horizontal ellipsis, and be shorter than the full text
    // held in g_strFromText.
    QVERIFY2(cut.endsWith(QChar(0x2026)) && cut.size() < g_strFromText.size(), qPrintable(cut));
    QCOMPARE(PlainOf(subject), QString("Unknown"));
    // Widening again must bring back the whole line, which shows that re-elision starts from
    // g_strFromText and not from the cut text.
    from.resize(4000, 25);
    ReElideMailHeader(views);
    QCOMPARE(PlainOf(from), g_strFromText);
}

void TestPreviewContent::attachmentList()
{
    QComboBox list;
    list.hide();
    // The lengths 10 and 14 are twice the character counts of "a.pdf" (5) and "b/c.txt" (7).
    g_listAttachmentNames = {Stored<Format2003>("a.pdf"), Stored<Format2003>("b/c.txt")};
    g_listAttachmentNameLengths = {10, 14};
    g_listAttachmentPaths = {"/tmp/x/0a.pdf", "/tmp/x/1c.txt"};
    // The second argument is the code page: 0 here with Format2003, 1252 in the ANSI cases below.
    const QStringList paths = ShowAttachmentList<Format2003>(&list, 0);
    // Three items: the "Attachment List" header plus one per name.
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.itemText(0), QString("Attachment List"));
    QCOMPARE(list.itemText(1), QString("a.pdf"));
    QCOMPARE(list.itemText(2), QString("b/c.txt"));
    // The header stays selected, so choosing a name is a change of index away from 0.
    QCOMPARE(list.currentIndex(), 0);
    QVERIFY(!list.isHidden());
    QCOMPARE(paths, (QStringList{"/tmp/x/0a.pdf", "/tmp/x/1c.txt"}));
    // The name and path globals must be empty afterwards; the caller gets the paths through the
    // return value instead.
    QVERIFY(g_listAttachmentNames.isEmpty() && g_listAttachmentPaths.isEmpty());

    // ANSI names in the mail's code page; lists of different lengths show
    // nothing.
    list.clear();
    // One single-byte name whose length, 5, equals its byte count, read in code page 1252.
    g_listAttachmentNames = {QByteArray("\xe4.txt")};
    g_listAttachmentNameLengths = {5};
    ShowAttachmentList<Format2002>(&list, 1252);
    QCOMPARE(list.itemText(1), QString::fromUtf8("ä.txt"));
    list.clear();
    // Only the name list is refilled before this call.
    g_listAttachmentNames = {QByteArray("x")};
    ShowAttachmentList<Format2002>(&list, 1252);
    // The combo box is expected hidden and empty.
    QVERIFY(list.isHidden());
    QCOMPARE(list.count(), 0);
}

// Each row gives the raw body bytes, the charset recorded for the item, the expected decoded text
// and whether the result is treated as HTML.
void TestPreviewContent::htmlTest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("fallback");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::newRow("UTF-8 without a meta charset takes the recorded charset")
        << QByteArray("<html><body>\xe4\xbd\xa0\xe5\xa5\xbd</body></html>") << QByteArray("utf-8")
        << QString::fromUtf8("<html><body>你好</body></html>") << true;
    QTest::newRow("a meta charset wins over the recorded one")
        << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                      "</head><body>\xcf\xf0\xe8</body></html>")
        << QByteArray("utf-8")
        << QString::fromUtf8("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                             "</head><body>При</body></html>")
        << true;
    // The explicit length 10 keeps the zero bytes; QByteArray built from a plain const char* would
    // stop at the first zero.
    QTest::newRow("a byte-order mark wins")
        << QByteArray("\xff\xfe<\0p\0>\0x\0", 10) << QByteArray("windows-1252") << QString("<p>x") << true;
    // The literal is split because a hex escape takes every following hex digit, so "\xdfe" would
    // be read as one escape.
    QTest::newRow("plain 8-bit text in the item's code page")
        << QByteArray("Gr\xfc\xdf" "e") << QByteArray("WINDOWS-1252") << QString::fromUtf8("Grüße") << false;
    // Length 5 keeps the zero byte in the data, so decoding must stop there and give "ab".
    QTest::newRow("ends at a zero byte") << QByteArray("ab\0cd", 5) << QByteArray("utf-8") << QString("ab") << false;
    // A charset name no codec knows must not fail the decode.
    QTest::newRow("an unknown charset falls back to Latin-1")
        << QByteArray("x\xe9") << QByteArray("no-such-charset") << QString::fromUtf8("xé") << false;
}

void TestPreviewContent::htmlTest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, fallback);
    QFETCH(QString, text);
    QFETCH(bool, html);
    // DecodePreviewText returns the text together with the html flag that says how the view should
    // show it.
    const PreviewText decoded = DecodePreviewText(bytes, fallback);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.html, html);
}

void TestPreviewContent::viewLoadsNothing_data()
{
    // Rows cover an absolute path, a file URL, a path resolved against the current folder, a FIFO
    // and a remote URL on a reserved top-level domain that never resolves.
    QTest::addColumn<QString>("source");   // "@" stands for the test's folder
    QTest::newRow("a path") << "@/local.png";
    QTest::newRow("a file URL") << "file://@/local.png";
    QTest::newRow("a path relative to the working folder") << "local.png";
    QTest::newRow("a FIFO") << "@/fifo";
    QTest::newRow("a remote image") << "http://example.invalid/a.png";
}

// Whatever an image of a body names, the view shows a placeholder made in
// memory: no file, device or connection is opened (a FIFO or a terminal
// would block the window). Style sheets are not read either, and links are
// not followed.
void TestPreviewContent::viewLoadsNothing()
{
    QFETCH(QString, source);
    QTemporaryDir dir;
    // 37 by 23 differs from the 16 by 16 placeholder, so an image actually loaded from the file
    // would fail the size check; the pixels are left uninitialised because only the size matters.
    const QImage picture(37, 23, QImage::Format_RGB32);
    QVERIFY(picture.save(dir.filePath("local.png")));
    const QString currentFolder = QDir::currentPath();
    // Makes "local.png" resolve to the test's folder for the relative-path row; the old folder is
    // restored after drawing.
    QDir::setCurrent(dir.path());
    // If the stylesheet were applied, the paragraph text would turn red, which the last check
    // rules out.
    QFile css(dir.filePath("red.css"));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("p { color: red }");
    css.close();
    // The FIFO holds the picture and a writer, so that opening it does not
    // wait; a reader that wants more would, until the guard closes the
    // writer: then the test fails on the picture instead of hanging.
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    // Mode 0600; mkfifo returns 0 on success.
    QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
    // O_NONBLOCK lets the open return at once even though no reader has the FIFO open yet.
    const int writer = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(writer >= 0);
    QFile png(dir.filePath("local.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = png.readAll();
    // The whole PNG must go in with one write, so a reader of the FIFO would get a complete image.
    QCOMPARE(::write(writer, pngBytes.constData(), pngBytes.size()), pngBytes.size());
    std::promise<void> drawn;
    // The guard waits at most ten seconds for the drawing; closing the writer then gives a blocked
    // reader end of file.
    std::thread guard([writer, shown = drawn.get_future()] {
        shown.wait_for(std::chrono::seconds(10));
        ::close(writer);
    });

    const QString url = QString(source).replace('@', dir.path());
    QTextBrowser view;
    // Called twice on the same view; the checks below must still hold after the second call.
    KeepViewOffline(&view);
    KeepViewOffline(&view);
    QVERIFY(!view.openLinks());
    view.setHtml("<html><head><link rel=\"stylesheet\" href=\"" + dir.filePath("red.css")
                 + "\"></head><body><p>x<img src=\"" + url + "\"></p></body></html>");
    // Drawing lays the document out, which sizes and draws its images.
    QImage canvas(400, 200, QImage::Format_RGB32);
    QPainter painter(&canvas);
    view.document()->drawContents(&painter);
    painter.end();
    // Releases the guard at once, so a passing run does not wait the full ten seconds.
    drawn.set_value();
    // Joined before the current folder is restored, so the writer is closed whatever the outcome.
    guard.join();
    QDir::setCurrent(currentFolder);

    // The resource is looked up by the same URL the img tag used, and must be a 16 by 16 QImage
    // rather than the 37 by 23 picture.
    const QVariant image = view.document()->resource(QTextDocument::ImageResource, QUrl(url));
    QCOMPARE(image.userType(), QMetaType::QImage);
    QCOMPARE(image.value<QImage>().size(), QSize(16, 16));
    // The first fragment of the first block is the "x" of the paragraph, the text the stylesheet
    // would colour.
    const QTextCharFormat text = view.document()->begin().begin().fragment().charFormat();
    QVERIFY(text.foreground().color() != QColor(Qt::red));
}

// A file opens when the desktop lists an installed application for its
// type or a type it derives from.
void TestPreviewContent::defaultApplication()
{
    // Desktop files are looked up in the applications folder under the redirected XDG_DATA_HOME.
    const QString data = m_xdg.path() + "/XDG_DATA_HOME/applications";
    QVERIFY(QDir().mkpath(data));
    QFile desktop(data + "/viewer.desktop");
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\n");
    desktop.close();
    QVERIFY(QDir().mkpath(m_xdg.path() + "/XDG_CONFIG_HOME"));
    QFile list(m_xdg.path() + "/XDG_CONFIG_HOME/mimeapps.list");
    QVERIFY(list.open(QIODevice::WriteOnly));
    // text/plain points to an installed desktop file; image/png points to one that does not exist.
    list.write("[Default Applications]\ntext/plain=viewer.desktop;\nimage/png=missing.desktop\n");
    list.close();

    QTemporaryDir files;
    // Returns the file name; the QFile is closed when the lambda returns, so the bytes are on disk
    // before the lookup reads them.
    auto make = [&](const QString &name, const QByteArray &bytes) {
        QFile f(files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    QVERIFY(DefaultApplication::existsFor(make("notes.txt", "hello\n")));
    // text/x-csrc derives from text/plain.
    QVERIFY(DefaultApplication::existsFor(make("main.c", "int main() { return 0; }\n")));
    // Listed, but the application is not installed.
    QVERIFY(!DefaultApplication::existsFor(make("p.png", QByteArray("\x89PNG\r\n\x1a\n", 8))));
    // An unknown extension with binary content has no type that lists an application.
    QVERIFY(!DefaultApplication::existsFor(make("blob.zzq", QByteArray("\x00\x01\x02\xff", 4))));

    // An application that declares the type in its desktop file.
    QFile imageViewer(data + "/images.desktop");
    QVERIFY(imageViewer.open(QIODevice::WriteOnly));
    // With image/png declared in MimeType, p.png finds an application although mimeapps.list still
    // names a missing one.
    imageViewer.write("[Desktop Entry]\nType=Application\nName=Images\nMimeType=image/gif;image/png;\n");
    imageViewer.close();
    QVERIFY(DefaultApplication::existsFor(files.filePath("p.png")));

    // The replacement lookup decides by name alone, so "x.zzq" need not exist on disk.
    DefaultApplication::setLookup([](const QString &path) { return path.endsWith(".zzq"); });
    QVERIFY(DefaultApplication::existsFor("x.zzq"));
    // An empty lookup is passed back in after the custom one has been used.
    DefaultApplication::setLookup({});
}

// Creates the QApplication and runs the slots in order; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestPreviewContent)
#include "tst_previewcontent.moc"
