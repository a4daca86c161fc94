#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// Message boxes and file dialogs go through these calls so that tests answer
// them instead of a person. Without a handler the real dialog is shown.
namespace MessageBoxes {

struct Request {
    QWidget *parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString informativeText;
    // Qt::PlainText for a text that holds what a server or a file said.
    Qt::TextFormat textFormat = Qt::AutoText;
};

using Handler = std::function<QMessageBox::StandardButton(const Request &)>;

// Shows the box modally and returns the button pressed. The title is shown
// (and handed to a handler) without trailing control characters.
QMessageBox::StandardButton show(const Request &request);

void setHandler(Handler handler);

// The question every Stop button asks before a running process is ended;
// true when the user answers Yes.
bool confirmAbort(QWidget *parent);

} // namespace MessageBoxes

namespace FileDialogs {

enum class Kind { OpenFile, ExistingDirectory };

struct Request {
    Kind kind = Kind::OpenFile;
    QWidget *parent = nullptr;
    QString caption;
    QString dir;
    QString filter; // OpenFile only
    QFileDialog::Options options{}; // ExistingDirectory only
};

// Returns the chosen path, or an empty text when the user cancelled.
using Handler = std::function<QString(const Request &)>;

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter);
QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                             QFileDialog::Options options = QFileDialog::ShowDirsOnly);

void setHandler(Handler handler);

} // namespace FileDialogs
