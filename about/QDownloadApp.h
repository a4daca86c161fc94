#pragma once

#include "ui_QDownloadApp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QRect>

#include <memory>

class HttpFileGet;
class QThread;
struct DownloadProgressTexts;
class UpdateFolder;
struct InstallFileOps;
struct InstallResult;

// Downloads the update package "Tarnwick.zip" under UpdateLink into a fresh
// private folder, shows the progress, then installs it on a thread of its own
// while the dialog keeps answering: unpacks it, checks the new bundle's
// signature against the running bundle's key and its signed version against
// the running one, and replaces the installed bundle (BundleInstaller). OK
// records the signed version and ends the program. Escape does not close it;
// closing it ends the download, removes what came and installs nothing. The
// download has to keep a least pace; one that trickles fails like one that
// stopped. GUI thread only.
class QDownloadApp : public QDialog, public Ui::DownloadUpdate {
    Q_OBJECT

public:
    explicit QDownloadApp(QWidget *parent);
    ~QDownloadApp() override;

    // Records g_UpdateInfo as the installed version.
    static void SaveVersionInfo();

    // File operations for the installations of later dialogs; tests watch
    // and hold them. Empty ones are the real ones.
    static void setInstallFileOpsForTests(const InstallFileOps &ops);

signals:
    // Closed, and nothing of it runs any more: what it downloaded and
    // unpacked is gone.
    void Released();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void httpDownloadRequestFinished(bool error, const QString &reason);
    void readResponseHeader(int status, const QString &reasonPhrase);
    void updateDataReadProgress(qint64 done, qint64 total);
    void OnOk();

private:
    void SetupButtons();
    void SetupHttp();
    void DownloadPackage();
    // "Failed: " and the reason, in the dialog and in a message box.
    void ReportFailure(const QString &reason);
    // The reason may take several lines: its label grows upwards from its
    // place at the bottom, over the blanked progress lines.
    void FitFailureLine();
    void BlankProgress(const QString &blank);
    // The waiting text takes two lines in most fonts: its label grows about
    // its place, between the heading and the bar.
    void FitInfoLine();
    // The time line, on two lines where it is too wide for one.
    void ShowTimeLine(const DownloadProgressTexts &texts);
    void Install();
    void InstallFinished(const InstallResult &result);
    // Stops what runs and removes the package and the update folder.
    void StopAndCleanUp();

    struct Installation;

    HttpFileGet *m_pHttp = nullptr;
    std::unique_ptr<QFile> m_pPackageFile;
    std::unique_ptr<UpdateFolder> m_updateFolder;
    std::shared_ptr<Installation> m_installation;
    std::unique_ptr<QThread> m_installThread;
    QElapsedTimer m_timeElapsed;
    // Where the form puts the last line, DownLoadProgressLabel, and the time
    // line, TimeElapsedLabel.
    QRect m_lastLineArea;
    QRect m_timeLineArea;
    // The time line's amounts are on a line of their own, for good.
    bool m_bTimeLineSplit = false;
    bool m_bHttpRequestAborted = false;
    // Once closed, nothing more is downloaded, installed or shown.
    bool m_bClosed = false;
};
