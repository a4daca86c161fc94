/*
 * Wires the major-update offer to UpdateOffer: the constructor builds the form, connects Install
 * and Cancel and shows the offered version, and key presses, both buttons and the version text all
 * go through UpdateOffer's shared functions.
 */
#include "about/QMajorUpdate.h"

#include "about/UpdateOffer.h"

QMajorUpdate::QMajorUpdate(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    ConnectButtons();
    // Runs after setupUi, since it fills the form's textEdit.
    ShowVersionDetails(ReadVersionLine());
}

void QMajorUpdate::ConnectButtons()
{
    connect(UpdateButton, &QPushButton::clicked, this, &QMajorUpdate::DownloadApp);
    connect(CancelButton, &QPushButton::clicked, this, &QMajorUpdate::CancelDownload);
}

void QMajorUpdate::keyPressEvent(QKeyEvent *event)
{
    // The key is not passed on to QDialog::keyPressEvent, whose default handling would close the
    // dialog on Escape.
    UpdateOffer::HandleKey(event);
}

void QMajorUpdate::DownloadApp()
{
    UpdateOffer::StartDownload(this);
}

void QMajorUpdate::CancelDownload()
{
    UpdateOffer::Cancel(this);
}

QString QMajorUpdate::ReadVersionLine() const
{
    return UpdateOffer::ReadVersionLine();
}

void QMajorUpdate::ShowVersionDetails(const QString &versionLine)
{
    UpdateOffer::ShowVersionDetails(textEdit, versionLine);
}
