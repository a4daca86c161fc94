/*
 * Builds the licence dialog on a light grey background; the window flags are replaced, leaving a
 * system menu and a minimise button. The agreement text is then loaded from the resources folder.
 */
#include "ui/QLicenseAgreement.h"

#include "shell/BundlePaths.h"
#include "ui/WidgetLook.h"

#include <QFile>

QLicenseAgreement::QLicenseAgreement(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    SetBackgroundColour(this, QColor(230, 230, 230));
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
