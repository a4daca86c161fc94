#include "ui/AttachmentPick.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>

namespace {

bool IsReturn(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

AttachmentPick::AttachmentPick(QComboBox *list)
    : QObject(list)
    , m_list(list)
{
    m_list->installEventFilter(this);
    // The open list's own filters pick the entry; installed later, this one
    // sees the events first.
    QAbstractItemView *open = m_list->view();
    open->installEventFilter(this);
    open->viewport()->installEventFilter(this);
    connect(m_list, &QComboBox::activated, this, &AttachmentPick::OnActivated);
}

bool AttachmentPick::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        // Whatever the closed box does with these is browsing; Return picks.
        if (event->type() == QEvent::Wheel || event->type() == QEvent::KeyPress)
            m_pickInOpenList = false;
        if (event->type() == QEvent::KeyPress && IsReturn(event)) {
            emit picked(m_list->currentIndex());
            return true;
        }
        return false;
    }
    // The open list's view or its viewport, shown only while the list is open.
    const bool pick = event->type() == QEvent::MouseButtonRelease || IsReturn(event);
    if (pick && static_cast<const QWidget *>(watched)->isVisible())
        m_pickInOpenList = true;
    return false;
}

void AttachmentPick::OnActivated(int index)
{
    if (!m_pickInOpenList)
        return;
    m_pickInOpenList = false;
    emit picked(index);
}
