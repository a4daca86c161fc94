// Shows one dialog of the about folder in a given state, for looking at it
// under a virtual display: about_screens about|minor|major|progress|failed|done
#include "AboutTestSupport.h"

#include "about/AboutDlg.h"
#include "about/QDownloadApp.h"
#include "about/QMajorUpdate.h"
#include "about/QShowUpdate.h"
#include "about/UpdateInfo.h"
#include "shell/DialogSeams.h"
#include "ui/StartUp.h"

#include <QApplication>
#include <QProgressBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TemporaryHome home;
    PrepareApplication();
    MessageBoxes::setHandler([](const MessageBoxes::Request &) { return QMessageBox::Ok; });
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
    silent.listen(QHostAddress::LocalHost, 0);
    if (what == QLatin1String("progress"))
        WriteLinkList(home.path(), {{QStringLiteral("UpdateLink"),
                                     QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())}});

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
            QMetaObject::invokeMethod(download.get(), "updateDataReadProgress", Q_ARG(qint64, 3145728),
                                      Q_ARG(qint64, 10485760));
            download->TransferRateLabel->setText(QStringLiteral("Transfer Rate: 768 KB/sec "));
        } else if (what == QLatin1String("done")) {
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
    return app.exec();
}
