/*
 * Builds the main window's frame: the actions from one table, the menus, the tool bar, the
 * three-pane splitter layout, and the start dialog and worker with their signal connections. The
 * build steps run in a fixed order, because the tool bar uses the open-file action set by the
 * action table and the layout uses the preview pane made first. Global pointers to the window, the
 * start dialog and the tool-bar open action are set here and cleared in the destructor. Closing is
 * refused while a pass runs, and otherwise needs a Yes.
 */
#include "ui/QMboxPstPreviewWindow.h"

#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "ui/AttachmentPick.h"
#include "ui/ItemPreviewFlow.h"
#include "ui/MacStyle.h"
#include "ui/PreviewHeaderFit.h"
#include "ui/QSelectPst.h"
#include "ui/QTextBrowserWindow.h"
#include "ui/UiGlobals.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QToolBar>

QMboxPstPreviewWindow::QMboxPstPreviewWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setupUi(this);
    // Published before the window is built; the destructor clears it only while it still points
    // here.
    g_pPreviewWindow = this;
    // No pass runs yet; closeEvent refuses to close while this flag is true.
    g_bThreadRunning = false;
    BuildWindow();
    setContextMenuPolicy(Qt::NoContextMenu);
    InitVersionRecord();
}

QMboxPstPreviewWindow::~QMboxPstPreviewWindow()
{
    // The worker goes first: a pass still running may call the tree builders.
    m_pWorkerThread.reset();
    // The global is cleared only if it still names this window's dialog, so a pointer set
    // elsewhere is left alone.
    if (g_pSelectPstDialog == m_pSelectPstDialog.get())
        g_pSelectPstDialog = nullptr;
    // The dialog is deleted after its global is cleared, so the global never names a deleted
    // dialog.
    m_pSelectPstDialog.reset();
    if (g_pPreviewWindow == this)
        g_pPreviewWindow = nullptr;
    // The tool-bar open action is a child of this window and is deleted with it, so the global
    // must not outlive the window.
    g_pOpenFileAction = nullptr;
}

void QMboxPstPreviewWindow::BuildWindow()
{
    // The pane and the actions come first, because the layout fills the pane's browser and the
    // connections use the pane's attachment list.
    CreatePreviewPane();
    SetupLayout();
    ConnectSignals();
    setUnifiedTitleAndToolBarOnMac(true);
}

void QMboxPstPreviewWindow::CreatePreviewPane()
{
    m_pPreviewPane = new QTextBrowserWindow(this);
    CreateActions();
    CreateMenus();
    CreateToolBar();
}

void QMboxPstPreviewWindow::CreateActions()
{
    // One row per action: a null shortcut, icon or tool tip is skipped, and slot is the member
    // that the action's triggered signal calls.
    struct Row {
        QAction **action;
        const char *text;
        const char *shortcut;
        const char *icon;
        const char *toolTip;
        QAction::MenuRole role;
        bool enabled;
        void (QMboxPstPreviewWindow::*slot)();
    };
    // The tool-bar open action has no member of its own; it is kept only in g_pOpenFileAction,
    // which is set after the loop.
    QAction *openFileTool = nullptr;
    const Row rows[] = {
        {&m_pHelpTopicsAction, "&Help Topics...", nullptr, nullptr, nullptr, QAction::NoRole, true, &QMboxPstPreviewWindow::OpenHelp},
        {&m_pAboutAction, "&About Tarnwick", nullptr, nullptr, nullptr, QAction::AboutRole, true, &QMboxPstPreviewWindow::OpenAboutProduct},
        {&m_pCheckUpdateAction, "Check for Updates...", nullptr, nullptr, nullptr, QAction::ApplicationSpecificRole, true, &QMboxPstPreviewWindow::OnCheckUpdate},
        {&m_pEmailSupportAction, "Email to Vantrel Support", nullptr, nullptr, nullptr, QAction::NoRole, true, &QMboxPstPreviewWindow::OnEmailSupport},
        {&m_pViewSupportAction, "View Support Section", nullptr, nullptr, nullptr, QAction::NoRole, true, &QMboxPstPreviewWindow::OnViewSupport},
        {&m_pSubmitEnquiryAction, "Submit Enquiry", nullptr, nullptr, nullptr, QAction::NoRole, true, &QMboxPstPreviewWindow::OnGenerateTicket},
        {&m_pKnowledgeBaseAction, "View Knowledgebase Articles", nullptr, nullptr, nullptr, QAction::NoRole, true, &QMboxPstPreviewWindow::OnKnowledgeBase},
        {&m_pSaveFileToolAction, "Save File", nullptr, ":/images/img_SaveFile.png", "Save File", QAction::NoRole, false, &QMboxPstPreviewWindow::OnSavingFiles},
        {&openFileTool, "Open File", nullptr, ":/images/img_openFile.png", "Open File", QAction::NoRole, true, &QMboxPstPreviewWindow::OnOpenFile},
        {&m_pHelpToolAction, "Help", nullptr, ":/images/img_HelpFile.png", "Help", QAction::NoRole, true, &QMboxPstPreviewWindow::OpenHelp},
        {&m_pOpenFileMenuAction, "Open File", "Ctrl+N", nullptr, "Open File", QAction::NoRole, true, &QMboxPstPreviewWindow::OnOpenFile},
        {&m_pSaveFileMenuAction, "Save File", "Ctrl+S", nullptr, "Save File", QAction::NoRole, false, &QMboxPstPreviewWindow::OnSavingFiles},
        {&m_pFindFileMenuAction, "Find File", "Ctrl+F", nullptr, "Find File", QAction::NoRole, true, &QMboxPstPreviewWindow::OnFindFiles},
    };
    for (const Row &row : rows) {
        // Each action is parented to the window, which owns it; its text goes through tr.
        auto *action = new QAction(tr(row.text), this);
        if (row.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        if (row.icon)
            action->setIcon(QIcon(QString::fromLatin1(row.icon)));
        if (row.toolTip)
            action->setToolTip(tr(row.toolTip));
        action->setMenuRole(row.role);
        // Both Save rows have enabled set to false, so saving starts switched off.
        action->setEnabled(row.enabled);
        // The new action is written through the row's pointer into its member, or into the local
        // for the tool-bar open action.
        connect(action, &QAction::triggered, this, row.slot);
        *row.action = action;
    }
    // CreateToolBar reads this global, so CreateActions must run before it.
    g_pOpenFileAction = openFileTool;
}

void QMboxPstPreviewWindow::CreateMenus()
{
    // A parentless menu bar serves every window on Mac OS X; elsewhere it
    // would not be shown, so the window installs it as its own.
    auto *menuBar = new QMenuBar(this);
    // Open, Save and Help each have a menu action and a separate tool-bar action connected to the
    // same slot, so each one's enabled state is set separately.
    m_pProductMenu = menuBar->addMenu(tr("Tarnwick"));
    // AboutRole lets Qt move this entry into the application menu on macOS.
    m_pProductMenu->addAction(m_pAboutAction);
    m_pProductMenu->addAction(m_pCheckUpdateAction);
    m_pFileMenu = menuBar->addMenu(tr("&File"));
    m_pFileMenu->addAction(m_pFindFileMenuAction);
    m_pFileMenu->addAction(m_pOpenFileMenuAction);
    m_pFileMenu->addAction(m_pSaveFileMenuAction);
    m_pHelpMenu = menuBar->addMenu(tr("&Help"));
    m_pHelpMenu->addAction(m_pHelpTopicsAction);
    m_pHelpMenu->addAction(m_pEmailSupportAction);
    m_pHelpMenu->addAction(m_pViewSupportAction);
    m_pHelpMenu->addAction(m_pSubmitEnquiryAction);
    m_pHelpMenu->addAction(m_pKnowledgeBaseAction);
    // setMenuBar takes ownership of the bar and replaces any bar the form made.
    setMenuBar(menuBar);
}

void QMboxPstPreviewWindow::CreateToolBar()
{
    m_pFileToolBar = addToolBar(tr("Open & Save File"));
    m_pFileToolBar->setOrientation(Qt::Horizontal);
    m_pFileToolBar->setIconSize(QSize(48, 43));
    // Fixed in place: the bar can be neither dragged nor torn off.
    m_pFileToolBar->setMovable(false);
    m_pFileToolBar->setFloatable(false);
    m_pFileToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // This is the action that the end of CreateActions stored in the global.
    m_pFileToolBar->addAction(g_pOpenFileAction);
    m_pFileToolBar->addAction(m_pSaveFileToolAction);
    // The spacer pushes Help to the far end of the bar.
    auto *spacer = new QWidget(m_pFileToolBar);
    spacer->setMinimumWidth(0);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pFileToolBar->addWidget(spacer);
    m_pFileToolBar->addAction(m_pHelpToolAction);
}

void QMboxPstPreviewWindow::SetupLayout()
{
    const QFont font(QStringLiteral("Lucida Grande"), 12);

    QPalette treePalette = m_pLeftTreeWidget->palette();
    // Base is set in all three colour groups, so the tree's background does not change when the
    // window loses focus or the tree is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        treePalette.setColor(group, QPalette::Base, QColor(223, 226, 235));
    m_pLeftTreeWidget->setPalette(treePalette);
    m_pLeftTreeWidget->setStyleSheet(QStringLiteral(
        "QTreeView {    selection-background-color: rgb(154,154,200);"
        "    alternate-background-color: rgb(223,226,235);    show-decoration-selected: 1;}"));
    m_pLeftTreeWidget->setFrameShape(QFrame::StyledPanel);
    m_pLeftTreeWidget->setFrameShadow(QFrame::Plain);

    QTextBrowser *body = m_pPreviewPane->m_pRightTextEdit;
    body->setAutoFormatting(QTextEdit::AutoAll);
    body->setAcceptRichText(false);
    body->setFont(font);
    // The body only shows text: it allows no selection, no link clicks and no editing.
    body->setTextInteractionFlags(Qt::NoTextInteraction);
    body->setReadOnly(true);

    // Folder tree: the name column shows; the others carry the record's keys.
    m_pLeftTreeWidget->setHeaderLabels({QString()});
    m_pLeftTreeWidget->setColumnCount(9);
    m_pLeftTreeWidget->setColumnWidth(0, 400);
    m_pLeftTreeWidget->setUniformRowHeights(true);
    for (int column = 1; column <= 8; ++column)
        m_pLeftTreeWidget->setColumnHidden(column, true);
    // With the header hidden, the empty label set above never shows.
    m_pLeftTreeWidget->header()->hide();
    m_pLeftTreeWidget->setBackgroundRole(QPalette::Window);
    m_pLeftTreeWidget->setAutoFillBackground(true);

    // Item list: three icon columns and the row's text; the item's keys hide.
    m_pCenterTreeWidget->setColumnCount(7);
    // Every row has the row size: the list need not ask each one.
    m_pCenterTreeWidget->setUniformRowHeights(true);
    // Columns 4 to 6 are hidden, leaving columns 0 to 3 visible; the four empty labels cover those
    // visible ones.
    m_pCenterTreeWidget->setColumnHidden(4, true);
    m_pCenterTreeWidget->setColumnHidden(5, true);
    m_pCenterTreeWidget->setColumnHidden(6, true);
    m_pCenterTreeWidget->setHeaderLabels({QString(), QString(), QString(), QString()});
    QTreeWidgetItem *header = m_pCenterTreeWidget->headerItem();
    // Icons stand in for header text in the three narrow columns; column 3 keeps an empty label
    // and stretches to the right edge.
    header->setIcon(0, QIcon(QStringLiteral(":/images/img_Priority.png")));
    header->setSizeHint(0, QSize(20, 20));
    header->setIcon(1, QIcon(QStringLiteral(":/images/img_FileType.png")));
    header->setIcon(2, QIcon(QStringLiteral(":/images/img_Attachment.png")));
    m_pCenterTreeWidget->header()->setStretchLastSection(true);

    for (QTreeWidget *tree : {m_pLeftTreeWidget, m_pCenterTreeWidget}) {
        ApplyMacStyle(tree);
        ApplyMacStyle(tree->header());
        ApplyMacStyle(tree->horizontalScrollBar());
        ApplyMacStyle(tree->verticalScrollBar());
    }
    // The header's own minimum would widen the icon columns.
    m_pCenterTreeWidget->header()->setMinimumSectionSize(20);
    // Columns 0 to 2 are 24 pixels wide, just above the 20-pixel section minimum set before this
    // loop.
    for (int column = 0; column <= 2; ++column)
        m_pCenterTreeWidget->setColumnWidth(column, 24);

    // The splitters nest: the outer one holds the folder tree and the inner one, and the inner one
    // holds the item list and the preview. A stretch factor of 1 on each splitter's second widget
    // sends extra width to the preview side.
    auto *inner = new QSplitter(Qt::Horizontal);
    inner->addWidget(m_pCenterTreeWidget);
    inner->addWidget(m_pPreviewPane);
    inner->setStretchFactor(1, 1);
    auto *outer = new QSplitter(Qt::Horizontal);
    outer->addWidget(m_pLeftTreeWidget);
    outer->addWidget(inner);
    outer->setStretchFactor(1, 1);
    for (QSplitter *splitter : {inner, outer})
        splitter->setStyleSheet(QStringLiteral("QSplitter::handle { width: 1px; }"));
    inner->setHandleWidth(1);
    outer->setHandleWidth(1);
    // The splitters take the place of the form's central widget.
    setCentralWidget(outer);
    // setCentralWidget deletes the form's old central widget, so the form's member is pointed at
    // the splitter to keep it from dangling.
    centralwidget = outer;
}

void QMboxPstPreviewWindow::ConnectSignals()
{
    // Marks the start dialog as opened through Open rather than Find; OnFindFiles clears this
    // flag.
    g_bFindFromSelectPst = true;
    // The start dialog has no parent: this pointer owns it, and the destructor deletes it after
    // the worker.
    m_pSelectPstDialog = std::make_unique<QSelectPst>();
    g_pSelectPstDialog = m_pSelectPstDialog.get();
    connect(g_pSelectPstDialog, &QSelectPst::StartScanning, this, &QMboxPstPreviewWindow::OnStartScanning);
    // Shown at once, so the start dialog appears as soon as the main window is built.
    g_pSelectPstDialog->show();

    m_pWorkerThread = std::make_unique<QMessageSavingThread>();
    // The worker calls the folder tree builders on this window through its FolderTreeBuilder base.
    m_pWorkerThread->SetFolderTreeBuilder(this);

    connect(m_pLeftTreeWidget, &QTreeWidget::itemClicked, this, &QMboxPstPreviewWindow::ShowindivisualMailItemsInfo);
    connect(m_pCenterTreeWidget, &QTreeWidget::itemSelectionChanged, this, &QMboxPstPreviewWindow::OnMessageSubjectChanged);

    using W = QMessageSavingThread;
    using M = QMboxPstPreviewWindow;
    W *worker = m_pWorkerThread.get();
    // These are automatic connections, so a signal emitted on a thread other than the window's is
    // delivered queued and its slot runs on the window's thread. Most reports come in a 2003 form
    // and a 2002 form, each with its own slot.
    connect(worker, &W::OnShowingScanProgBar, this, &M::ShowScanningProgBar);
    connect(worker, &W::OnSettingsForPrgBarPB2, this, &M::SetInitialSettingsForPrgBarPB2);
    connect(worker, &W::OnSettingsForPrgBarPB22002, this, &M::SetInitialSettingsForPrgBarPB22002);
    connect(worker, &W::SetCurrentValuePB2, this, &M::SetProgressValueForMailPB2);
    connect(worker, &W::SetCurrentValuePB22002, this, &M::SetProgressValueForMailPB22002);
    connect(worker, &W::OnSettingsForPrgBar, this, &M::SetInitialSettingsForPrgBar);
    connect(worker, &W::OnSettingsForPrgBar2002, this, &M::SetInitialSettingsForPrgBar2002);
    connect(worker, &W::OnSettingCurrentValueForSave, this, &M::SetCurrentValueForSave);
    connect(worker, &W::OnSettingCurrentValueForSave2002, this, &M::SetCurrentValueForSave2002);
    connect(worker, &W::OnSettingsForPrgBarToSave, this, &M::SettingsForPrgBarToSave);
    connect(worker, &W::OnSettingsForPrgBarToSave2002, this, &M::SettingsForPrgBarToSave2002);
    connect(worker, &W::SetCurrentValue, this, &M::SetProgressValueForMail);
    connect(worker, &W::SetCurrentValue2002, this, &M::SetProgressValueForMail2002);
    connect(worker, &W::FinishScaning, this, &M::OnFinishScaning);
    connect(worker, &W::JumpToBrowseWindowForDPTR, this, &M::OnAcceptDptrPointer);
    connect(worker, &W::ToBrowseWindowForParentChanged, this, &M::OnParentChangeClearRTree);
    connect(worker, &W::JumpToBrowseWindowForDCalData, this, &M::OnAcceptCalData);
    connect(worker, &W::JumpToBrowseWindowForContData, this, &M::OnAcceptContData);
    connect(worker, &W::JumpToBrowseWindowForDPTR2, this, &M::OnAcceptDptrPointer2);
    connect(worker, &W::ToBrowseWindowForParentChanged2, this, &M::OnParentChangeClearRTree2);
    connect(worker, &W::JumpToBrowseWindowForContData2, this, &M::OnAcceptContData2);
    connect(worker, &W::JumpToBrowseWindowForDCalData2, this, &M::OnAcceptCalData2);
    connect(worker, &W::RowBatchBegins, this, &M::OnRowBatchBegins);
    connect(worker, &W::RowBatchEnds, this, &M::OnRowBatchEnds);

    // An attachment opens on a deliberate pick only, never on a wheel step
    // or an arrow key over the closed list.
    connect(new AttachmentPick(m_pPreviewPane->comBoxAttch), &AttachmentPick::picked, this, &M::OnIndexChange);
    // Given a function that fetches the pane's header view anew each time it is called.
    new PreviewHeaderFit([this] { return previewPaneViews().header; }, this);
}

void QMboxPstPreviewWindow::closeEvent(QCloseEvent *event)
{
    // While a pass runs, closing is refused with a warning and the event is ignored, so the window
    // stays open.
    if (g_bThreadRunning) {
        MessageBoxes::show({this, QMessageBox::Warning, tr("Tarnwick"),
                            tr("Application Running !!\nPlease halt the current process to exit."),
                            QMessageBox::Ok});
        event->ignore();
        return;
    }
    const auto answer = MessageBoxes::show({this, QMessageBox::Warning, tr("Tarnwick\n"),
                                            tr("Do you want to close Tarnwick?"),
                                            QMessageBox::Yes | QMessageBox::No});
    // Any answer other than Yes keeps the window open.
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

void QMboxPstPreviewWindow::OnOpenFile()
{
    g_bFindFromSelectPst = true;
    // Start is disabled and the path box emptied, so the dialog reopens with no file chosen.
    g_pSelectPstDialog->SelectPSTLEdit->clear();
    g_pSelectPstDialog->StartButton->setEnabled(false);
    g_pSelectPstDialog->show();
}

void QMboxPstPreviewWindow::OnFindFiles()
{
    // Find goes straight to the dialog's search without showing the dialog; the flag records that
    // the request came from Find.
    g_bFindFromSelectPst = false;
    g_pSelectPstDialog->SearchFile();
}
