/*
 * Implements a proxy style over Qt's Fusion style. It replaces a handful of pixel metrics with
 * fixed compact values. When an indicator or scroll bar metric is asked for, or a progress bar is
 * drawn, it also sets Qt::WA_MacMiniSize on the widget as a side effect. ApplyMacStyle gives each
 * widget its own instance, and SubstituteInterfaceFont registers a font substitution for every
 * QFont lookup.
 */
#include "ui/MacStyle.h"

#include <QFont>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>
#include <QWidget>

namespace {
// Scroll bar thickness of the mini size, in device-independent pixels.
constexpr int kMiniScrollBarExtent = 10;
} // namespace

MacStyle::MacStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void MacStyle::SetMiniSize(const QWidget *widget)
{
    // The attribute is only set when missing, and const_cast is needed because the style API hands
    // the widget over as const.
    if (widget && !widget->testAttribute(Qt::WA_MacMiniSize))
        const_cast<QWidget *>(widget)->setAttribute(Qt::WA_MacMiniSize);
}

int MacStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ButtonDefaultIndicator:
        return 0;
    case PM_DefaultFrameWidth:
    case PM_HeaderMargin:
        return 2;
    case PM_ComboBoxFrameWidth:
    case PM_CheckBoxLabelSpacing:
        return 8;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        // The mini-size mark is a side effect of the metric query itself, so a widget is marked
        // the first time its indicator is measured.
        SetMiniSize(widget);
        return 8;
    case PM_ScrollBarExtent:
        SetMiniSize(widget);
        return kMiniScrollBarExtent;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void MacStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    if (element == CE_ProgressBar && qstyleoption_cast<const QStyleOptionProgressBar *>(option))
        SetMiniSize(widget);
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ApplyMacStyle(QWidget *widget)
{
    // Parented to widget so it is deleted with it, since QWidget::setStyle does not take ownership
    // of the style.
    auto *style = new MacStyle;
    style->setParent(widget);
    widget->setStyle(style);
}

void SubstituteInterfaceFont()
{
    QFont::insertSubstitution(QStringLiteral("Lucida Grande"), QStringLiteral("DejaVu Sans"));
}
