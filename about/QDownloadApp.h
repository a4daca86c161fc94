#pragma once

#include "ui_QDownloadApp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>

#include <memory>

class HttpFileGet;
class QTemporaryDir;

// Downloads the update package "Tarnwick.zip" under UpdateLink into a fresh
// private folder, shows the progress, then installs it: unpacks it, checks the
// new bundle's signature against the running bundle's key and replaces the
// installed bundle (BundleInstaller). OK records the installed version and
// ends the program. Escape does not close it. GUI thread only.
class QDownloadApp : public QDialog, public Ui::DownloadUpdate {
    Q_OBJECT

public:
    explicit QDownloadApp(QWidget *parent);
    ~QDownloadApp() override;

    // Records g_UpdateInfo as the installed version.
    static void SaveVersionInfo();

protected:
    void keyPressEvent(QKeyEvent *event) override;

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
    void BlankProgress(const QString &blank);
    void Install();

    HttpFileGet *m_pHttp = nullptr;
    std::unique_ptr<QFile> m_pPackageFile;
    std::unique_ptr<QTemporaryDir> m_updateFolder;
    QElapsedTimer m_timeElapsed;
    bool m_bHttpRequestAborted = false;
};
