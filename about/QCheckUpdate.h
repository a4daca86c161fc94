#pragma once

#include "ui_QCheckUpdate.h"

#include <QDialog>
#include <QFile>

#include <memory>

class HttpFileGet;
class UpdateFolder;

// One update check: fetches the version file "Tarnwick.txt" under UpdateLink
// into a fresh private folder, compares its first line with the recorded and
// the built-in version and opens the offer of a found update (QMajorUpdate or
// QShowUpdate, children of this dialog). The dialog itself is never shown; it
// owns the request and the file. The request has a deadline: a check the
// user cannot see must end. The check goes, with its folder, when it ends:
// without an offer, when the offer is cancelled, or when the download the
// offer started has been closed. GUI thread only.
class QCheckUpdate : public QDialog, public Ui::CheckUpdate {
    Q_OBJECT

public:
    explicit QCheckUpdate(QWidget *parent);
    ~QCheckUpdate() override;

    // The window's "Check for Updates...": nothing while a scan or save
    // runs (null), else a new check, child of the window. The caller
    // connects NoUpdates() to its NoUpdateAvailable().
    static QCheckUpdate *StartCheck(QWidget *window);

    // The window's answer to NoUpdates(): the no-update message, unless an
    // earlier check of this run found an update.
    static void ShowNoUpdateMessage(QWidget *window);

    // Whether the recorded version (VNo) occurs in the line.
    bool IsVersionRecorded(const QString &line) const;

signals:
    // The check ended without an offer.
    void NoUpdates();

private slots:
    void readResponseHeader(int status, const QString &reasonPhrase);
    void httpRequestFinished(bool error, const QString &reason);

private:
    void SetupHttp();
    void DownloadVersionFile();
    // Lets the check go once the user has answered its offer.
    void EndWithOffer(QDialog *offer);
    void End();

    HttpFileGet *m_pHttp = nullptr;
    QString m_strVersionFilePath;
    std::unique_ptr<QFile> m_pVersionFile;
    std::unique_ptr<UpdateFolder> m_updateFolder;
};
