/*
 * Tests reading the link property list and the Help entries that depend on it, with no real
 * browser or dialog involved. initTestCase swaps URL opening for a handler that appends each URL
 * to m_opened and answers every message box with Ok. init then points the resources path and the
 * list path into a temporary folder and deletes the list, so each test starts with no list unless
 * it calls writeList. Tests either call the LinkPlist readers directly on written files, or build
 * a window, trigger its actions and compare the URLs recorded in m_opened.
 */
#include "about/LinkPlist.h"
#include "shell/BundlePaths.h"
#include "shell/DialogSeams.h"
#include "shell/UrlOpener.h"
#include "ui/ProgramResources.h"
#include "ui/QMboxPstPreviewWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// A property list of string keys, as a deployment writes it.
QByteArray Plist(const QList<QPair<QString, QString>> &entries)
{
    // Keys and values are escaped before they go between the tags, so an ampersand or angle
    // bracket in an entry still gives well-formed XML. Entries are written in the order given, and
    // duplicates are kept as they are.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    for (const auto &[key, value] : entries) {
        // For example a key of "a & b" is written as "a &amp; b", which the reader must decode
        // back to "a & b".
        xml += "\t<key>" + key.toHtmlEscaped().toUtf8() + "</key>\n";
        xml += "\t<string>" + value.toHtmlEscaped().toUtf8() + "</string>\n";
    }
    xml += "</dict>\n</plist>\n";
    return xml;
}

// A failing QVERIFY here only returns from this helper, and the calling test goes on. Truncate
// matters when a shorter list is written over a longer one, as editedListTakesEffectAtOnce does.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestLinkPlist : public QObject {
    Q_OBJECT

private:
    // Lives for the whole test case, so the Resources folder made in initTestCase is kept between
    // tests.
    QTemporaryDir m_dir;
    // Every URL handed to the opener, in order. init clears it before each test.
    QList<QUrl> m_opened;

    QString resources() const { return m_dir.filePath(QStringLiteral("Tarnwick.app/Contents/Resources")); }

    void writeList(const QList<QPair<QString, QString>> &entries)
    {
        // Writes to whatever g_strLinkPlistPath holds, so it relies on init having set that path
        // first.
        WriteFile(g_strLinkPlistPath, Plist(entries));
    }

private slots:
    void initTestCase()
    {
        // init runs after this for every test, so the paths it assigns replace any set here.
        InitProgramResources();
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(resources()));
        // The handler returns true to report the URL as opened, so callers take the success path.
        UrlOpener::setHandler([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        // Answering at once keeps any box from waiting for input during a test.
        MessageBoxes::setHandler([](const MessageBoxes::Request &) { return QMessageBox::Ok; });
    }

    void cleanupTestCase()
    {
        // An empty function clears the handlers installed in initTestCase.
        UrlOpener::setHandler({});
        MessageBoxes::setHandler({});
    }

    void init()
    {
        m_opened.clear();
        // Reset before each test because helpPageInAnAwkwardFolder and resourceLinkRule assign
        // their own resources path.
        g_strResourcesPath = resources();
        g_strLinkPlistPath = g_strResourcesPath + QStringLiteral("/TarnwickLink.plist");
        // With the file gone, tests that write no list, such as withoutTheList, see no list at
        // all.
        QFile::remove(g_strLinkPlistPath);
    }

    void readsKeysExactly()
    {
        // The ChatLink value has a blank at each end, and Empty has an empty value.
        writeList({{"SupportName", "Support help"}, {"ChatLink", " http://chat.example/x "}, {"Empty", ""}});
        QCOMPARE(LinkPlist::ReadKey(QStringLiteral("SupportName")), QStringLiteral("Support help"));
        // Surrounding blanks are returned untouched.
        QCOMPARE(LinkPlist::ReadKey(QStringLiteral("ChatLink")), QStringLiteral(" http://chat.example/x "));
        // Keys are matched case by case, so a lower-case key finds nothing.
        QCOMPARE(LinkPlist::ReadKey(QStringLiteral("supportname")), QString());
        QCOMPARE(LinkPlist::ReadKey(QStringLiteral("Missing")), QString());
        // An empty value comes back the same as a missing key, a null QString.
        QCOMPARE(LinkPlist::ReadKey(QStringLiteral("Empty")), QString());
        // ReadKeys gives one result per key, in the order asked, with an empty string where a key
        // is missing.
        QCOMPARE(LinkPlist::ReadKeys({QStringLiteral("Missing"), QStringLiteral("SupportName")}),
                 (QStringList{QString(), QStringLiteral("Support help")}));
    }

    void otherValueKindsAndBrokenFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // A minimal header with no DOCTYPE, so the rows show the reader does not need one.
        const QByteArray head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
        // Non-string values come back as text: an integer as its digits, and an empty true element
        // as "true".
        QTest::newRow("integer") << head + "<key>N</key><integer>42</integer></dict></plist>" << "N" << "42";
        QTest::newRow("true") << head + "<key>B</key><true/></dict></plist>" << "B" << "true";
        // The string inside the array must not count as the value of a key, and the K that follows
        // the array is still found.
        QTest::newRow("array skipped") << head + "<key>A</key><array><string>x</string></array><key>K</key><string>v</string></dict></plist>"
                                       << "K" << "v";
        // Only the top-level dictionary counts: the inner K is skipped and the outer value "out"
        // is returned.
        QTest::newRow("nested dictionary") << head + "<key>G</key><dict><key>K</key><string>in</string></dict><key>K</key><string>out</string></dict></plist>"
                                           << "K" << "out";
        // XML entities in the value are decoded.
        QTest::newRow("entities") << head + "<key>K</key><string>a &amp; b &lt;c&gt;</string></dict></plist>" << "K" << "a & b <c>";
        // A cut-off file, a file in another format and an empty file all read as no value rather
        // than an error.
        QTest::newRow("truncated") << QByteArray(head + "<key>K</key><string>v") << "K" << "";
        QTest::newRow("not a plist") << QByteArray("[General]\nK=v\n") << "K" << "";
        QTest::newRow("empty file") << QByteArray() << "K" << "";
    }

    void otherValueKindsAndBrokenFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        WriteFile(g_strLinkPlistPath, content);
        QCOMPARE(LinkPlist::ReadKey(key), value);
    }

    // Each Help entry opens what its key and rule give.
    void helpEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        // Each row names a window action and the URL it must open from the list written in
        // helpEntries. The email row expects the stored address with mailto: in front.
        QTest::newRow("enquiry") << "m_pSubmitEnquiryAction" << "https://support.example/ticket?new=1";
        QTest::newRow("support") << "m_pViewSupportAction" << "https://support.example/";
        QTest::newRow("knowledge base") << "m_pKnowledgeBaseAction" << "https://kb.example/articles#top";
        QTest::newRow("email") << "m_pEmailSupportAction" << "mailto:help@support.example";
    }

    void helpEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        writeList({{"SubmitEnquiryLink", "https://support.example/ticket?new=1"},
                   {"ViewSupportLink", "https://support.example/"},
                   {"KBLink", "https://kb.example/articles#top"},
                   {"EmailToSupport", "help@support.example"}});
        QMboxPstPreviewWindow window;
        // Maps each row's name to the window's action. A name not in the map gives a null pointer
        // at the trigger below.
        const QHash<QString, QAction *> actions = {
            {"m_pSubmitEnquiryAction", window.m_pSubmitEnquiryAction},
            {"m_pViewSupportAction", window.m_pViewSupportAction},
            {"m_pKnowledgeBaseAction", window.m_pKnowledgeBaseAction},
            {"m_pEmailSupportAction", window.m_pEmailSupportAction},
        };
        actions.value(entry)->trigger();
        // One trigger opens exactly one URL.
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(expected)}));
        // The email getter builds its result by putting mailto: before the EmailToSupport value.
        QCOMPARE(window.GetEmailSupport(), QStringLiteral("mailto:help@support.example"));
    }

    void helpPageFromMenuAndToolBar()
    {
        QMboxPstPreviewWindow window;
        // The menu entry and the toolbar button both open the same local help page, once each.
        window.m_pHelpTopicsAction->trigger();
        window.m_pHelpToolAction->trigger();
        const QUrl page = QUrl::fromLocalFile(resources() + QStringLiteral("/help/Tarnwick.htm"));
        QCOMPARE(m_opened, (QList<QUrl>{page, page}));
        QVERIFY(page.toString().startsWith(QLatin1String("file:///")));
    }

    // A Resources folder whose path holds blanks or '#' still opens.
    void helpPageInAnAwkwardFolder()
    {
        // The folder is never created. Its path holds a blank and a '#'.
        const QString odd = m_dir.filePath(QStringLiteral("My Apps #2/Tarnwick.app/Contents/Resources"));
        g_strResourcesPath = odd;
        QMboxPstPreviewWindow window;
        window.OpenHelp();
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened[0].toLocalFile(), odd + QStringLiteral("/help/Tarnwick.htm"));
        // The '#' stays part of the path and is not split off as a fragment, so the round trip
        // through toLocalFile gives the whole path back.
        QVERIFY(!m_opened[0].hasFragment());
    }

    // With no list, the three link actions open nothing, email still opens a bare mailto:, and the
    // help page opens because it does not use the list.
    void withoutTheList()
    {
        QMboxPstPreviewWindow window;
        window.m_pSubmitEnquiryAction->trigger();
        window.m_pViewSupportAction->trigger();
        window.m_pKnowledgeBaseAction->trigger();
        QVERIFY(m_opened.isEmpty());
        window.m_pEmailSupportAction->trigger();
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:"))}));
        window.m_pHelpTopicsAction->trigger();
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened[1].toLocalFile(), resources() + QStringLiteral("/help/Tarnwick.htm"));
    }

    void emptyKeysOpenNothing()
    {
        // Keys that are present but empty count as absent, so nothing opens.
        writeList({{"SubmitEnquiryLink", ""}, {"ViewSupportLink", ""}, {"KBLink", ""}});
        QMboxPstPreviewWindow window;
        window.m_pSubmitEnquiryAction->trigger();
        window.m_pViewSupportAction->trigger();
        window.m_pKnowledgeBaseAction->trigger();
        QVERIFY(m_opened.isEmpty());
    }

    // Values are used as they stand, blanks included.
    void blanksAreKept()
    {
        // A leading blank on the address and a trailing blank on the link.
        writeList({{"EmailToSupport", " help@support.example"}, {"KBLink", "https://kb.example/a "}});
        QMboxPstPreviewWindow window;
        QCOMPARE(window.GetEmailSupport(), QStringLiteral("mailto: help@support.example"));
        QCOMPARE(window.GetKnowledgebase(), QStringLiteral("https://kb.example/a "));
        window.m_pEmailSupportAction->trigger();
        window.m_pKnowledgeBaseAction->trigger();
        QCOMPARE(m_opened.size(), 2);
        // In fully encoded form the blanks show as %20, which proves they were not trimmed before
        // opening.
        QCOMPARE(m_opened[0].toString(QUrl::FullyEncoded), QStringLiteral("mailto:%20help@support.example"));
        QCOMPARE(m_opened[1].toString(QUrl::FullyEncoded), QStringLiteral("https://kb.example/a%20"));
    }

    void editedListTakesEffectAtOnce()
    {
        // Each trigger reads the list again, so a rewrite between triggers changes what opens.
        writeList({{"ViewSupportLink", "https://one.example/"}});
        QMboxPstPreviewWindow window;
        window.m_pViewSupportAction->trigger();
        writeList({{"ViewSupportLink", "https://second.example/support"}});
        window.m_pViewSupportAction->trigger();
        QFile::remove(g_strLinkPlistPath);
        // After the file is removed, the third trigger opens nothing, so only two URLs are
        // recorded.
        window.m_pViewSupportAction->trigger();
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(QStringLiteral("https://one.example/")),
                                        QUrl(QStringLiteral("https://second.example/support"))}));
    }

    // A link label shows when both its URL and caption are there.
    void linkLabels_data()
    {
        QTest::addColumn<QString>("url"); // "res:" makes a resource link of the rest
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("shown");
        QTest::newRow("both") << "https://chat.example/" << "Live chat" << true;
        QTest::newRow("no caption") << "https://chat.example/" << "" << false;
        QTest::newRow("no url") << "" << "Live chat" << false;
        QTest::newRow("neither") << "" << "" << false;
        QTest::newRow("resource, caption") << "res:/help/HowToImport.htm" << "How to import" << true;
        // ResourceLink of an empty path still gives the Resources folder itself, as
        // resourceLinkRule shows, so the link is not empty and the label shows.
        QTest::newRow("resource missing, caption") << "res:" << "How to import" << true;
        QTest::newRow("resource, no caption") << "res:/help/HowToImport.htm" << "" << false;
    }

    void linkLabels()
    {
        QFETCH(QString, url);
        QFETCH(QString, caption);
        QFETCH(bool, shown);
        // mid(4) drops the four characters of "res:", and the rest is passed as the path inside
        // Resources.
        const QUrl link = url.startsWith(QLatin1String("res:")) ? LinkPlist::ResourceLink(url.mid(4)) : QUrl(url);
        QWidget parent;
        // The parent must be shown, because a label under a hidden parent reports isVisible false
        // whatever its own state.
        parent.show();
        QLabel label(&parent);
        LinkPlist::MakeLinkLabel(&label, link, caption);
        QCOMPARE(label.isVisible(), shown);
        // The anchor text is set even when the label stays hidden.
        QVERIFY(label.text().startsWith(QStringLiteral("<a href=\"")));
        if (shown) {
            QCOMPARE(label.font().family(), QStringLiteral("Lucida Grande"));
            QCOMPARE(label.font().pointSize(), 12);
            // Emitting linkActivated stands for a click. The label must then open the same URL it
            // was given.
            emit label.linkActivated(link.toString(QUrl::FullyEncoded));
            QCOMPARE(m_opened, (QList<QUrl>{link}));
        }
    }

    // The caption and the URL are escaped: markup in them is shown as text.
    void linkLabelEscapes()
    {
        QLabel label;
        // QUrl encodes the quotes as %22, and escaping the attribute turns & into &amp;.
        LinkPlist::MakeLinkLabel(&label, QUrl(QStringLiteral("https://x.example/?a=1&b=\"2\"")),
                                 QStringLiteral("<b>Chat</b> & more"));
        QCOMPARE(label.text(), QStringLiteral("<a href=\"https://x.example/?a=1&amp;b=%222%22\">"
                                              "&lt;b&gt;Chat&lt;/b&gt; &amp; more</a>"));
        QTextDocument shown;
        shown.setHtml(label.text());
        // Parsing the label text as HTML proves the caption shows as literal text.
        QCOMPARE(shown.toPlainText(), QStringLiteral("<b>Chat</b> & more"));
    }

    void resourceLinkRule()
    {
        // A fixed absolute path. No file has to exist for the rule to be checked.
        g_strResourcesPath = QStringLiteral("/Applications/Tarnwick.app/Contents/Resources");
        QCOMPARE(LinkPlist::ResourceLink(QStringLiteral("/help/HowToImport.htm")).toString(),
                 QStringLiteral("file:///Applications/Tarnwick.app/Contents/Resources/help/HowToImport.htm"));
        // An empty path gives the folder itself, with no trailing slash.
        QCOMPARE(LinkPlist::ResourceLink(QString()).toString(),
                 QStringLiteral("file:///Applications/Tarnwick.app/Contents/Resources"));
    }
};

// QTEST_MAIN builds the application object that the widgets in these tests need.
QTEST_MAIN(TestLinkPlist)
#include "tst_linkplist.moc"
