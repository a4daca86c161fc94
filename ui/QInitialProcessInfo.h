#pragma once

#include "ui_InitialDlg.h"

#include <QDialog>
#include <QMovie>

#include <memory>

// The analysis dialog: shown from the start of a scan until the scan's first
// progress report, with an animation, while the file's format is probed.
class QInitialProcessInfo : public QDialog, public Ui::InitialDlg {
    Q_OBJECT

public:
    explicit QInitialProcessInfo(QWidget *parent = nullptr);

    std::unique_ptr<QMovie> m_pAnalysisMovie;
};
