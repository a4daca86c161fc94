/*
 * Wires the minor-update offer to UpdateOffer: the constructor builds the form, connects Update
 * and Cancel and shows the offered version, all through UpdateOffer's shared functions.
 */
#include "about/QShowUpdate.h"

#include "about/UpdateOffer.h"

QShowUpdate::QShowUpdate(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(UpdateButton, &QPushButton::clicked, this, &QShowUpdate::DownloadApp);
    connect(CancelButton, &QPushButton::clicked, this, &QShowUpdate::CancelDownload);
    // Runs after setupUi, since it fills the form's textEdit.
    ShowVersionDetails(ReadVersionLine());
}

void QShowUpdate::keyPressEvent(QKeyEvent *event)
{
    // The key is not passed on to QDialog::keyPressEvent, whose default handling would close the
    // dialog on Escape.
    UpdateOffer::HandleKey(event);
}

void QShowUpdate::DownloadApp()
{
    UpdateOffer::StartDownload(this);
}

void QShowUpdate::CancelDownload()
{
    UpdateOffer::Cancel(this);
}

QString QShowUpdate::ReadVersionLine() const
{
    return UpdateOffer::ReadVersionLine();
}

void QShowUpdate::ShowVersionDetails(const QString &versionLine)
{
    UpdateOffer::ShowVersionDetails(textEdit, versionLine);
}
