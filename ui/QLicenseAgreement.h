#pragma once

#include "ui_ULADialog.h"

#include <QDialog>

// The licence agreement shown until the user has accepted it once. Either
// button accepts the dialog; the checked one tells which was clicked.
class QLicenseAgreement : public QDialog, public Ui::ULADialog {
    Q_OBJECT

public:
    explicit QLicenseAgreement(QWidget *parent = nullptr);

    // Shows Resources/Eula.txt as plain text; an unreadable file leaves the
    // text area empty.
    void LoadAgreementText();
};
