/*
 * Tests the About box under a temporary home that is shared by the whole case. Before each test
 * the link list is rewritten empty, the recorded URLs are cleared and the OS-release lookup is
 * pointed at no files. Link and licence clicks go through a UrlOpener handler that records each
 * URL, so tests check what a click would open. Data-driven tests cover parsing of the OS-release
 * file, which link-list keys make each link appear, and whether link labels widen to their
 * captions within the panel. cleanupTestCase restores both hooks.
 */
#include "AboutTestSupport.h"

#include "about/AboutDlg.h"
#include "about/SystemInfo.h"
#include "shell/BundlePaths.h"
#include "shell/UrlOpener.h"

#include <QtTest>

using LinkValues = QMap<QString, QString>;

// The About box: texts, system information and the two links.
class TestAboutDlg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void productTexts();
    void systemInformation_data();
    void systemInformation();
    void links_data();
    void links();
    void linkLabelsFitTheirCaptions_data();
    void linkLabelsFitTheirCaptions();
    void noLinkListShowsNoLinks();
    void editedListShowsAtTheNextOpening();
    void licenceOpensTheResourcePdf();
    void openIsModalAndShown();

private:
    // A single home for all tests, made in initTestCase and removed after the last test.
    std::unique_ptr<TemporaryHome> m_home;
    QList<QUrl> m_opened;
};

void TestAboutDlg::initTestCase()
{
    m_home = std::make_unique<TemporaryHome>();
    // Each URL the dialog opens is appended to m_opened; returning true reports success.
    UrlOpener::setHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void TestAboutDlg::init()
{
    m_opened.clear();
    // An empty list per test, so no link shows unless the test writes its own keys.
    WriteLinkList(m_home->path(), {});
    const QStringList none;
    // An empty file list means no OS-release file is read at all.
    SetOsReleaseFilesForTests(&none);
}

void TestAboutDlg::cleanupTestCase()
{
    // A null list puts the OS-release lookup back to its own files.
    SetOsReleaseFilesForTests(nullptr);
    UrlOpener::setHandler({});
}

void TestAboutDlg::productTexts()
{
    AboutDlg box(nullptr);
    QCOMPARE(box.windowTitle(), QStringLiteral("Tarnwick"));
    // The same minimum and maximum fix the dialog at 524 by 327.
    QCOMPARE(box.minimumSize(), QSize(524, 327));
    QCOMPARE(box.maximumSize(), QSize(524, 327));
    const QList<QPair<QLabel *, QString>> texts{
        {box.label_18, "Tarnwick 3.0"},     {box.label_20, "Product Information"},
        {box.label_7, "Product Name : "},   {box.label_21, "Tarnwick"},
        {box.label_6, "Product Version : "}, {box.label_17, "3.0.0.0"},
        {box.label_16, "System Information"}, {box.label_22, "Operating System : "},
        {box.label_15, "Version : "}};
    for (const auto &[label, text] : texts) {
        QTextDocument document;
        // Labels may hold rich text, so each is compared as the plain text a document renders from
        // it.
        document.setHtml(label->text());
        QCOMPARE(document.toPlainText(), text);
    }
    QCOMPARE(box.LicenseButton->text(), QStringLiteral("View User License"));
    QCOMPARE(box.OKButton->text(), QStringLiteral("Close"));
    QCOMPARE(box.LicenseButton->focusPolicy(), Qt::NoFocus);
    QCOMPARE(box.OKButton->focusPolicy(), Qt::NoFocus);
    QVERIFY(box.LabelPixmap->hasScaledContents());
}

void TestAboutDlg::systemInformation_data()
{
    QTest::addColumn<QByteArray>("osRelease"); // null: no file at all
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::newRow("Debian") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                          "VERSION_ID=\"12\"\nID=debian\n")
                            << "Debian GNU/Linux" << "12";
    QTest::newRow("unquoted") << QByteArray("NAME=Fedora\nVERSION_ID=40\n") << "Fedora" << "40";
    QTest::newRow("escapes") << QByteArray("NAME=\"A \\\"quoted\\\" OS\"\nVERSION_ID='1.2'\n") << "A \"quoted\" OS"
                             << "1.2";
    QTest::newRow("no version") << QByteArray("NAME=Arch Linux\n") << "Arch Linux" << "";
    QTest::newRow("markup") << QByteArray("NAME=\"<b>Bold</b> OS\"\nVERSION_ID=\"<i>1</i>\"\n") << "<b>Bold</b> OS"
                            << "<i>1</i>";
    // A null array stands for no file, so systemInformation writes nothing and both labels are
    // empty.
    QTest::newRow("no file") << QByteArray() << "" << "";
}

void TestAboutDlg::systemInformation()
{
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, name);
    QFETCH(QString, version);
    const QString file = m_home->path() + QStringLiteral("/os-release");
    // The previous row's file is removed so a row with no file really has none.
    QFile::remove(file);
    if (!osRelease.isNull())
        WriteFile(file, osRelease);
    const QStringList files{file};
    SetOsReleaseFilesForTests(&files);

    AboutDlg box(nullptr);
    QCOMPARE(box.OSLabel->text(), name);
    QCOMPARE(box.VersionLabel->text(), version);
    // What the file says is shown as it stands, never as markup.
    QCOMPARE(box.OSLabel->textFormat(), Qt::PlainText);
    QCOMPARE(box.VersionLabel->textFormat(), Qt::PlainText);
}

void TestAboutDlg::links_data()
{
    QTest::addColumn<LinkValues>("values");
    QTest::addColumn<bool>("ticketShown");
    QTest::addColumn<QString>("ticketLink"); // relative to the Resources folder
    QTest::addColumn<bool>("chatShown");

    const QString name = QStringLiteral("SupportName"), help = QStringLiteral("ViewSupportHelpLink");
    const QString chatName = QStringLiteral("ChatName"), chat = QStringLiteral("ChatLink");
    QTest::newRow("both") << LinkValues{{name, "Support"}, {help, "/help/support.htm"},
                                                    {chatName, "Live Chat"}, {chat, "https://chat.example/"}}
                          << true << "/help/support.htm" << true;
    // A caption with no page still shows the support label; its href then points at the Resources
    // folder itself.
    QTest::newRow("support without page") << LinkValues{{name, "Support"}} << true << "" << false;
    // A page without a caption hides the support label.
    QTest::newRow("page without caption") << LinkValues{{help, "/help/support.htm"}} << false << ""
                                          << false;
    // An empty chat link hides the chat label even with a caption.
    QTest::newRow("chat caption only") << LinkValues{{chatName, "Live Chat"}, {chat, ""}} << false << ""
                                       << false;
    QTest::newRow("chat link only") << LinkValues{{chat, "https://chat.example/"}} << false << ""
                                    << false;
}

void TestAboutDlg::links()
{
    QFETCH(LinkValues, values);
    QFETCH(bool, ticketShown);
    QFETCH(QString, ticketLink);
    QFETCH(bool, chatShown);
    WriteLinkList(m_home->path(), values);

    AboutDlg box(nullptr);
    // The dialog is shown because isVisible() is false for any widget until its window is shown.
    box.show();
    QCOMPARE(box.TicketLabel->isVisible(), ticketShown);
    QCOMPARE(box.ChatLabel->isVisible(), chatShown);
    if (ticketShown) {
        const QRegularExpressionMatch anchor =
            QRegularExpression(QStringLiteral("^<a href=\"([^\"]*)\">Support</a>$")).match(box.TicketLabel->text());
        QVERIFY2(anchor.hasMatch(), qPrintable(box.TicketLabel->text()));
        // The href is a file URL, and its local path is the Resources folder followed by the page
        // given in the list.
        QCOMPARE(QUrl(anchor.captured(1)).toLocalFile(), g_strResourcesPath + ticketLink);
        // The signal is emitted directly with the captured href, so the dialog's handler runs
        // exactly as a click on that link would run it.
        emit box.TicketLabel->linkActivated(anchor.captured(1));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toLocalFile(), g_strResourcesPath + ticketLink);
    }
    if (chatShown)
        QCOMPARE(box.ChatLabel->text(), QStringLiteral("<a href=\"https://chat.example/\">Live Chat</a>"));
}

void TestAboutDlg::linkLabelsFitTheirCaptions_data()
{
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("chat");
    QTest::newRow("short") << "Help" << "Chat";
    QTest::newRow("Support help") << "Support help" << "Live Chat";
    // Long captions test the case where a label would be wider than the panel.
    QTest::newRow("long") << "Open a support ticket with us" << "Chat with a person of our support team now";
}

void TestAboutDlg::linkLabelsFitTheirCaptions()
{
    QFETCH(QString, support);
    QFETCH(QString, chat);
    WriteLinkList(m_home->path(), {{QStringLiteral("SupportName"), support},
                                   {QStringLiteral("ChatName"), chat},
                                   {QStringLiteral("ChatLink"), QStringLiteral("https://chat.example/")}});
    AboutDlg box(nullptr);
    box.show();
    for (QLabel *link : {box.TicketLabel, box.ChatLabel}) {
        QVERIFY(link->isVisible());
        // The whole caption, or as much as the panel holds.
        QVERIFY2(link->width() >= std::min(link->sizeHint().width(), box.frame->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(link->width()).arg(link->sizeHint().width())));
        // Each label must lie wholly inside the panel, whatever its caption.
        QVERIFY(box.frame->rect().contains(link->geometry()));
    }
    // A caption that fits keeps the form's place.
    if (support == QLatin1String("Help"))
        QCOMPARE(box.TicketLabel->geometry(), QRect(140, 189, 61, 22));
}

void TestAboutDlg::noLinkListShowsNoLinks()
{
    // The list written by init is deleted, so the dialog finds no list at all.
    QFile::remove(g_strLinkPlistPath);
    AboutDlg box(nullptr);
    box.show();
    QVERIFY(!box.TicketLabel->isVisible());
    QVERIFY(!box.ChatLabel->isVisible());
    QVERIFY(box.LicenseButton->isVisible());
    QVERIFY(box.OKButton->isVisible());
}

void TestAboutDlg::editedListShowsAtTheNextOpening()
{
    WriteLinkList(m_home->path(), {{QStringLiteral("ChatName"), QStringLiteral("Chat")},
                                   {QStringLiteral("ChatLink"), QStringLiteral("https://a.example/")}});
    {
        AboutDlg first(nullptr);
        QVERIFY(first.ChatLabel->text().contains(QStringLiteral(">Chat<")));
    }
    WriteLinkList(m_home->path(), {{QStringLiteral("ChatName"), QStringLiteral("Talk to us")},
                                   {QStringLiteral("ChatLink"), QStringLiteral("https://b.example/")}});
    AboutDlg second(nullptr);
    QCOMPARE(second.ChatLabel->text(), QStringLiteral("<a href=\"https://b.example/\">Talk to us</a>"));
}

void TestAboutDlg::licenceOpensTheResourcePdf()
{
    AboutDlg box(nullptr);
    box.show();
    box.LicenseButton->click();
    QCOMPARE(m_opened.size(), 1);
    // The licence is the Eula.pdf file of the Resources folder, opened through the same handler.
    QCOMPARE(m_opened.first(), QUrl::fromLocalFile(g_strResourcesPath + QStringLiteral("/Eula.pdf")));
    QVERIFY(box.isVisible());
    box.OKButton->click();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

void TestAboutDlg::openIsModalAndShown()
{
    QWidget window;
    // A QPointer is used because the box is expected to be deleted once it is closed.
    QPointer<AboutDlg> box = AboutDlg::Open(&window);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(box->parentWidget(), &window);
    QTest::keyClick(box, Qt::Key_Escape);
    // QTRY_VERIFY keeps the event loop running while it polls, so a deletion that is deferred
    // still gets the time to happen.
    QTRY_VERIFY(box.isNull());
}

QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
