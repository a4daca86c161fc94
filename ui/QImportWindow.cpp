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
    // A long outcome (a deep output folder, several findings) makes the
    // dialog taller, the link and the button moving down, rather than being
    // cut off.
    const int extra = InfoLabels->heightForWidth(InfoLabels->width()) - InfoLabels->height();
    if (extra <= 0)
        return;
    InfoLabels->resize(InfoLabels->width(), InfoLabels->height() + extra);
    for (QWidget *below : {static_cast<QWidget *>(OKButton), static_cast<QWidget *>(ImportLabel)})
        below->move(below->x(), below->y() + extra);
    setFixedSize(width(), height() + extra);
}

void QImportWindow::HideDlg()
{
    hide();
}
