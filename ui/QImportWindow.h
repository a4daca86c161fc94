#pragma once

#include "ui_ImportMsgDlg.h"

#include <QDialog>

// The dialog at the end of a save: where the output went, and a link to the
// import instructions when the deployment names them.
class QImportWindow : public QDialog, public Ui::ImportMsgDlg {
    Q_OBJECT

public:
    explicit QImportWindow(QWidget *parent = nullptr);

    // The outcome message, shown as plain text: it holds file names. The
    // dialog grows to show it whole.
    void SetOutcomeText(const QString &text);

public slots:
    void HideDlg();
};
