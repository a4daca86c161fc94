#include "ui/WholeTextLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <cmath>

namespace {

// A text layout breaks lines at line separators only.
QString LayoutText(const QString &text)
{
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return laidOut;
}

} // namespace

bool WholeTextLabel::breaksWords() const
{
    return textFormat() == Qt::PlainText && wordWrap();
}

qreal WholeTextLabel::layOut(QTextLayout &layout, qreal width) const
{
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setTextDirection(layoutDirection());
    // A word moves to the next line when it does not fit on this one, and
    // is broken only when it does not fit on a line of its own.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WholeTextLabel::heightForWidth(int width) const
{
    if (!breaksWords())
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins() + margin();
    QTextLayout layout(LayoutText(text()), font(), this);
    const qreal height = layOut(layout, qMax(0, width - margins.left() - margins.right()));
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

void WholeTextLabel::paintEvent(QPaintEvent *event)
{
    if (!breaksWords()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect() - (QMargins() + margin());
    QTextLayout layout(LayoutText(text()), font(), this);
    const qreal height = layOut(layout, area.width());
    const QRect placed = QStyle::alignedRect(layoutDirection(), alignment(),
                                             QSize(area.width(), int(std::ceil(height))), area);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(option.palette.color(foregroundRole()));
    layout.draw(&painter, placed.topLeft());
}
