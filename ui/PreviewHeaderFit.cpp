/*
 * An event filter on the From, To and Subject browsers re-elides a header line whenever its
 * browser's width changes. The views callback is asked once at construction to install the filter,
 * and again at each resize for the current browsers and font.
 */
#include "ui/PreviewHeaderFit.h"

#include <QResizeEvent>
#include <QTextBrowser>

PreviewHeaderFit::PreviewHeaderFit(std::function<MailHeaderViews()> views, QObject *parent)
    : QObject(parent)
    , m_views(std::move(views))
{
    const MailHeaderViews header = m_views();
    for (QTextBrowser *browser : {header.from, header.to, header.subject})
        browser->installEventFilter(this);
}

bool PreviewHeaderFit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        const auto *resize = static_cast<const QResizeEvent *>(event);
        // Height-only resizes change nothing in the elision and are ignored.
        if (resize->size().width() != resize->oldSize().width())
            ReElideMailHeaderLine(m_views(), qobject_cast<QTextBrowser *>(watched));
    }
    return QObject::eventFilter(watched, event);
}
