#pragma once

#include "ui_QShowUpdate.h"

#include <QDialog>

// The offer of a minor update, opened by the update check: shows the offered
// version; Update starts the download, Cancel removes the version file.
// Escape does not close it.
class QShowUpdate : public QDialog, public Ui::ShowUpdateAvail {
    Q_OBJECT

public:
    explicit QShowUpdate(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void DownloadApp();
    void CancelDownload();

private:
    QString ReadVersionLine() const;
    void ShowVersionDetails(const QString &versionLine);
};
