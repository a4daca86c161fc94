/*
 * Recolours a widget's background through its palette, setting Base and Window in the active,
 * inactive and disabled groups, so the colour holds when the window loses focus or the widget is
 * disabled.
 */
#include "ui/WidgetLook.h"

#include <QPalette>
#include <QWidget>

void SetBackgroundColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, colour);
        palette.setColor(group, QPalette::Window, colour);
    }
    widget->setPalette(palette);
}
