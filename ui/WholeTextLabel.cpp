#include "ui/WholeTextLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace {

// The text as the layout takes it. A word wider than the line gets a break
// opportunity (a zero-width space) after each of its characters, so that
// it fills the line it starts on rather than first moving to a line of its
// own; a text layout breaks lines at line separators only.
QString LayoutText(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    QString laidOut;
    laidOut.reserve(text.size());
    QTextBoundaryFinder words(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    for (qsizetype end = words.toNextBoundary(); end != -1; end = words.toNextBoundary()) {
        const QString word = text.mid(start, end - start);
        start = end;
        if (metrics.horizontalAdvance(word.trimmed()) <= width) {
            laidOut += word;
            continue;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
        qsizetype from = 0;
        for (qsizetype to = characters.toNextBoundary(); to != -1; to = characters.toNextBoundary()) {
            laidOut += QStringView(word).mid(from, to - from);
            if (to != word.size())
                laidOut += QChar(0x200B);
            from = to;
        }
    }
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
    layout.setText(LayoutText(text(), QFontMetricsF(layout.font(), this), width));
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setTextDirection(layoutDirection());
    // Should a word measure wider in its line than alone, it is still
    // broken rather than cut.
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
    const int lineWidth = qMax(0, width - margins.left() - margins.right());
    QTextLayout layout(QString(), font(), this);
    const qreal height = layOut(layout, lineWidth);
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
    QTextLayout layout(QString(), font(), this);
    const qreal height = layOut(layout, area.width());
    const QRect placed = QStyle::alignedRect(layoutDirection(), alignment(),
                                             QSize(area.width(), int(std::ceil(height))), area);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(option.palette.color(foregroundRole()));
    layout.draw(&painter, placed.topLeft());
}
