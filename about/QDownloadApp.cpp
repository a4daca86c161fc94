#include "about/QDownloadApp.h"

#include "about/BundleInstaller.h"
#include "about/DownloadProgress.h"
#include "about/HttpFileGet.h"
#include "about/InstallControl.h"
#include "about/LinkPlist.h"
#include "about/ProductVersion.h"
#include "about/UpdateInfo.h"
#include "about/UpdateOffer.h"
#include "about/UpdatePaths.h"
#include "about/VersionRecord.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

constexpr qint64 kMaxPackageBytes = qint64(512) * 1024 * 1024;

QString PleaseWaitText()
{
    return QDownloadApp::tr("Please wait as this process will take several ")
        + QDownloadApp::tr("seconds to few minutes ");
}

InstallFileOps &OpsForTests()
{
    static InstallFileOps ops;
    return ops;
}

// Quits once no scan or save runs any more: a running pass is asked to stop
// first, and the GUI thread keeps serving it while it winds down.
void QuitWhenIdle()
{
    if (g_bThreadRunning) {
        g_bAbortProcess = true;
        QTimer::singleShot(50, qApp, QuitWhenIdle);
        return;
    }
    // exit() rather than quit(): the main window's close confirmation must not
    // come up.
    QCoreApplication::exit(0);
}

} // namespace

// What the installation thread and the dialog share; the thread's copy keeps
// it alive whatever becomes of the dialog.
struct QDownloadApp::Installation {
    InstallControl control;
    InstallResult result;
};

QDownloadApp::QDownloadApp(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    // It shows server replies and archive names after "Failed: ".
    DownLoadProgressLabel->setTextFormat(Qt::PlainText);
    m_lastLineArea = DownLoadProgressLabel->geometry();
    m_timeLineArea = TimeElapsedLabel->geometry();
    SetupButtons();
    SetupHttp();
    DownloadPackage();
    FitInfoLine();
}

QDownloadApp::~QDownloadApp()
{
    StopAndCleanUp();
    if (m_installThread)
        m_installThread->wait();
}

void QDownloadApp::setInstallFileOpsForTests(const InstallFileOps &ops)
{
    OpsForTests() = ops;
}

void QDownloadApp::SetupButtons()
{
    OkButton->hide();
    RestartLabel->hide();
    connect(OkButton, &QPushButton::clicked, this, &QDownloadApp::OnOk);
}

void QDownloadApp::SetupHttp()
{
    m_pHttp = new HttpFileGet(this);
    connect(m_pHttp, &HttpFileGet::requestFinished, this, &QDownloadApp::httpDownloadRequestFinished);
    connect(m_pHttp, &HttpFileGet::dataReadProgress, this, &QDownloadApp::updateDataReadProgress);
    connect(m_pHttp, &HttpFileGet::responseHeaderReceived, this, &QDownloadApp::readResponseHeader);
}

void QDownloadApp::DownloadPackage()
{
    if (!g_strUpdateVersionFilePath.isEmpty() && QFile::exists(g_strUpdateVersionFilePath))
        QFile::remove(g_strUpdateVersionFilePath);
    const QUrl url(LinkPlist::ReadKey(QStringLiteral("UpdateLink")) + QStringLiteral("Tarnwick.zip"));

    m_bHttpRequestAborted = false;
    m_updateFolder = UpdateFolder::Make();
    m_pPackageFile = std::make_unique<QFile>(
        m_updateFolder ? m_updateFolder->filePath(QStringLiteral("Tarnwick.zip")) : QString());
    if (m_updateFolder)
        m_pPackageFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    // A file that did not open fails the request at its first bytes.
    m_pHttp->get(url, m_pPackageFile.get(), kMaxPackageBytes, HttpFileGet::Bound::Pace);
    InfoLabel->setText(PleaseWaitText());
}

void QDownloadApp::readResponseHeader(int status, const QString &reasonPhrase)
{
    if (status == 200) {
        m_timeElapsed.start();
        return;
    }
    m_bHttpRequestAborted = true;
    ReportFailure(reasonPhrase);
}

void QDownloadApp::updateDataReadProgress(qint64 done, qint64 total)
{
    // A failed response has blanked the lines for good.
    if (m_bHttpRequestAborted || m_bClosed)
        return;
    ExeDownLoadProgressBar->reset();
    ExeDownLoadProgressBar->setMaximum(int(std::clamp<qint64>(total, 0, kMaxPackageBytes)));
    ExeDownLoadProgressBar->setValue(int(std::clamp<qint64>(done, 0, kMaxPackageBytes)));
    const DownloadProgressTexts texts =
        DescribeDownloadProgress(done, total, m_timeElapsed.isValid() ? m_timeElapsed.elapsed() : 0);
    ShowTimeLine(texts);
    if (!texts.transferRate.isEmpty())
        TransferRateLabel->setText(texts.transferRate);
}

void QDownloadApp::httpDownloadRequestFinished(bool error, const QString &)
{
    if (m_bClosed || !m_pPackageFile)
        return;
    m_pPackageFile->close();
    if (error || m_bHttpRequestAborted) {
        m_pPackageFile->remove();
        m_pPackageFile.reset();
        m_updateFolder.reset();
        if (m_bHttpRequestAborted) // the bad status has been reported already
            return;
        // What this side refused (too large, an unusable address) is told; a
        // connection that broke off only blanks the progress.
        if (!m_pHttp->refusal().isEmpty()) {
            ReportFailure(m_pHttp->refusal());
            return;
        }
        BlankProgress(QStringLiteral(" "));
        ExeDownLoadProgressBar->hide();
        return;
    }

    BlankProgress(QStringLiteral("      "));
    DownLoadLabel->hide();
    TimeElapsedLabel->hide();
    TransferRateLabel->hide();
    ExeDownLoadProgressBar->hide();
    DownLoadProgressLabel->hide();
    // Installing a large package takes a while: the dialog keeps saying so
    // until it ends.
    InfoLabel->setText(PleaseWaitText());
    Install();
}

void QDownloadApp::Install()
{
    if (!m_updateFolder) {
        m_pPackageFile.reset();
        DownLoadProgressLabel->show();
        ReportFailure(tr("no private folder for the update can be made"));
        return;
    }
    // Unpacking, checking and copying take a while: off the GUI thread, so
    // the dialog keeps answering.
    m_installation = std::make_shared<Installation>();
    const UpdateInstallation request{m_pPackageFile->fileName(),   m_updateFolder->path(),
                                     UpdatePaths::InstalledBundle(), UpdatePaths::UpdateKeyPath(),
                                     QString::fromLatin1(kProductVersion), &m_installation->control};
    m_installThread.reset(QThread::create(
        [installation = m_installation, request, ops = OpsForTests()] {
            installation->result = InstallUpdate(request, ops);
        }));
    connect(m_installThread.get(), &QThread::finished, this,
            [this] { InstallFinished(m_installation->result); });
    m_installThread->start();
}

void QDownloadApp::InstallFinished(const InstallResult &result)
{
    // Queued from the thread's last moments: wait for its very end.
    m_installThread->wait();
    m_installThread.reset();
    m_pPackageFile.reset();
    m_updateFolder.reset();
    if (m_bClosed) {
        emit Released();
        return;
    }
    if (!result.failure.isEmpty()) {
        DownLoadProgressLabel->show();
        ReportFailure(result.failure);
        return;
    }
    InfoLabel->setText(QStringLiteral("      "));
    InfoLabel->hide();
    // What gets recorded is the version the signature covers, not the line
    // of the version file.
    FillUpdateInfo(CompareVersionNumbers(result.version, QString::fromLatin1(kProductVersion)), result.version);
    OkButton->show();
    RestartLabel->show();
}

void QDownloadApp::closeEvent(QCloseEvent *event)
{
    if (!m_bClosed && !OkButton->isVisible()) {
        // Too late to stop: the installed bundle is being replaced this
        // moment, and OK comes next.
        if (m_installThread && !m_installation->control.cancel()) {
            event->ignore();
            return;
        }
        m_bClosed = true;
        StopAndCleanUp();
    }
    QDialog::closeEvent(event);
    // A cancelled installation still winds down; its end tells.
    if (!m_installThread)
        emit Released();
}

void QDownloadApp::StopAndCleanUp()
{
    if (m_pHttp)
        m_pHttp->cancel();
    if (m_installThread) {
        // The thread's end removes the folder; a dialog that goes waits.
        m_installation->control.cancel();
        return;
    }
    if (m_pPackageFile) {
        m_pPackageFile->close();
        m_pPackageFile->remove();
        m_pPackageFile.reset();
    }
    m_updateFolder.reset();
}

void QDownloadApp::ReportFailure(const QString &reason)
{
    BlankProgress(QStringLiteral(" "));
    ExeDownLoadProgressBar->hide();
    const QString text = tr("Failed: ") + reason;
    DownLoadProgressLabel->setText(text);
    FitFailureLine();
    MessageBoxes::Request box{nullptr, QMessageBox::Information, QString(), text, QMessageBox::Ok,
                              QMessageBox::NoButton};
    box.textFormat = Qt::PlainText;
    MessageBoxes::show(box);
}

void QDownloadApp::FitFailureLine()
{
    // Up to the lowest of the progress lines, which are blank now.
    const int top = TransferRateLabel->geometry().bottom() + 1;
    const int bottom = m_lastLineArea.bottom();
    const int height = std::clamp(DownLoadProgressLabel->heightForWidth(m_lastLineArea.width()),
                                  m_lastLineArea.height(), bottom - top + 1);
    DownLoadProgressLabel->setGeometry(m_lastLineArea.left(), bottom - height + 1, m_lastLineArea.width(), height);
}

void QDownloadApp::FitInfoLine()
{
    const QRect area = InfoLabel->geometry();
    const int top = DownLoadLabel->geometry().bottom() + 1;
    const int bottom = ExeDownLoadProgressBar->geometry().top() - 1;
    const int height = std::clamp(InfoLabel->heightForWidth(area.width()), area.height(), bottom - top + 1);
    const int y = std::clamp(area.center().y() - height / 2, top, bottom - height + 1);
    InfoLabel->setGeometry(area.x(), y, area.width(), height);
}

void QDownloadApp::ShowTimeLine(const DownloadProgressTexts &texts)
{
    // Too wide for the room beside the picture in most fonts: the amounts go
    // on a line of their own for the rest of the download (the lines do not
    // jump back and forth as the figures grow), and the rate line moves down
    // to make room.
    const QFontMetrics metrics(TimeElapsedLabel->font());
    if (!m_bTimeLineSplit && metrics.horizontalAdvance(texts.timeElapsed()) > m_timeLineArea.width()) {
        m_bTimeLineSplit = true;
        const int height = std::max(m_timeLineArea.height(), 2 * metrics.lineSpacing());
        TimeElapsedLabel->setGeometry(m_timeLineArea.x(), m_timeLineArea.y(), m_timeLineArea.width(), height);
        TransferRateLabel->move(TransferRateLabel->x(), TransferRateLabel->y() + height - m_timeLineArea.height());
    }
    TimeElapsedLabel->setText(m_bTimeLineSplit ? texts.elapsed + QLatin1Char('\n') + texts.amounts
                                               : texts.timeElapsed());
}

void QDownloadApp::BlankProgress(const QString &blank)
{
    InfoLabel->setText(blank);
    DownLoadLabel->setText(blank);
    TimeElapsedLabel->setText(blank);
    TransferRateLabel->setText(blank);
}

void QDownloadApp::keyPressEvent(QKeyEvent *event)
{
    UpdateOffer::HandleKey(event);
}

void QDownloadApp::OnOk()
{
    OkButton->setEnabled(false);
    SaveVersionInfo();
    QuitWhenIdle();
}

void QDownloadApp::SaveVersionInfo()
{
    ::SaveVersionInfo();
}
