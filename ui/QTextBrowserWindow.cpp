/*
 * Builds the preview pane's layout in code and colours its header. After setupUi, the constructor
 * paints the header frame white and the separator grey, lays the widgets out, and styles the body
 * view and its scroll bar. The pane stacks the header frame, the separator row and the body row
 * with no margins or spacing. Inside the header, From, To and Subject sit in a stretching left
 * column, and the date, an empty label and the attachment box sit in a right column with no
 * stretch.
 */
#include "ui/QTextBrowserWindow.h"

#include "ui/MacStyle.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScrollBar>

namespace {

void SetColour(QPalette &palette, QPalette::ColorGroup group, QPalette::ColorRole role, QColor colour)
{
    palette.setColor(group, role, colour);
}

// White header block.
void PaintHeader(QFrame *frame)
{
    QPalette palette = frame->palette();
    // All three colour groups get white, so the header keeps its colour while the window is
    // inactive or disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (auto role : {QPalette::Base, QPalette::Window, QPalette::AlternateBase})
            SetColour(palette, group, role, QColor(255, 255, 255));
    frame->setPalette(palette);
}

// Grey separator under the header.
void PaintSeparator(QFrame *line)
{
    QPalette palette = line->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        SetColour(palette, group, QPalette::WindowText, QColor(128, 128, 128));
        SetColour(palette, group, QPalette::Text, QColor(88, 88, 88));
        SetColour(palette, group, QPalette::Base, QColor(204, 204, 204));
        SetColour(palette, group, QPalette::Window, QColor(204, 204, 204));
    }
    SetColour(palette, QPalette::Disabled, QPalette::WindowText, QColor(67, 69, 69));
    SetColour(palette, QPalette::Disabled, QPalette::Text, QColor(67, 69, 69));
    SetColour(palette, QPalette::Disabled, QPalette::Base, QColor(204, 204, 204));
    SetColour(palette, QPalette::Disabled, QPalette::Window, QColor(204, 204, 204));
    line->setPalette(palette);
    // With auto-fill off, the Window and Base colours do not paint the line's background.
    line->setAutoFillBackground(false);
}

} // namespace

QTextBrowserWindow::QTextBrowserWindow(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    PaintHeader(frame);
    PaintSeparator(line);
    SetupLayout();
    ApplyMacStyle(m_pRightTextEdit);
    ApplyMacStyle(m_pRightTextEdit->verticalScrollBar());
    comBoxAttch->hide();
}

void QTextBrowserWindow::SetupLayout()
{
    auto *pane = new QVBoxLayout(this);
    pane->setSpacing(0);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->addWidget(frame, 0);
    auto *lineRow = new QHBoxLayout;
    lineRow->addWidget(line, 1);
    // The separator row and the body row each have stretch 1, so they share any extra height,
    // while the header frame, at stretch 0, takes none.
    pane->addLayout(lineRow, 1);
    auto *bodyRow = new QHBoxLayout;
    bodyRow->setSpacing(100);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->addWidget(m_pRightTextEdit, 1);
    pane->addLayout(bodyRow, 1);

    // The header widgets get a layout on frame itself, so they are placed inside the white block
    // rather than in the pane.
    auto *header = new QHBoxLayout(frame);
    header->setSpacing(100);
    header->setContentsMargins(0, 0, 0, 0);

    auto *left = new QVBoxLayout;
    left->setSpacing(5);
    left->setContentsMargins(5, 5, 5, 5);
    left->addWidget(fromBrowser);
    left->addWidget(toBrowser);
    left->addWidget(subjBrowser);
    header->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    right->setContentsMargins(5, 5, 5, 5);
    right->addWidget(dateBrowser);
    // An empty label spaces the date from the attachment box below it.
    right->addWidget(new QLabel(frame));
    right->addWidget(comBoxAttch);
    header->addLayout(right, 0);
}
