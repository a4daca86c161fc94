#pragma once

#include "ui_QTextBrowserWindow.h"

#include <QWidget>

// The preview pane: a header block (From, To and Subject lines, date and
// attachment list) above the body view. The main window fills it.
class QTextBrowserWindow : public QWidget, public Ui::QTextBrowserWindow {
    Q_OBJECT

public:
    explicit QTextBrowserWindow(QWidget *parent = nullptr);

private:
    void SetupLayout();
};
