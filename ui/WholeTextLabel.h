#pragma once

#include <QLabel>

class QTextLayout;

// A word-wrapped label whose plain text is shown whole: it breaks lines
// where a word-wrapped QLabel does, and also inside a word wider than the
// label (a long folder name in a path), which a QLabel would cut off at its
// edge; such a word fills the line it starts on. text() stays the text as
// set. Rich text, or a label that does not
// wrap, is shown as a QLabel shows it; the indent is not applied.
class WholeTextLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool breaksWords() const;
    // Lays the text out in lines of the width; returns their height.
    qreal layOut(QTextLayout &layout, qreal width) const;
};
