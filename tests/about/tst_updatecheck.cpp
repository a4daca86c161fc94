/*
 * Tests the update check end to end against a loopback HTTP server. Each test points UpdateLink at
 * the server, starts a QCheckUpdate under a fresh window, and waits for its HttpFileGet child to
 * finish. It then checks which offer dialog was made, if any, along with the global update state
 * and the message boxes recorded in m_boxes. init gives each test a new server and window, resets
 * the time limits and clears the globals. cleanup deletes the window, taking with it any check
 * parented to it, and clears the running flag.
 */
#include "AboutTestSupport.h"

#include "about/HttpFileGet.h"
#include "about/QCheckUpdate.h"
#include "about/QDownloadApp.h"
#include "about/QMajorUpdate.h"
#include "about/QShowUpdate.h"
#include "about/UpdateInfo.h"
#include "about/VersionRecord.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "tests/support/EventWait.h"

#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QtTest>

#include <cstring>

// Registers TimeLimits so it can be used as a QTest data column.
Q_DECLARE_METATYPE(HttpFileGet::TimeLimits)

// The update check against a loopback server: what each version file gives,
// the offers' buttons and keys.
class TestUpdateCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void versionFiles_data();
    void versionFiles();
    void recordedVersionSuppressesTheOffer_data();
    void recordedVersionSuppressesTheOffer();
    void noMessageAfterAnEarlierFind();
    void nothingWhilePassRuns();
    void credentialsNeverGoOverPlainHttp();
    void otherSchemesAreNotFetched();
    void cancelRemovesTheVersionFile();
    void escapeLeavesTheOffersOpen();
    void updateOpensTheDownload();
    void eachCheckGoesWhenItEnds_data();
    void eachCheckGoesWhenItEnds();

private:
    // Runs one check until it offers or reports no update.
    QCheckUpdate *runCheck();

    // Made once in initTestCase. The link list and the recorded version file live under it.
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // Every message box request, in order. Each is answered with Ok.
    QList<MessageBoxes::Request> m_boxes;
    // Counts NoUpdates signals through the connection made in runCheck.
    int m_noUpdates = 0;
};

void TestUpdateCheck::initTestCase()
{
    m_home = std::make_unique<TemporaryHome>();
    MessageBoxes::setHandler([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return QMessageBox::Ok;
    });
}

void TestUpdateCheck::init()
{
    m_server = std::make_unique<LoopbackHttpServer>();
    // Written again for each test so the link follows the new server's base address.
    WriteLinkList(m_home->path(), {{QStringLiteral("UpdateLink"), m_server->baseAddress()}});
    m_window = std::make_unique<QWidget>();
    m_boxes.clear();
    m_noUpdates = 0;
    // The program's own time limits, which no busy machine comes near; the
    // rows about a server that stops or trickles set short ones.
    HttpFileGet::setTimeLimits({});
    // Clearing both globals keeps a find from an earlier test from suppressing this test's offer
    // or message.
    g_bUpdateAvailable = false;
    std::memset(&g_UpdateInfo, 0, sizeof g_UpdateInfo);
    // Removes any recorded version. Only recordedVersionSuppressesTheOffer writes one.
    QFile::remove(VersionPreferencesFile());
}

void TestUpdateCheck::cleanup()
{
    // Deleting the window deletes every check, offer and download dialog parented under it.
    m_window.reset();
    // nothingWhilePassRuns sets the flag. Clearing it lets the next test start checks.
    g_bThreadRunning = false;
}

QCheckUpdate *TestUpdateCheck::runCheck()
{
    // StartCheck returns null when it will not start, as with the running flag set.
    QCheckUpdate *check = QCheckUpdate::StartCheck(m_window.get());
    if (!check)
        return nullptr;
    // The handler shows the no-update message the way the program does, so the m_boxes counts
    // include it.
    connect(check, &QCheckUpdate::NoUpdates, m_window.get(), [this] {
        ++m_noUpdates;
        QCheckUpdate::ShowNoUpdateMessage(m_window.get());
    });
    // Waits up to kEventWaitMs for the request to end. On a timeout it only warns, and the test's
    // own checks then report the failure.
    QSignalSpy done(check->findChild<HttpFileGet *>(), &HttpFileGet::requestFinished);
    if (done.isEmpty() && !done.wait(kEventWaitMs))
        qWarning("the check did not end");
    return check;
}

void TestUpdateCheck::versionFiles_data()
{
    QTest::addColumn<LoopbackHttpServer::Response>("response");
    QTest::addColumn<QString>("offer"); // class name of the offer, empty for none
    QTest::addColumn<QString>("version");
    QTest::addColumn<HttpFileGet::TimeLimits>("limits");

    using R = LoopbackHttpServer::Response;
    // Default-made limits are the program's own.
    const HttpFileGet::TimeLimits program;
    QTest::newRow("major") << R{200, "OK", "4.0.0.0\r\n", {}, true} << "QMajorUpdate" << "4.0.0.0" << program;
    QTest::newRow("minor 3.1") << R{200, "OK", "3.1.0.0\n", {}, true} << "QShowUpdate" << "3.1.0.0" << program;
    QTest::newRow("minor 3.0.0.1") << R{200, "OK", "3.0.0.1", {}, true} << "QShowUpdate" << "3.0.0.1" << program;
    // Only the first line is used, with its blanks and tabs trimmed.
    QTest::newRow("blanks trimmed") << R{200, "OK", "  3.1.0.0 \t\nsecond line\n", {}, true} << "QShowUpdate"
                                    << "3.1.0.0" << program;
    QTest::newRow("3.10") << R{200, "OK", "3.10.0.0\n", {}, true} << "QShowUpdate" << "3.10.0.0" << program;
    QTest::newRow("older") << R{200, "OK", "2.9.0.0\n", {}, true} << "" << "" << program;
    QTest::newRow("same") << R{200, "OK", "3.0.0.0\n", {}, true} << "" << "" << program;
    QTest::newRow("empty file") << R{200, "OK", "", {}, true} << "" << "" << program;
    // Any status other than 200 gives no offer and a single no-updates box.
    QTest::newRow("404") << R{404, "Not Found", "no such file", {}, true} << "" << "" << program;
    // The redirect is not followed to its Location. The server sees only the one request checked
    // below.
    QTest::newRow("redirect") << R{301, "Moved Permanently", "", {{"Location", "http://127.0.0.1:1/x"}}, true} << ""
                              << "" << program;
    // A body over 4 KiB is refused whole, even though its first line is valid, whether or not a
    // length is sent.
    QTest::newRow("over 4 KiB") << R{200, "OK", "4.0.0.0\n" + QByteArray(5000, 'x'), {}, true} << "" << ""
                                << program;
    QTest::newRow("over 4 KiB, no length") << R{200, "OK", "4.0.0.0\n" + QByteArray(5000, 'x'), {}, false} << ""
                                           << "" << program;
    // Ends by itself after the transfer timeout, as a failed request.
    HttpFileGet::TimeLimits stops;
    // Short enough that a stalled response ends well within kEventWaitMs.
    stops.transferTimeout = std::chrono::milliseconds(300);
    QTest::newRow("stalled after the headers") << R{200, "OK", "4.0.0.0\n", {}, true, 0, -1} << "" << "" << stops;
    QTest::newRow("stalled in the line") << R{200, "OK", "4.0.0.0\n", {}, false, 3, -1} << "" << "" << stops;
    // A byte every 100 ms never trips the transfer timeout; the deadline
    // ends the check as a failed request. One that is slow but well in time
    // offers the update.
    HttpFileGet::TimeLimits deadline;
    deadline.deadline = std::chrono::milliseconds(1000);
    QTest::newRow("trickling") << R{200, "OK", "4.0.0.0\n" + QByteArray(100, ' '), {}, true, -1, -1, 1, 100} << ""
                               << "" << deadline;
    deadline.deadline = std::chrono::milliseconds(20000);
    QTest::newRow("slow, in time") << R{200, "OK", "4.0.0.0\n", {}, true, -1, -1, 2, 100} << "QMajorUpdate"
                                   << "4.0.0.0" << deadline;
    // The offer shows the server's line as text.
    QTest::newRow("markup in the line") << R{200, "OK", "4.0.0.0 <img src=\"x\"><b>now</b>\n", {}, true}
                                        << "QMajorUpdate" << "4.0.0.0 <img src=\"x\"><b>now</b>" << program;
}

void TestUpdateCheck::versionFiles()
{
    QFETCH(LoopbackHttpServer::Response, response);
    QFETCH(QString, offer);
    QFETCH(QString, version);
    QFETCH(HttpFileGet::TimeLimits, limits);

    // Set for each row. init puts the default back for the next one.
    HttpFileGet::setTimeLimits(limits);
    m_server->serve("Tarnwick.txt", response);
    QCheckUpdate *check = runCheck();
    QVERIFY(check);
    QCOMPARE(m_server->requests().size(), 1);
    // The request path is /updates/ followed by the file name.
    QCOMPARE(m_server->requests().first().path, QByteArray("/updates/Tarnwick.txt"));
    // The check object stays hidden. Only offer dialogs show.
    QVERIFY(!check->isVisible());

    QDialog *shown = check->findChild<QDialog *>();
    if (offer.isEmpty()) {
        QVERIFY(!shown);
        QVERIFY(!g_bUpdateAvailable);
        // Exactly one box, titled with a trailing blank and parented to the test window.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().title, QStringLiteral("Tarnwick "));
        QCOMPARE(m_boxes.first().text, QStringLiteral("There are no updates available.\n"));
        QCOMPARE(m_boxes.first().parent, m_window.get());
        return;
    }
    QVERIFY(shown);
    QCOMPARE(shown->metaObject()->className(), offer.toLatin1());
    QVERIFY(shown->isVisible());
    // The offer blocks the whole application.
    QCOMPARE(shown->windowModality(), Qt::ApplicationModal);
    QVERIFY(g_bUpdateAvailable);
    QCOMPARE(UpdateInfoText(g_UpdateInfo.version), version);
    // The kind is "Major" for a QMajorUpdate offer and "Minor" otherwise.
    QCOMPARE(UpdateInfoText(g_UpdateInfo.kind), offer == QLatin1String("QMajorUpdate") ? "Major" : "Minor");
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(m_noUpdates, 0);
    // The offer shows the line as the server sent it.
    const QString details = shown->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
    QVERIFY2(details.contains(QStringLiteral("New version details: \nUpdate: Tarnwick ")), qPrintable(details));
    // Expects the first body line with \r removed. For the markup row this shows the tags arrive
    // as plain text.
    QVERIFY(details.contains(QString::fromLatin1(response.body).section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'))));
}

void TestUpdateCheck::recordedVersionSuppressesTheOffer_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("same line") << "3.1.0.0" << QByteArray("3.1.0.0");
    QTest::newRow("line containing it") << "3.1.0.0" << QByteArray("3.1.0.0 beta");
    QTest::newRow("shorter record") << "3.1" << QByteArray("3.1.0.0");
}

void TestUpdateCheck::recordedVersionSuppressesTheOffer()
{
    QFETCH(QString, recorded);
    QFETCH(QByteArray, line);
    {
        // Scoped so QSettings writes the file when it is destroyed, before the check reads it.
        QSettings settings(VersionPreferencesFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("VNo"), recorded);
    }
    m_server->serveFile("Tarnwick.txt", line + '\n');
    QCheckUpdate *check = runCheck();
    QVERIFY(!check->findChild<QDialog *>());
    // A suppressed offer still ends in the single no-updates box.
    QCOMPARE(m_boxes.size(), 1);
}

void TestUpdateCheck::noMessageAfterAnEarlierFind()
{
    m_server->serveFile("Tarnwick.txt", "4.0.0.0\n");
    // The first check finds a major update and leaves it in g_UpdateInfo.
    QVERIFY(runCheck()->findChild<QMajorUpdate *>());
    m_server->serveFile("Tarnwick.txt", "2.9.0.0\n");
    QCheckUpdate *second = runCheck();
    QVERIFY(!second->findChild<QDialog *>());
    // The second check, finding an older version, neither emits NoUpdates nor shows a box, and the
    // earlier version is kept.
    QCOMPARE(m_noUpdates, 0);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(UpdateInfoText(g_UpdateInfo.version), QStringLiteral("4.0.0.0"));

    // A failed request clears the find, and the message comes again.
    m_server->serve("Tarnwick.txt", {500, "Internal Server Error", "", {}, true});
    // After the 500 response the no-updates box appears once more.
    runCheck();
    QCOMPARE(m_boxes.size(), 1);
}

void TestUpdateCheck::nothingWhilePassRuns()
{
    m_server->serveFile("Tarnwick.txt", "4.0.0.0\n");
    // While the flag is set, StartCheck refuses. Even after a 50 ms wait, no request has reached
    // the server and no box has been shown.
    g_bThreadRunning = true;
    QVERIFY(!QCheckUpdate::StartCheck(m_window.get()));
    QTest::qWait(50);
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(m_boxes.isEmpty());
}

void TestUpdateCheck::credentialsNeverGoOverPlainHttp()
{
    QString address = m_server->baseAddress();
    // Puts a user name and password into the http link.
    address.replace(QStringLiteral("http://"), QStringLiteral("http://user:secret@"));
    WriteLinkList(m_home->path(), {{QStringLiteral("UpdateLink"), address}});
    // A 401 with a Basic challenge invites an authorised retry.
    m_server->serve("Tarnwick.txt", {401, "Unauthorized", "", {{"WWW-Authenticate", "Basic realm=\"updates\""}}, true});
    runCheck();
    QVERIFY(!m_server->requests().isEmpty());
    for (const LoopbackHttpServer::Request &request : m_server->requests())
        QVERIFY(request.authorization.isEmpty());
    QCOMPARE(m_boxes.size(), 1);
}

void TestUpdateCheck::otherSchemesAreNotFetched()
{
    const QString folder = m_home->path() + QStringLiteral("/local/");
    WriteFile(folder + QStringLiteral("Tarnwick.txt"), "4.0.0.0\n");
    WriteLinkList(m_home->path(), {{QStringLiteral("UpdateLink"), QStringLiteral("file://") + folder}});
    QCheckUpdate *check = runCheck();
    QVERIFY(!check->findChild<QDialog *>());
    QCOMPARE(m_boxes.size(), 1);
}

void TestUpdateCheck::cancelRemovesTheVersionFile()
{
    m_server->serveFile("Tarnwick.txt", "3.1.0.0\n");
    auto *offer = runCheck()->findChild<QShowUpdate *>();
    QVERIFY(offer);
    // The path is saved before the click so it can be checked after Cancel.
    const QString versionFile = g_strUpdateVersionFilePath;
    QVERIFY(QFile::exists(versionFile));
    // Private to this user, in a folder of its own under the temporary folder.
    QVERIFY(versionFile.startsWith(m_home->tempFolder() + QLatin1Char('/')));
    // 0x0077 covers the group and other bits of QFileDevice permissions. None may be set on the
    // folder.
    QCOMPARE(QFileInfo(QFileInfo(versionFile).path()).permissions() & 0x0077, QFile::Permissions());
    offer->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
    QVERIFY(!offer->isVisible());
    // Cancel hides the offer and deletes the version file without the no-updates message.
    QVERIFY(!QFile::exists(versionFile));
    QCOMPARE(m_noUpdates, 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestUpdateCheck::escapeLeavesTheOffersOpen()
{
    for (const QByteArray &line : {QByteArray("3.1.0.0\n"), QByteArray("4.0.0.0\n")}) {
        m_server->serveFile("Tarnwick.txt", line);
        QDialog *offer = runCheck()->findChild<QDialog *>();
        QVERIFY(offer);
        // Escape must not close either offer. Each is closed explicitly afterwards.
        QTest::keyClick(offer, Qt::Key_Escape);
        QVERIFY(offer->isVisible());
        offer->close();
    }
}

void TestUpdateCheck::updateOpensTheDownload()
{
    m_server->serveFile("Tarnwick.txt", "4.0.0.0\n");
    // The download fails at once with a 404, which shows a box.
    m_server->serve("Tarnwick.zip", {404, "Gone Fishing", "", {}, true});
    auto *offer = runCheck()->findChild<QMajorUpdate *>();
    QVERIFY(offer);
    const QString versionFile = g_strUpdateVersionFilePath;
    offer->findChild<QPushButton *>(QStringLiteral("UpdateButton"))->click();
    QVERIFY(!offer->isVisible());
    // Choosing Update also deletes the version file.
    QVERIFY(!QFile::exists(versionFile));
    auto *download = offer->findChild<QDownloadApp *>();
    QVERIFY(download);
    QVERIFY(download->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, kEventWaitMs);
    // The last request is for the archive under the same /updates/ path.
    QCOMPARE(m_server->requests().last().path, QByteArray("/updates/Tarnwick.zip"));
}

// How a check ends.
enum class CheckEnd { NoUpdate, RequestFailed, OfferCancelled, OfferClosed, DownloadClosed };
// Registered so the enum can be a data column.
Q_DECLARE_METATYPE(CheckEnd)

void TestUpdateCheck::eachCheckGoesWhenItEnds_data()
{
    QTest::addColumn<CheckEnd>("end");
    QTest::newRow("no update") << CheckEnd::NoUpdate;
    QTest::newRow("request failed") << CheckEnd::RequestFailed;
    QTest::newRow("offer cancelled") << CheckEnd::OfferCancelled;
    QTest::newRow("offer closed") << CheckEnd::OfferClosed;
    QTest::newRow("download failed and closed") << CheckEnd::DownloadClosed;
}

// A check, with its folder, goes when it has ended, however often the user
// checks: nothing piles up until the program quits.
void TestUpdateCheck::eachCheckGoesWhenItEnds()
{
    QFETCH(CheckEnd, end);
    const bool offers = end != CheckEnd::NoUpdate && end != CheckEnd::RequestFailed;
    if (end == CheckEnd::RequestFailed)
        m_server->serve("Tarnwick.txt", {404, "Not Found", "", {}, true});
    else
        m_server->serveFile("Tarnwick.txt", offers ? "3.1.0.0\n" : "2.9.0.0\n");
    m_server->serve("Tarnwick.zip", {404, "Gone Fishing", "", {}, true});
    // The temporary folder must be empty after each check ends.
    const QDir temp(m_home->tempFolder());

    // Three rounds show that repeated checks do not pile up.
    for (int check = 0; check < 3; ++check) {
        // Reset for each round so every round runs as a first check.
        g_bUpdateAvailable = false;
        m_boxes.clear();
        // QPointer goes null when the check deletes itself.
        QPointer<QCheckUpdate> running = runCheck();
        QVERIFY(running);
        if (offers) {
            auto *offer = running->findChild<QShowUpdate *>();
            QVERIFY(offer);
            if (end == CheckEnd::OfferCancelled) {
                offer->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
            } else if (end == CheckEnd::OfferClosed) {
                offer->close();
            } else {
                offer->findChild<QPushButton *>(QStringLiteral("UpdateButton"))->click();
                auto *download = offer->findChild<QDownloadApp *>();
                QVERIFY(download);
                QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.isEmpty(), kEventWaitMs); // "Failed: Gone Fishing"
                QVERIFY(running); // the download dialog is still up
                download->close();
            }
        }
        // Waits for the check to go after its ending.
        QTRY_VERIFY_WITH_TIMEOUT(!running, kEventWaitMs);
        QCOMPARE(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
    // No check is left as a child of the window after the three rounds.
    QCOMPARE(m_window->findChildren<QCheckUpdate *>(), QList<QCheckUpdate *>());
}

// Builds the application object that the dialogs and the network code need.
QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
