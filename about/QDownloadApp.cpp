#include "about/QDownloadApp.h"

#include "about/BundleInstaller.h"
#include "about/DownloadProgress.h"
#include "about/HttpFileGet.h"
#include "about/LinkPlist.h"
#include "about/UpdateInfo.h"
#include "about/UpdateOffer.h"
#include "about/UpdatePaths.h"
#include "about/VersionRecord.h"
#include "engine/RunState.h"
#include "ui/DialogSeams.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace {

constexpr qint64 kMaxPackageBytes = qint64(512) * 1024 * 1024;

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

QDownloadApp::QDownloadApp(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    SetupButtons();
    SetupHttp();
    DownloadPackage();
}

QDownloadApp::~QDownloadApp() = default;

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
    m_updateFolder = UpdatePaths::MakeUpdateFolder();
    m_pPackageFile = std::make_unique<QFile>(
        m_updateFolder ? m_updateFolder->filePath(QStringLiteral("Tarnwick.zip")) : QString());
    if (m_updateFolder)
        m_pPackageFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    // A file that did not open fails the request at its first bytes.
    m_pHttp->get(url, m_pPackageFile.get(), kMaxPackageBytes);
    InfoLabel->setText(tr("Please wait as this process will take several ") + tr("seconds to few minutes "));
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
    ExeDownLoadProgressBar->reset();
    ExeDownLoadProgressBar->setMaximum(int(std::clamp<qint64>(total, 0, kMaxPackageBytes)));
    ExeDownLoadProgressBar->setValue(int(std::clamp<qint64>(done, 0, kMaxPackageBytes)));
    const DownloadProgressTexts texts =
        DescribeDownloadProgress(done, total, m_timeElapsed.isValid() ? m_timeElapsed.elapsed() : 0);
    TimeElapsedLabel->setText(texts.timeElapsed);
    if (!texts.transferRate.isEmpty())
        TransferRateLabel->setText(texts.transferRate);
}

void QDownloadApp::httpDownloadRequestFinished(bool error, const QString &)
{
    if (!m_pPackageFile)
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
    InfoLabel->hide();
    DownLoadLabel->hide();
    TimeElapsedLabel->hide();
    TransferRateLabel->hide();
    ExeDownLoadProgressBar->hide();
    DownLoadProgressLabel->hide();
    Install();
    m_pPackageFile.reset();
    m_updateFolder.reset();
}

void QDownloadApp::Install()
{
    if (!m_updateFolder) {
        DownLoadProgressLabel->show();
        ReportFailure(tr("no private folder for the update can be made"));
        return;
    }
    const QString failure = InstallUpdate({m_pPackageFile->fileName(), m_updateFolder->path(),
                                           UpdatePaths::InstalledBundle(), UpdatePaths::UpdateKeyPath()});
    if (!failure.isEmpty()) {
        DownLoadProgressLabel->show();
        ReportFailure(failure);
        return;
    }
    OkButton->show();
    RestartLabel->show();
}

void QDownloadApp::ReportFailure(const QString &reason)
{
    BlankProgress(QStringLiteral(" "));
    ExeDownLoadProgressBar->hide();
    const QString text = tr("Failed: ") + reason;
    DownLoadProgressLabel->setText(text);
    MessageBoxes::show({nullptr, QMessageBox::Information, QString(), text, QMessageBox::Ok, QMessageBox::NoButton});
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
