/*
 * Builds the analysis dialog's form and holds its animated picture, which is not started here.
 */
#include "ui/QInitialProcessInfo.h"

QInitialProcessInfo::QInitialProcessInfo(QWidget *parent)
    : QDialog(parent), m_pAnalysisMovie(std::make_unique<QMovie>(QStringLiteral(":/images/img_Scan.gif")))
{
    setupUi(this);
}

