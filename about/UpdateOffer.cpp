/*
 * Both offer dialogs read the offered version from the file at g_strUpdateVersionFilePath and
 * leave through StartDownload or Cancel. Only Cancel deletes that file, after which
 * ReadVersionLine returns empty.
 */
#include "about/UpdateOffer.h"

#include "about/QDownloadApp.h"
#include "about/UpdateInfo.h"

#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QTextEdit>
#include <QTextStream>

namespace UpdateOffer {

QString ReadVersionLine()
{
    QFile file(g_strUpdateVersionFilePath);
    // The checks run left to right, so an empty path is caught before any open is tried, and a
    // file already at its end gives empty instead of a read.
    if (g_strUpdateVersionFilePath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text) || file.atEnd())
        return {};
    return QTextStream(&file).readLine();
}

void ShowVersionDetails(QTextEdit *textEdit, const QString &versionLine)
{
    textEdit->append(QDialog::tr("New version details: \n") + QDialog::tr("Update: Tarnwick ") + versionLine
                     + QStringLiteral("\n"));
}

void HandleKey(QKeyEvent *event)
{
    // Escape is left unhandled here; every other key is accepted and goes no further.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}

void StartDownload(QDialog *offer)
{
    auto *download = new QDownloadApp(offer);
    offer->close();
    download->show();
}

void Cancel(QDialog *offer)
{
    if (!g_strUpdateVersionFilePath.isEmpty() && QFile::exists(g_strUpdateVersionFilePath))
        QFile::remove(g_strUpdateVersionFilePath);
    offer->close();
}

} // namespace UpdateOffer
