#include "ui/QImportWindow.h"

QImportWindow::QImportWindow(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(OKButton, &QPushButton::clicked, this, &QImportWindow::HideDlg);
    ImportLabel->hide();
}

void QImportWindow::SetOutcomeText(const QString &text)
{
    InfoLabels->setTextFormat(Qt::PlainText);
    InfoLabels->setText(text);
}

void QImportWindow::HideDlg()
{
    hide();
}
