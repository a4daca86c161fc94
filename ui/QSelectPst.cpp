/*
 * Lets the user choose a PST path, either with a file dialog or with the Find PST dialog, and then
 * start a scan of it. Every non-empty choice goes through TakeChosenPath. It records the path it
 * replaces in g_strPreviousPstPath, sets g_strSelectedPstPath and enables Start. Start clears that
 * record, so the choice stands. Close, Escape or the close control put the recorded path back.
 * While Find PST is open this dialog stays hidden, and it shows again when that dialog sends a
 * path or hides.
 */
#include "ui/QSelectPst.h"

#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "ui/FindPstDialog.h"
#include "ui/UiGlobals.h"
#include "ui/WidgetLook.h"

QSelectPst::QSelectPst(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    SetBackgroundColour(this, QColor(243, 243, 243));
    SetupStartButton();
    ConnectSignals();
}

void QSelectPst::SetupStartButton()
{
    StartButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {border-image: url(:/images/img_Start.png);width: 50px}"
        "QPushButton:pressed { border-image: url(:/images/img_Start.png);width: 50px}"));
    // Start stays disabled until a path has been taken.
    StartButton->setEnabled(false);
}

void QSelectPst::ConnectSignals()
{
    connect(StartButton, &QPushButton::clicked, this, &QSelectPst::OnStartScan);
    connect(SelectPSTButton, &QPushButton::clicked, this, &QSelectPst::OpenFileDialog);
    connect(SearchButton, &QPushButton::clicked, this, [this] {
        // The flag tells OnHideFindWindow that Find PST was opened from here, so this dialog
        // should come back.
        g_bFindFromSelectPst = true;
        SearchFile();
    });
    connect(closeButton, &QPushButton::clicked, this, &QSelectPst::OnClose);
}

void QSelectPst::TakeChosenPath(const QString &path)
{
    if (path.isEmpty())
        return;
    // Only an empty record is filled, so after several choices Close still returns to the path
    // selected before the first of them.
    if (g_strPreviousPstPath.isEmpty())
        g_strPreviousPstPath = g_strSelectedPstPath;
    g_strSelectedPstPath = path;
    SelectPSTLEdit->setText(path);
    StartButton->setEnabled(true);
}

void QSelectPst::OpenFileDialog()
{
    TakeChosenPath(FileDialogs::getOpenFileName(this, tr("All Files"), QString(), QString()));
}

void QSelectPst::SearchFile()
{
    hide();
    QDialog *find = FindPstDialog::create(this);
    if (!find) {
        // No search dialog in this build: come back as its Close would.
        OnHideFindWindow();
        return;
    }
    // These are connected by name because create gives a plain QDialog; the names are matched at
    // run time.
    connect(find, SIGNAL(SendPathOfSelectedFile(QString)), this, SLOT(OnRecievePathOfSelectedFile(QString)));
    connect(find, SIGNAL(HideFindWindow()), this, SLOT(OnHideFindWindow()));
    find->show();
}

void QSelectPst::OnRecievePathOfSelectedFile(QString strPath)
{
    // An empty path leaves this dialog hidden.
    if (strPath.isEmpty())
        return;
    TakeChosenPath(strPath);
    show();
}

void QSelectPst::OnHideFindWindow()
{
    if (g_bFindFromSelectPst)
        show();
}

void QSelectPst::OnStartScan()
{
    hide();
    // Clearing the record makes the new path stand: a later Close has nothing to put back.
    g_strPreviousPstPath.clear();
    emit StartScanning();
}

void QSelectPst::OnClose()
{
    if (!g_strPreviousPstPath.isEmpty()) {
        g_strSelectedPstPath = g_strPreviousPstPath;
        g_strPreviousPstPath.clear();
    }
    hide();
}

void QSelectPst::reject()
{
    OnClose();
}

void QSelectPst::showEvent(QShowEvent *event)
{
    SelectPSTButton->setDefault(true);
    SelectPSTButton->setFocus();
    QDialog::showEvent(event);
}
