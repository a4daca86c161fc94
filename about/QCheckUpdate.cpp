/*
 * Making the check starts it: the constructor calls SetupHttp, which sends the request for the
 * version file. httpRequestFinished reads the file's first line and either opens an offer or emits
 * NoUpdates, and End removes the folder and deletes the check. g_bUpdateAvailable and
 * g_strUpdateVersionFilePath outlive the check and are seen by later checks and the download.
 */
#include "about/QCheckUpdate.h"

#include "about/HttpFileGet.h"
#include "about/LinkPlist.h"
#include "about/ProductVersion.h"
#include "about/QDownloadApp.h"
#include "about/QMajorUpdate.h"
#include "about/QShowUpdate.h"
#include "about/UpdateInfo.h"
#include "about/UpdatePaths.h"
#include "about/VersionRecord.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"

#include <QTextStream>
#include <QUrl>

namespace {

// A version file holds one short line; anything longer is not ours.
constexpr qint64 kMaxVersionFileBytes = 4 * 1024;

} // namespace

QCheckUpdate::QCheckUpdate(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    SetupHttp();
}

QCheckUpdate::~QCheckUpdate() = default;

QCheckUpdate *QCheckUpdate::StartCheck(QWidget *window)
{
    // Null also means no NoUpdates will come.
    if (g_bThreadRunning)
        return nullptr;
    auto *check = new QCheckUpdate(window);
    // The request is already under way when this returns.
    check->hide();
    return check;
}

void QCheckUpdate::ShowNoUpdateMessage(QWidget *window)
{
    // Once a check of this run has set it, the message never shows again.
    if (g_bUpdateAvailable)
        return;
    MessageBoxes::show({window, QMessageBox::Information, QStringLiteral("Tarnwick "),
                        tr("There are no updates available.\n"), QMessageBox::Ok, QMessageBox::NoButton});
}

void QCheckUpdate::SetupHttp()
{
    m_pHttp = new HttpFileGet(this);
    connect(m_pHttp, &HttpFileGet::requestFinished, this, &QCheckUpdate::httpRequestFinished);
    connect(m_pHttp, &HttpFileGet::responseHeaderReceived, this, &QCheckUpdate::readResponseHeader);
    hide();
    DownloadVersionFile();
}

void QCheckUpdate::DownloadVersionFile()
{
    // The file a previous check kept for the download is removed first.
    if (!g_strUpdateVersionFilePath.isEmpty() && QFile::exists(g_strUpdateVersionFilePath))
        QFile::remove(g_strUpdateVersionFilePath);
    // The UpdateLink value is joined to the file name without any separator added.
    const QUrl url(LinkPlist::ReadKey(QStringLiteral("UpdateLink")) + QStringLiteral("Tarnwick.txt"));

    // Without a file to write into, the check ends here, silently.
    m_updateFolder = UpdateFolder::Make();
    if (!m_updateFolder) {
        End();
        return;
    }
    // The local name is fixed: the server's path never names a local file.
    m_strVersionFilePath = m_updateFolder->filePath(QStringLiteral("Tarnwick.txt"));
    m_pVersionFile = std::make_unique<QFile>(m_strVersionFilePath);
    // Opened for reading and writing; after the request it is closed and reopened for reading.
    if (!m_pVersionFile->open(QIODevice::ReadWrite)) {
        m_pVersionFile.reset();
        End();
        return;
    }
    m_pHttp->get(url, m_pVersionFile.get(), kMaxVersionFileBytes, HttpFileGet::Bound::Deadline);
}

void QCheckUpdate::readResponseHeader(int, const QString &)
{
    // HttpFileGet lets only status 200 through and fails every other.
}

void QCheckUpdate::httpRequestFinished(bool error, const QString &)
{
    // Ignored when no file is open for this check.
    if (!m_pVersionFile)
        return;
    // Closed before reading so the written bytes are on disk.
    m_pVersionFile->close();
    if (error) {
        m_pVersionFile.reset();
        g_bUpdateAvailable = false;
        emit NoUpdates();
        End();
        return;
    }

    QDialog *offer = nullptr;
    if (m_pVersionFile->open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString line = QTextStream(m_pVersionFile.get()).readLine().trimmed();
        m_pVersionFile->close();
        // A line equal to the built-in version, in any case, or containing the recorded one offers
        // nothing.
        if (!IsVersionRecorded(line) && line.compare(QLatin1String(kProductVersion), Qt::CaseInsensitive) != 0) {
            const UpdateKind kind = CompareWithProductVersion(line);
            if (kind != UpdateKind::None) {
                g_bUpdateAvailable = true;
                FillUpdateInfo(kind, line);
                // Kept so the next check or the download removes this file.
                g_strUpdateVersionFilePath = m_strVersionFilePath;
                offer = kind == UpdateKind::Major ? static_cast<QDialog *>(new QMajorUpdate(this))
                                                  : static_cast<QDialog *>(new QShowUpdate(this));
                offer->show();
            }
        }
    }
    m_pVersionFile.reset();
    // Stays silent when an earlier check of this run found an update, even if this one found none.
    if (!g_bUpdateAvailable)
        emit NoUpdates();
    if (offer)
        EndWithOffer(offer);
    else
        End();
}

void QCheckUpdate::EndWithOffer(QDialog *offer)
{
    // Update and Cancel both close the offer; Update has made the download
    // dialog, its child, by then.
    connect(offer, &QDialog::finished, this, [this, offer] {
        // The version file has been read and removed.
        m_updateFolder.reset();
        if (QDownloadApp *download = offer->findChild<QDownloadApp *>())
            connect(download, &QDownloadApp::Released, this, &QCheckUpdate::End);
        else
            End();
    });
}

void QCheckUpdate::End()
{
    m_updateFolder.reset();
    // deleteLater, since End runs inside slots called from the request's and offer's signals.
    deleteLater();
}

bool QCheckUpdate::IsVersionRecorded(const QString &line) const
{
    const QString recorded = RecordedVersionNo();
    // An empty record never matches; otherwise any occurrence counts, so "2.1" matches "2.1.3".
    return !recorded.isEmpty() && line.contains(recorded, Qt::CaseSensitive);
}
