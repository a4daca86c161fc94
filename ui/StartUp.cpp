#include "ui/StartUp.h"

#include "about/UpdateLeftovers.h"
#include "shell/BundlePaths.h"
#include "ui/MacStyle.h"
#include "ui/ProgramResources.h"
#include "ui/QLicenseAgreement.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QSelectPst.h"
#include "ui/UiGlobals.h"

#include <QApplication>
#include <QFont>
#include <QTextStream>
#include <QThreadPool>

void UseMacFontResolution()
{
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "72");
}

void PrepareApplication()
{
    InitProgramResources();
    SubstituteInterfaceFont();
    // The interface font at the size of the Mac system font.
    QApplication::setFont(QFont(QStringLiteral("Lucida Grande"), 13));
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
    // A killed update may have left copies as large as the program; they go
    // while the window comes up.
    QThreadPool::globalInstance()->start(UpdateLeftovers::RemoveAll);

    if (!PassAgreementGate(markerPath))
        return 0;

    QMboxPstPreviewWindow window;
    window.setMinimumWidth(1000);
    window.setMinimumHeight(520);
    window.setWindowTitle(QStringLiteral("Tarnwick"));
    window.show();
    // The start dialog was shown first; keep it in front of the window.
    if (g_pSelectPstDialog && g_pSelectPstDialog->isVisible()) {
        g_pSelectPstDialog->raise();
        g_pSelectPstDialog->activateWindow();
    }
    return app.exec();
}
