/*
 * Tests the software-update download dialog end to end, against a loopback HTTP server and a fake
 * installed bundle. init gives each test a fresh server and points the link list at it. It also
 * rebuilds the installed bundle with "old program" and the public key, and resets update info,
 * time limits and the version record. Each test serves a zip package or a refusing answer, then
 * drives the dialog through download(), which waits for HttpFileGet::requestFinished and then for
 * the OK button or a message box. Message boxes never appear: a handler set once records each
 * request and answers Ok. Tests that must catch the installation midway swap in copy functions
 * that hold on semaphores, and cleanup takes them out again.
 */
#include "AboutTestSupport.h"

#include "about/BundleInstaller.h"
#include "about/HttpFileGet.h"
#include "about/QDownloadApp.h"
#include "about/UpdateInfo.h"
#include "about/UpdatePaths.h"
#include "about/VersionRecord.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "tests/support/EventWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <functional>

// QFETCH needs a registered metatype to carry TimeLimits as a QTest data column.
Q_DECLARE_METATYPE(HttpFileGet::TimeLimits)

namespace {

// Time limits short enough to see a server that stops, or that trickles,
// fail soon. Every other test keeps the program's own, which no busy
// machine comes near, so that what it checks is never cut short by them.
HttpFileGet::TimeLimits StoppingServer()
{
    // Starts from a default TimeLimits, the same one init passes, so only the transfer timeout
    // differs from the program's limits.
    HttpFileGet::TimeLimits limits;
    limits.transferTimeout = std::chrono::milliseconds(300);
    return limits;
}

// Only the pace window is shortened; the least byte count stays as it is, and
// slowButSteadyPackageInstalls lowers it on its own copy.
HttpFileGet::TimeLimits TricklingServer()
{
    HttpFileGet::TimeLimits limits;
    limits.paceWindow = std::chrono::milliseconds(600);
    return limits;
}

} // namespace

// The download dialog against a loopback server and a fake installed bundle.
class TestDownloadApp : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once, then init and cleanup around every slot below; each _data
    // slot fills the rows for the slot of the same name.
    void initTestCase();
    void init();
    void cleanup();
    void startTexts();
    void refusedAnswers_data();
    void refusedAnswers();
    void failedResponseKeepsItsLinesBlank();
    void escapeIsIgnored();
    void signedPackageInstallsAndOkEndsTheProgram();
    void slowButSteadyPackageInstalls();
    void installationSaysWhatHappens_data();
    void installationSaysWhatHappens();
    void failureLineFitsItsText_data();
    void failureLineFitsItsText();
    void progressLinesFitTheDialog_data();
    void progressLinesFitTheDialog();
    void installationLeavesTheDialogAnswering();
    void closingInstallsNothing_data();
    void closingInstallsNothing();
    void badPackageKeepsTheProgram();
    void okWhilePassRunsStopsItFirst();

private:
    // Starts a download and waits for the end of its request and of the
    // installation that may follow.
    QDownloadApp *download();
    // fillerBytes: one more file of that size, for a package that takes a
    // while to come.
    void servePackage(bool sign, const QByteArray &version = "4.0.0.1",
                      const LoopbackHttpServer::Response &shape = {}, qsizetype fillerBytes = 0);
    // Holds "old program" until an installation replaces the bundle with the served one's "new
    // program".
    QByteArray installedProgram() const
    {
        return ReadFile(m_installed + QStringLiteral("/Contents/MacOS/tarnwick"));
    }
    // Lists the folder that holds the installed bundle, hidden names included, so that anything an
    // installation leaves next to the bundle shows up.
    QStringList leftoversBesideTarget() const
    {
        return QDir(QFileInfo(m_installed).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The running download shows here as one entry; after an end of any kind there must be none.
    QStringList tempFolderEntries() const
    {
        return QDir(m_home->tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Made once per run, so every test shares its path and temporary folder; init rebuilds the
    // bundle inside it.
    std::unique_ptr<TemporaryHome> m_home;
    // Replaced in init, so each test starts with no served files, requests or open connections.
    std::unique_ptr<LoopbackHttpServer> m_server;
    // Parent of every dialog a test makes with new; resetting it in cleanup deletes those dialogs
    // with their HttpFileGet children.
    std::unique_ptr<QWidget> m_parent;
    // Every message box request the handler received during the current test, in order; cleared in
    // init.
    QList<MessageBoxes::Request> m_boxes;
    // Runs while a message box is up, with its event loop.
    std::function<void()> m_whileBoxIsUp;
    // One key pair for the whole run: the public half goes into both the installed and the served
    // bundle, and the private half signs the served one.
    TestSigning::KeyPair m_key;
    QString m_installed;
};

void TestDownloadApp::initTestCase()
{
    m_home = std::make_unique<TemporaryHome>();
    m_key = TestSigning::GenerateKeyPair();
    // Set once and kept for the run; returning Ok at once lets the code under test carry on as
    // though the user had answered the box.
    MessageBoxes::setHandler([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        // An empty std::function tests false, so the hook runs only for tests that set one.
        if (m_whileBoxIsUp)
            m_whileBoxIsUp();
        return QMessageBox::Ok;
    });
}

void TestDownloadApp::init()
{
    // Each test gets its own server, and the link list names its address so that the dialog's
    // request reaches it.
    m_server = std::make_unique<LoopbackHttpServer>();
    WriteLinkList(m_home->path(), {{QStringLiteral("UpdateLink"), m_server->baseAddress()}});
    m_parent = std::make_unique<QWidget>();
    m_boxes.clear();
    m_whileBoxIsUp = {};
    // Back to the program's limits, undoing any row that shortened them.
    HttpFileGet::setTimeLimits({});
    m_installed = m_home->path() + QStringLiteral("/Applications/Tarnwick.app");
    // Removes whatever an earlier test installed, so every test starts from "old program".
    QDir(m_installed).removeRecursively();
    TestSigning::MakeBundle(m_installed, {{QStringLiteral("Contents/MacOS/tarnwick"), "old program"},
                                          {QStringLiteral("Contents/Resources/UpdateKey.pem"), m_key.publicPem}});
    UpdatePaths::setInstalledBundle(m_installed, m_installed + QStringLiteral("/Contents/Resources/UpdateKey.pem"));
    // Zeroing first leaves no field of an earlier test behind before FillUpdateInfo offers a major
    // update to 4.0.0.0.
    std::memset(&g_UpdateInfo, 0, sizeof g_UpdateInfo);
    FillUpdateInfo(UpdateKind::Major, QStringLiteral("4.0.0.0"));
    // A fresh version record, so the record a successful OK writes can be told apart from the one
    // a failure keeps.
    QFile::remove(VersionPreferencesFile());
    InitVersionRecord();
}

void TestDownloadApp::cleanup()
{
    // Deleting the parent deletes the dialogs this test left with new before the copy functions
    // are reset.
    m_parent.reset();
    // Empty ops remove the test's copy functions, whose lambdas refer to semaphores and flags of a
    // slot that has already returned.
    QDownloadApp::setInstallFileOpsForTests({});
    // okWhilePassRunsStopsItFirst sets g_bThreadRunning, and its OK sets g_bAbortProcess; clearing
    // both keeps the next test's OK from waiting for a pass.
    g_bThreadRunning = false;
    g_bAbortProcess = false;
}

QDownloadApp *TestDownloadApp::download()
{
    // Owned by m_parent, so the returned pointer stays valid until cleanup.
    auto *dialog = new QDownloadApp(m_parent.get());
    dialog->show();
    // The HttpFileGet must already exist as a child when the dialog has just been shown; the
    // isEmpty check skips waiting for a second signal when one has already been caught.
    QSignalSpy done(dialog->findChild<HttpFileGet *>(), &HttpFileGet::requestFinished);
    // A timeout only warns, so the test's own checks then report the state the dialog actually
    // reached.
    if (done.isEmpty() && !done.wait(kEventWaitMs))
        qWarning("the download did not end");
    // An installation ends with OK or a failure's message box.
    if (!QTest::qWaitFor([&] { return dialog->OkButton->isVisible() || !m_boxes.isEmpty(); }, kEventWaitMs))
        qWarning("the installation did not end");
    return dialog;
}

void TestDownloadApp::servePackage(bool sign, const QByteArray &version, const LoopbackHttpServer::Response &shape,
                                   qsizetype fillerBytes)
{
    // Cleared first so that a filler file or signature from an earlier call is not zipped again.
    const QString folder = m_home->path() + QStringLiteral("/build");
    QDir(folder).removeRecursively();
    const QString bundle = folder + QStringLiteral("/Tarnwick.app");
    // The served bundle carries the version in its Info.plist and the same public key the
    // installed one holds.
    TestSigning::MakeBundle(bundle, {{QStringLiteral("Contents/MacOS/tarnwick"), "new program"},
                                     {QLatin1String(kBundleInfoPath), TestSigning::InfoPlist(version)},
                                     {QStringLiteral("Contents/Resources/UpdateKey.pem"), m_key.publicPem}});
    if (fillerBytes > 0)
        WriteFile(bundle + QStringLiteral("/Contents/Resources/filler"), QByteArray(fillerBytes, 'f'));
    // An unsigned package downloads normally but must fail the signature check, as
    // badPackageKeepsTheProgram expects.
    if (sign)
        TestSigning::SignBundle(bundle, m_key.privatePem);
    // The shape gives status, headers and pacing, while the body is always replaced by the zip, so
    // callers pass an empty body.
    LoopbackHttpServer::Response response = shape;
    response.body = TestSigning::MakeZip(TestSigning::BundleEntries(folder));
    m_server->serve("Tarnwick.zip", response);
}

void TestDownloadApp::startTexts()
{
    m_server->serveFile("Tarnwick.zip", "x");
    // On the stack and never shown, so its texts are read as the constructor left them, before any
    // event runs.
    QDownloadApp dialog(m_parent.get());
    QCOMPARE(dialog.InfoLabel->text(),
             QStringLiteral("Please wait as this process will take several seconds to few minutes "));
    QCOMPARE(dialog.DownLoadProgressLabel->text(), QStringLiteral("Downloading under progress..."));
    QVERIFY(dialog.OkButton->isHidden());
    QVERIFY(dialog.RestartLabel->isHidden());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Software Update"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
}

void TestDownloadApp::refusedAnswers_data()
{
    QTest::addColumn<LoopbackHttpServer::Response>("response");
    QTest::addColumn<QString>("text");
    QTest::addColumn<HttpFileGet::TimeLimits>("limits");
    using R = LoopbackHttpServer::Response;
    // Default limits, as init sets them, for rows that must not be cut short.
    const HttpFileGet::TimeLimits program;
    // A refusal shows "Failed: " followed by the server's reason phrase, unchanged.
    QTest::newRow("404") << R{404, "Gone Fishing", "", {}, true} << "Failed: Gone Fishing" << program;
    // A 302 is not followed; its reason phrase becomes the failure text.
    QTest::newRow("redirect") << R{302, "Found", "", {{"Location", "http://127.0.0.1:1/Tarnwick.zip"}}, true}
                              << "Failed: Found" << program;
    // 600000000 bytes is above 512 × 1048576 = 536870912, so the length in the header alone is
    // refused before the body is read.
    QTest::newRow("over 512 MiB") << R{200, "OK", "PK", {{"Content-Length", "600000000"}}, false}
                                  << "Failed: The file on the update server is too large." << program;
    // The server's words are text, never a link in the program's own dialog.
    QTest::newRow("markup in the reason") << R{403, "<a href=\"http://evil.example/\">Click</a>", "", {}, true}
                                          << "Failed: <a href=\"http://evil.example/\">Click</a>" << program;
    const QByteArray body(4000, 'x');
    // StoppingServer's 300 ms transfer timeout ends a 4000-byte body that sends no bytes after the
    // headers.
    QTest::newRow("stalled after the headers") << R{200, "OK", body, {}, true, 0, -1}
                                               << "Failed: The update server stopped sending the file."
                                               << StoppingServer();
    // The same stall after 2000 of the 4000 bytes, sent without a Content-Length header.
    QTest::newRow("stalled half way") << R{200, "OK", body, {}, false, 2000, -1}
                                      << "Failed: The update server stopped sending the file." << StoppingServer();
    // A byte every 100 ms never trips the transfer timeout, but is far below
    // the least pace (here 1024 bytes in 600 ms).
    QTest::newRow("trickling") << R{200, "OK", body, {}, true, -1, -1, 1, 100}
                               << "Failed: The update server stopped sending the file." << TricklingServer();
    // Here 16 bytes every 100 ms come to 96 bytes in a 600 ms window, still far under 1024,
    // without a length to measure against.
    QTest::newRow("trickling, no length") << R{200, "OK", body, {}, false, -1, -1, 16, 100}
                                          << "Failed: The update server stopped sending the file."
                                          << TricklingServer();
}

void TestDownloadApp::refusedAnswers()
{
    QFETCH(LoopbackHttpServer::Response, response);
    QFETCH(QString, text);
    QFETCH(HttpFileGet::TimeLimits, limits);
    // Set before the dialog exists, so its request runs under these limits.
    HttpFileGet::setTimeLimits(limits);
    m_server->serve("Tarnwick.zip", response);
    const QMap<QString, QByteArray> before{{QStringLiteral("program"),
                                            ReadFile(m_installed + QStringLiteral("/Contents/MacOS/tarnwick"))}};
    QDownloadApp *dialog = download();
    QCOMPARE(dialog->DownLoadProgressLabel->text(), text);
    // Both the label and the box use plain text, so markup in a reason is shown as written.
    QCOMPARE(dialog->DownLoadProgressLabel->textFormat(), Qt::PlainText);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, text);
    QCOMPARE(m_boxes.first().textFormat, Qt::PlainText);
    QCOMPARE(m_boxes.first().title, QString());
    // A blanked line holds a single space rather than an empty string.
    for (QLabel *label : {dialog->InfoLabel, dialog->DownLoadLabel, dialog->TimeElapsedLabel,
                          dialog->TransferRateLabel})
        QCOMPARE(label->text(), QStringLiteral(" "));
    QVERIFY(dialog->ExeDownLoadProgressBar->isHidden());
    QVERIFY(dialog->OkButton->isHidden());
    // A refused answer leaves the installed program untouched.
    QCOMPARE(ReadFile(m_installed + QStringLiteral("/Contents/MacOS/tarnwick")), before.first());
    // Nothing of the download is left in the temporary folder.
    QCOMPARE(QDir(m_home->tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Progress that arrives while the failure's message box is up must not
// write over the blanked lines.
void TestDownloadApp::failedResponseKeepsItsLinesBlank()
{
    // The 404 carries a 1 MiB body that keeps arriving after the status is already known.
    m_server->serve("Tarnwick.zip", {404, "Not Found", QByteArray(1024 * 1024, 'x'), {}, true, 1000, 100});
    // The box stays up while the rest of the body comes, until the request
    // has ended.
    m_whileBoxIsUp = [this] {
        QSignalSpy done(m_parent->findChild<HttpFileGet *>(), &HttpFileGet::requestFinished);
        if (!done.wait(kEventWaitMs))
            qWarning("the request did not end");
    };
    QDownloadApp *dialog = download();
    // A single box shows that the progress arriving after the failure raised no second one.
    QCOMPARE(m_boxes.size(), 1);
    for (QLabel *label : {dialog->InfoLabel, dialog->DownLoadLabel, dialog->TimeElapsedLabel,
                          dialog->TransferRateLabel})
        QCOMPARE(label->text(), QStringLiteral(" "));
    QVERIFY(dialog->ExeDownLoadProgressBar->isHidden());
}

void TestDownloadApp::escapeIsIgnored()
{
    m_server->serve("Tarnwick.zip", {404, "Not Found", "", {}, true});
    QDownloadApp *dialog = download();
    // Sent after the failure's box, when the dialog would otherwise be done.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
}

void TestDownloadApp::signedPackageInstallsAndOkEndsTheProgram()
{
    // The version file offered 4.0.0.0; the package is signed as 4.0.0.1.
    servePackage(true, "4.0.0.1");
    QDownloadApp *dialog = download();
    // No box means neither the download nor the installation failed.
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(installedProgram(), QByteArray("new program"));
    QVERIFY(dialog->OkButton->isVisible());
    QVERIFY(dialog->RestartLabel->isVisible());
    for (QWidget *hidden : std::initializer_list<QWidget *>{dialog->InfoLabel, dialog->DownLoadLabel,
                                                            dialog->TimeElapsedLabel, dialog->TransferRateLabel,
                                                            dialog->ExeDownLoadProgressBar,
                                                            dialog->DownLoadProgressLabel})
        QVERIFY(hidden->isHidden());
    // A successful installation leaves the temporary folder empty as well.
    QCOMPARE(QDir(m_home->tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // Queued with 0 ms so that the click runs inside the exec started below; OK must end that loop
    // with code 0.
    QTimer::singleShot(0, dialog->OkButton, &QPushButton::click);
    QCOMPARE(QCoreApplication::exec(), 0);
    QSettings record(VersionPreferencesFile(), QSettings::IniFormat);
    QCOMPARE(record.value(QStringLiteral("VInfoType")).toString(), QStringLiteral("Major"));
    QCOMPARE(record.value(QStringLiteral("VNo")).toString(), QStringLiteral("4.0.0.1"));
    QCOMPARE(record.value(QStringLiteral("VUpdate")).toString(), QStringLiteral("Major Update"));
}

// Slow, but above the least pace all the way: it takes several windows of
// the pace and installs.
void TestDownloadApp::slowButSteadyPackageInstalls()
{
    // 256 bytes every 20 ms against at least 64 in a window of 600 ms: only
    // a window without a single chunk would trip it.
    HttpFileGet::TimeLimits limits = TricklingServer();
    // At 256 bytes every 20 ms, a 600 ms window sees about 30 chunks, or 7680 bytes, far above 64.
    limits.leastBytes = 64;
    HttpFileGet::setTimeLimits(limits);
    // The 32 KiB filler makes the package long enough to span several pace windows.
    servePackage(true, "4.0.0.1", {200, "OK", {}, {}, true, -1, -1, 256, 20}, 32 * 1024);
    QElapsedTimer clock;
    clock.start();
    QDownloadApp *dialog = download();
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(dialog->OkButton->isVisible());
    QCOMPARE(installedProgram(), QByteArray("new program"));
    // The check asks for more than 2 × 600 = 1200 ms, so the pace was really measured over more
    // than one window.
    QVERIFY2(clock.elapsed() > 2 * limits.paceWindow.count(), "the package came too fast to test the pace");
}

void TestDownloadApp::installationSaysWhatHappens_data()
{
    QTest::addColumn<bool>("installs");
    QTest::newRow("installs") << true;
    QTest::newRow("copy fails") << false;
}

// While the package is unpacked, checked and copied, a line says the work
// goes on; its end puts the restart text or the failure in its place.
void TestDownloadApp::installationSaysWhatHappens()
{
    QFETCH(bool, installs);
    servePackage(true);
    // copying is released when a copy starts; released is what the test hands out to let each copy
    // go on.
    QSemaphore copying, released;
    InstallFileOps ops;
    ops.copyFile = [&](const QString &from, const QString &to) {
        copying.release();
        // Every copy waits up to kEventWaitMs for a permit; in the "copy fails" row the copy then
        // reports failure, which ends the installation with a failure.
        return released.tryAcquire(1, kEventWaitMs) && installs && QFile::copy(from, to);
    };
    QDownloadApp::setInstallFileOpsForTests(ops);
    auto *dialog = new QDownloadApp(m_parent.get());
    dialog->show();
    // Once the first copy has started, the dialog is caught in the middle of the installation.
    QTRY_VERIFY_WITH_TIMEOUT(copying.available() > 0, kEventWaitMs);

    // Collects every visible label with non-blank text; only the waiting line may be among them.
    QStringList shown;
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().trimmed().isEmpty())
            shown.append(label->text());
    }
    QCOMPARE(shown, QStringList{QStringLiteral("Please wait as this process will take several seconds to few minutes ")});
    QVERIFY(dialog->InfoLabel->isVisible());

    // Far more permits than the few files the package holds, so no later copy waits.
    released.release(100);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->OkButton->isVisible() || !m_boxes.isEmpty(), kEventWaitMs);
    // The waiting line is gone or blank whichever way the installation ended.
    QVERIFY(dialog->InfoLabel->isHidden() || dialog->InfoLabel->text().trimmed().isEmpty());
    if (installs) {
        QVERIFY(dialog->RestartLabel->isVisible());
    } else {
        QVERIFY(dialog->DownLoadProgressLabel->isVisible());
        QVERIFY(dialog->DownLoadProgressLabel->text().startsWith(QStringLiteral("Failed: ")));
    }
}

void TestDownloadApp::failureLineFitsItsText_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("one line") << 1;
    QTest::newRow("two lines") << 2;
    QTest::newRow("three lines") << 3;
    QTest::newRow("more than there is room for") << 12;
}

// "Failed: " and a reason of several lines: the line is as tall as its text
// (or as all the room under the blank progress lines), inside the dialog.
void TestDownloadApp::failureLineFitsItsText()
{
    QFETCH(int, lines);
    // A reason that wraps to that many lines in the label's width and font.
    QDownloadApp sizes(m_parent.get());
    const QLabel *probe = sizes.DownLoadProgressLabel;
    const QFontMetrics metrics(probe->font());
    QByteArray reason = "Not";
    // Counts lines as the wrapped height divided by the line spacing, with integer division.
    const auto linesOf = [&](const QByteArray &text) {
        return metrics.boundingRect(QRect(0, 0, probe->width(), 100000), Qt::TextWordWrap, "Failed: " + text).height()
            / metrics.lineSpacing();
    };
    // Adds a word only while one more " found" would still fit, so the reason nearly fills its
    // lines: word 0 adds " here", then words 1 and 2 add " found", and so on.
    for (int word = 0; linesOf(reason + " found") <= lines; ++word)
        reason += word % 3 ? " found" : " here";
    QCOMPARE(linesOf(reason), lines);
    sizes.close();

    // The measured text is sent as the 404's reason phrase.
    m_server->serve("Tarnwick.zip", {404, reason, "", {}, true});
    QDownloadApp *dialog = download();
    QLabel *line = dialog->DownLoadProgressLabel;
    QCOMPARE(line->text(), QStringLiteral("Failed: ") + QString::fromLatin1(reason));
    QVERIFY(line->isVisible());
    // Runs from just under the transfer-rate line down to the failure line's own bottom, so
    // containment checks that the line starts below it; with 12 lines the text may be cut to this
    // height.
    const QRect room(line->x(), dialog->TransferRateLabel->geometry().bottom() + 1, line->width(),
                     line->geometry().bottom() - dialog->TransferRateLabel->geometry().bottom());
    // A word-wrapped label needs this height at its present width.
    const int needed = line->heightForWidth(line->width());
    QVERIFY2(line->height() >= std::min(needed, room.height()),
             qPrintable(QStringLiteral("%1 of %2").arg(line->height()).arg(needed)));
    QVERIFY(room.contains(line->geometry()));
    QVERIFY(dialog->rect().contains(line->geometry()));
}

void TestDownloadApp::progressLinesFitTheDialog_data()
{
    QTest::addColumn<qint64>("total");
    QTest::newRow("10 MB") << qint64(10) * 1048576;
    QTest::newRow("300 MB") << qint64(300) * 1048576;
    // 512 MiB is the largest package, just under the 600000000-byte refusal above.
    QTest::newRow("512 MB, the largest package") << qint64(512) * 1048576;
}

// Every line of the progress shows whole inside the dialog, one under the
// other, as the figures grow.
void TestDownloadApp::progressLinesFitTheDialog()
{
    QFETCH(qint64, total);
    QDownloadApp dialog(m_parent.get());
    for (const qint64 done : {qint64(0), total / 2, total}) {
        // Called by name on a dialog that is never shown, so no download is needed to feed figures
        // in.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "updateDataReadProgress", Q_ARG(qint64, done),
                                          Q_ARG(qint64, total)));
        // The total shows in MiB with two decimals, for example "300.00" in the 300 MB row.
        QVERIFY(dialog.TimeElapsedLabel->text().contains(QString::number(double(total) / 1048576, 'f', 2)));
        for (const QLabel *label : {dialog.DownLoadLabel, dialog.InfoLabel, dialog.TimeElapsedLabel,
                                    dialog.TransferRateLabel, dialog.DownLoadProgressLabel}) {
            QVERIFY2(dialog.rect().contains(label->geometry()), label->objectName().toLatin1());
            // A wrapped label is measured at its own width; any other label must fit its whole
            // size hint.
            const QSize needed = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                                   : label->sizeHint();
            QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                     qPrintable(label->objectName() + QLatin1Char(' ') + label->text()));
        }
        // Listed top to bottom; each widget's bottom must lie strictly above the next one's top,
        // so no two overlap.
        const QList<QWidget *> column{dialog.DownLoadLabel, dialog.InfoLabel, dialog.ExeDownLoadProgressBar,
                                      dialog.TimeElapsedLabel, dialog.TransferRateLabel,
                                      dialog.DownLoadProgressLabel};
        for (qsizetype i = 1; i < column.size(); ++i)
            QVERIFY2(column[i - 1]->geometry().bottom() < column[i]->geometry().top(),
                     column[i]->objectName().toLatin1());
    }
    dialog.close();
}

void TestDownloadApp::installationLeavesTheDialogAnswering()
{
    servePackage(true);
    QSemaphore released;
    // Remains true only if every copy call ran on a thread other than the application's.
    bool offWindowThread = true;
    InstallFileOps ops;
    ops.copyFile = [&](const QString &from, const QString &to) {
        offWindowThread = offWindowThread && QThread::currentThread() != qApp->thread();
        // Only a window thread that still runs its event loop lets go.
        QTimer::singleShot(0, qApp, [&released] { released.release(); });
        // Had the copy run on the window thread, the queued release could not run and the wait
        // would time out.
        return released.tryAcquire(1, kEventWaitMs) && QFile::copy(from, to);
    };
    QDownloadApp::setInstallFileOpsForTests(ops);
    QDownloadApp *dialog = download();
    QVERIFY(offWindowThread);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(dialog->OkButton->isVisible());
    QCOMPARE(installedProgram(), QByteArray("new program"));
}

void TestDownloadApp::closingInstallsNothing_data()
{
    QTest::addColumn<bool>("duringInstallation");
    QTest::newRow("during the download") << false;
    QTest::newRow("during the installation") << true;
}

// Closing the window (its close control, Alt+F4) ends the download or the
// installation: nothing is installed, nothing shown, nothing left behind.
void TestDownloadApp::closingInstallsNothing()
{
    QFETCH(bool, duringInstallation);
    // copying marks the start of the first copy; closed lets that held copy return once the window
    // has been closed.
    QSemaphore copying, closed;
    if (duringInstallation) {
        servePackage(true);
        InstallFileOps ops;
        ops.copyFile = [&](const QString &from, const QString &to) {
            copying.release();
            return closed.tryAcquire(1, kEventWaitMs) && QFile::copy(from, to);
        };
        QDownloadApp::setInstallFileOpsForTests(ops);
    } else {
        // The package comes in part, and the rest never.
        servePackage(true, "4.0.0.1", {200, "OK", {}, {}, true, 100, -1});
    }
    const QByteArray before = installedProgram();
    auto *dialog = new QDownloadApp(m_parent.get());
    // Created before show, so no Released emission is missed.
    QSignalSpy released(dialog, &QDownloadApp::Released);
    dialog->show();
    if (duringInstallation)
        QTRY_VERIFY_WITH_TIMEOUT(copying.available() > 0, kEventWaitMs);
    else // the server has sent the first bytes
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->requests().isEmpty(), kEventWaitMs);
    // The download in progress shows as one entry in the temporary folder.
    QCOMPARE(tempFolderEntries().size(), 1);

    // close returning true means the dialog accepted being closed while its work was still
    // running.
    QVERIFY(dialog->close());
    // Lets the held copy finish; a closed dialog must still install nothing.
    closed.release();
    QVERIFY(!dialog->isVisible());
    // Nothing of it runs any more, and the server has seen the request end.
    QTRY_VERIFY_WITH_TIMEOUT(!released.isEmpty(), kEventWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, kEventWaitMs);
    QCOMPARE(installedProgram(), before);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(tempFolderEntries(), QStringList());
    // Only the installed bundle remains beside the target.
    QCOMPARE(leftoversBesideTarget(), QStringList{QStringLiteral("Tarnwick.app")});
}

void TestDownloadApp::badPackageKeepsTheProgram()
{
    servePackage(false);
    QDownloadApp *dialog = download();
    QCOMPARE(installedProgram(), QByteArray("old program"));
    QVERIFY(dialog->DownLoadProgressLabel->isVisible());
    QVERIFY(dialog->DownLoadProgressLabel->text().startsWith(QStringLiteral("Failed: ")));
    QCOMPARE(m_boxes.size(), 1);
    // The box and the line show the same failure text.
    QCOMPARE(m_boxes.first().text, dialog->DownLoadProgressLabel->text());
    QVERIFY(dialog->OkButton->isHidden());
    QVERIFY(dialog->RestartLabel->isHidden());
    QSettings record(VersionPreferencesFile(), QSettings::IniFormat);
    // A failed installation keeps the version the record held before, not the package's 4.0.0.1.
    QCOMPARE(record.value(QStringLiteral("VNo")).toString(), QStringLiteral("3.0.0.0"));
}

void TestDownloadApp::okWhilePassRunsStopsItFirst()
{
    servePackage(true);
    QDownloadApp *dialog = download();
    QVERIFY(dialog->OkButton->isVisible());
    // Makes it appear that a pass is running when OK is clicked.
    g_bThreadRunning = true;
    bool stillRunning = false;
    QTimer::singleShot(0, dialog->OkButton, &QPushButton::click);
    // After 300 ms, still inside exec, this records whether OK set g_bAbortProcess, then clears
    // g_bThreadRunning so that the wait can end and exec can return.
    QTimer::singleShot(300, qApp, [&stillRunning] {
        // The pass has been asked to stop and the program waits for it.
        stillRunning = g_bAbortProcess;
        g_bThreadRunning = false;
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    // True only if exec was still waiting at 300 ms with the stop already requested.
    QVERIFY(stillRunning);
}

// Creates the application and runs the slots; the moc include is needed because a Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(TestDownloadApp)
#include "tst_downloadapp.moc"
