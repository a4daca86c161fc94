#include "ui/StartUp.h"

#include "ui/MacStyle.h"
#include "ui/ProgramResources.h"
#include "ui/QLicenseAgreement.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/UiGlobals.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

void SetBundlePaths(const QString &executableFolder)
{
    QDir folder(executableFolder);
    folder.cd(QStringLiteral(".."));
    folder.cd(QStringLiteral("Resources"));
    g_strResourcesPath = folder.absolutePath();
    g_strLinkPlistPath = g_strResourcesPath + QStringLiteral("/TarnwickLink.plist");
}

void PrepareApplication()
{
    InitProgramResources();
    SubstituteInterfaceFont();
    const QList<QByteArray> missing = EnsureImageFormats();
    if (!missing.isEmpty()) {
        // Pictures and animations in these formats stay blank.
        QTextStream(stderr) << "tarnwick: no image reader for " << missing.join(", ") << '\n';
    }
}

bool PassAgreementGate(const QString &markerPath)
{
    if (AgreementMarkerSaysAgree(markerPath))
        return true;
    QLicenseAgreement agreement;
    agreement.setWindowModality(Qt::ApplicationModal);
    const int result = agreement.exec();
    if (result != QDialog::Accepted || !agreement.AgreeButton->isChecked())
        return false;
    // Not written: the agreement is simply asked for again next time.
    WriteAgreementMarker(markerPath);
    return true;
}

int RunTarnwick(QApplication &app, const QString &markerPath)
{
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral("3.0.0.0"));
    PrepareApplication();
    SetBundlePaths(QApplication::applicationDirPath());

    if (!PassAgreementGate(markerPath))
        return 0;

    QMboxPstPreviewWindow window;
    window.setMinimumWidth(1000);
    window.setMinimumHeight(520);
    window.setWindowTitle(QStringLiteral("Tarnwick"));
    window.show();
    return app.exec();
}
