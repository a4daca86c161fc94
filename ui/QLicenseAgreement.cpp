#include "ui/QLicenseAgreement.h"

#include "ui/UiGlobals.h"

#include <QFile>

QLicenseAgreement::QLicenseAgreement(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    QPalette background = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        background.setColor(group, QPalette::Base, QColor(230, 230, 230));
        background.setColor(group, QPalette::Window, QColor(230, 230, 230));
    }
    setPalette(background);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    LoadAgreementText();
}

void QLicenseAgreement::LoadAgreementText()
{
    QFile file(g_strResourcesPath + QStringLiteral("/Eula.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    AgreementTextEdit->setPlainText(QString::fromUtf8(file.readAll()));
}
