// Shows one dialog of the about folder in a given state, for looking at it
// under a virtual display:
//   about_screens about|minor|major|progress [MB]|failed|failed-long|installing|done
// "progress" shows 3 MB of 10 MB, or half of MB megabytes, after 4 seconds.
#include "AboutTestSupport.h"

#include "about/AboutDlg.h"
#include "about/BundleInstaller.h"
#include "about/QDownloadApp.h"
#include "about/QMajorUpdate.h"
#include "about/QShowUpdate.h"
#include "about/UpdateInfo.h"
#include "about/UpdatePaths.h"
#include "shell/DialogSeams.h"
#include "ui/StartUp.h"

#include <QApplication>
#include <QProgressBar>
#include <QSemaphore>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The home is set up right after the application object and before PrepareApplication, so
    // anything saved from here on lands in the temporary folders.
    TemporaryHome home;
    PrepareApplication();
    // Every message-box request is answered with Ok, so none waits for a click while the dialog is
    // being looked at.
    MessageBoxes::setHandler([](const MessageBoxes::Request &) { return QMessageBox::Ok; });
    // With no argument the About box is shown.
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("about");

    WriteLinkList(home.path(), {{QStringLiteral("SupportName"), QStringLiteral("Support help")},
                                {QStringLiteral("ViewSupportHelpLink"), QStringLiteral("/help/support.htm")},
                                {QStringLiteral("ChatName"), QStringLiteral("Live Chat with us")},
                                {QStringLiteral("ChatLink"), QStringLiteral("https://chat.example/")}});
    g_strUpdateVersionFilePath = home.tempFolder() + QStringLiteral("/Tarnwick.txt");
    WriteFile(g_strUpdateVersionFilePath, "3.1.0.0\n");

    // A server that takes the request and never answers keeps the download
    // dialog in its progress state, up to the transfer timeout.
    QTcpServer silent;
    // The silent server only listens: connections queue there and nothing is ever read or written
    // back.
    silent.listen(QHostAddress::LocalHost, 0);
    // Only "progress" points UpdateLink at the silent server; in the other states it stays unset
    // unless a branch below sets it.
    if (what == QLatin1String("progress"))
        WriteLinkList(home.path(), {{QStringLiteral("UpdateLink"),
                                     QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())}});

    // "failed-long": a reason of three lines. "installing": a signed package
    // whose installation stops at its first copy and stays there.
    LoopbackHttpServer server;
    QSemaphore never;
    if (what == QLatin1String("failed-long")) {
        // The status line of the 404 response carries a long reason phrase, which gives the
        // failure text several lines.
        server.serve("Tarnwick.zip", {404, "The requested package is not on this server any more, ask the vendor "
                                           "for another address",
                                      "", {}, true});
        WriteLinkList(home.path(), {{QStringLiteral("UpdateLink"), server.baseAddress()}});
    } else if (what == QLatin1String("installing")) {
        // A fresh key pair; the installed bundle holds only the public half, at the path given to
        // setInstalledBundle.
        const TestSigning::KeyPair key = TestSigning::GenerateKeyPair();
        const QString installed = home.path() + QStringLiteral("/Applications/Tarnwick.app");
        TestSigning::MakeBundle(installed, {{QStringLiteral("Contents/Resources/UpdateKey.pem"), key.publicPem}});
        UpdatePaths::setInstalledBundle(installed, installed + QStringLiteral("/Contents/Resources/UpdateKey.pem"));
        const QString build = home.path() + QStringLiteral("/build");
        TestSigning::MakeBundle(build + QStringLiteral("/Tarnwick.app"),
                                {{QStringLiteral("Contents/MacOS/tarnwick"), "new program"},
                                 {QLatin1String(kBundleInfoPath), TestSigning::InfoPlist("4.0.0.1")},
                                 {QStringLiteral("Contents/Resources/UpdateKey.pem"), key.publicPem}});
        // The bundle is signed after all of its files are written, so the manifest covers each of
        // them.
        TestSigning::SignBundle(build + QStringLiteral("/Tarnwick.app"), key.privatePem);
        server.serveFile("Tarnwick.zip", TestSigning::MakeZip(TestSigning::BundleEntries(build)));
        WriteLinkList(home.path(), {{QStringLiteral("UpdateLink"), server.baseAddress()}});
        // The semaphore is never released, so the first copyFile call blocks for good and the
        // installation stays in its installing state.
        InstallFileOps ops;
        ops.copyFile = [&never](const QString &, const QString &) {
            never.acquire();
            return false;
        };
        QDownloadApp::setInstallFileOpsForTests(ops);
    }

    std::unique_ptr<QDialog> dialog;
    if (what == QLatin1String("about")) {
        dialog = std::make_unique<AboutDlg>(nullptr);
    } else if (what == QLatin1String("minor")) {
        dialog = std::make_unique<QShowUpdate>(nullptr);
    } else if (what == QLatin1String("major")) {
        dialog = std::make_unique<QMajorUpdate>(nullptr);
    } else {
        auto download = std::make_unique<QDownloadApp>(nullptr);
        if (what == QLatin1String("progress")) {
            // For example, argument 20 gives 20971520 bytes in total and 10485760 done; no
            // argument gives 3 MB of 10 MB.
            const qint64 total = argc > 2 ? QByteArray(argv[2]).toLongLong() * 1048576 : 10485760;
            const qint64 done = argc > 2 ? total / 2 : 3145728;
            QMetaObject::invokeMethod(download.get(), "updateDataReadProgress", Q_ARG(qint64, done), Q_ARG(qint64, total));
            // The rate is the megabytes done, in KB, spread over 4 seconds, with integer division:
            // 3 MB gives 768 KB/sec.
            download->TransferRateLabel->setText(QStringLiteral("Transfer Rate: %1 KB/sec ").arg(done / 1048576 * 1024 / 4));
        } else if (what == QLatin1String("done")) {
            // The finished state hides every progress widget and shows only OK and the restart
            // note.
            for (QWidget *w : std::initializer_list<QWidget *>{download->InfoLabel, download->DownLoadLabel,
                                                               download->TimeElapsedLabel, download->TransferRateLabel,
                                                               download->ExeDownLoadProgressBar,
                                                               download->DownLoadProgressLabel})
                w->hide();
            download->OkButton->show();
            download->RestartLabel->show();
        }
        // "failed": the empty update address fails the request by itself.
        dialog = std::move(download);
    }
    dialog->move(40, 40);
    dialog->show();
    // The event loop runs until the application quits, which by default happens when the last
    // window is closed.
    return app.exec();
}
