#include "ui/QImportWindow.h"

#include "about/LinkPlist.h"

QImportWindow::QImportWindow(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(OKButton, &QPushButton::clicked, this, &QImportWindow::HideDlg);
    const QStringList values = LinkPlist::ReadKeys({QStringLiteral("HowToImport"), QStringLiteral("HowToImportLink")});
    LinkPlist::MakeLinkLabel(ImportLabel, LinkPlist::ResourceLink(values.value(1)), values.value(0));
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
