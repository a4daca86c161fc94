/*
 * Sends message boxes and file dialogs through a replaceable handler, one per namespace, and shows
 * the real Qt dialog when no handler is set. show copies the request, strips trailing control
 * characters from the title, and then either passes the copy to the handler or builds a
 * QMessageBox from it. confirmAbort is a fixed request that also goes through show, so a handler
 * answers it too. Setting an empty handler brings the real dialogs back, because an empty
 * std::function tests false.
 */
#include "shell/DialogSeams.h"

#include <QCoreApplication>

namespace MessageBoxes {
namespace {
Handler &handler()
{
    // A function-local static is created on first use, so setHandler works even when it runs
    // before any dialog is shown.
    static Handler h;
    return h;
}

// A title is one line: a trailing line feed (the quit question's title
// ends in one) draws as a missing-glyph box in a title bar.
QString ShownTitle(QString title)
{
    // Only Other_Control characters are removed, and only from the end: "Quit\n" becomes "Quit",
    // while a line feed in the middle stays.
    while (!title.isEmpty() && title.back().category() == QChar::Other_Control)
        title.chop(1);
    return title;
}

} // namespace

QMessageBox::StandardButton show(const Request &asked)
{
    Request request = asked;
    // Working on a copy lets the cleaned title reach the handler without changing the caller's
    // request.
    request.title = ShownTitle(asked.title);
    if (handler())
        return handler()(request);
    QMessageBox box(request.icon, request.title, QString(), request.buttons, request.parent);
    box.setTextFormat(request.textFormat);
    box.setText(request.text);
    // NoButton leaves the default button to QMessageBox.
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    if (!request.informativeText.isEmpty())
        box.setInformativeText(request.informativeText);
    // exec returns the value of the pressed standard button, so the cast gives the same type a
    // handler returns.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setHandler(Handler h)
{
    handler() = std::move(h);
}

bool confirmAbort(QWidget *parent)
{
    Request question;
    question.parent = parent;
    question.icon = QMessageBox::Warning;
    question.text = QCoreApplication::translate("MessageBoxes", "Process can't be resumed from the current stage.");
    question.informativeText = QCoreApplication::translate("MessageBoxes", "Do you want to abort the current process?");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::No;
    // Any answer other than Yes, including closing the box, counts as not aborting.
    return show(question) == QMessageBox::Yes;
}

} // namespace MessageBoxes

namespace FileDialogs {
namespace {
Handler &handler()
{
    static Handler h;
    return h;
}
} // namespace

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter)
{
    if (handler())
        return handler()({Kind::OpenFile, parent, caption, dir, filter, {}});
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                             QFileDialog::Options options)
{
    if (handler())
        return handler()({Kind::ExistingDirectory, parent, caption, dir, {}, options});
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

void setHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace FileDialogs
