#pragma once

#include "ui_QMajorUpdate.h"

#include <QDialog>

// The offer of a major update, opened by the update check: shows the offered
// version; Install starts the download, Cancel removes the version file.
// Escape does not close it.
class QMajorUpdate : public QDialog, public Ui::ShowMajorVerAvail {
    Q_OBJECT

public:
    explicit QMajorUpdate(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void DownloadApp();
    void CancelDownload();

private:
    void ConnectButtons();
    QString ReadVersionLine() const;
    void ShowVersionDetails(const QString &versionLine);
};
