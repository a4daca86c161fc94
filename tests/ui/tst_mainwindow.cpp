/*
 * Checks the main preview window's start-up state, its actions, menus, tool bar, tree columns,
 * per-widget styles, splitter layout and close handling. A single test object installs a
 * message-box handler once, before any window is built, and keeps it for the whole run. The
 * handler records each request in m_boxes and answers with m_answer, so tests can inspect the
 * prompts the window raises without any box appearing. init() empties the record and clears
 * g_bThreadRunning before every test and every data row. Several tests hide the start dialog that
 * construction shows before they check geometry or focus.
 */
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "ui/MacStyle.h"
#include "ui/ProgramResources.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QProgressInfo.h"
#include "ui/QSelectPst.h"
#include "ui/QTextBrowserWindow.h"
#include "ui/UiGlobals.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Every box request since init() cleared the list; tests expect exactly one entry to show that
    // a close raised a single prompt.
    QList<MessageBoxes::Request> m_boxes;
    // init() does not reset this, so each test that relies on the answer sets it first; the
    // initial No makes an unplanned close prompt refuse.
    QMessageBox::StandardButton m_answer = QMessageBox::No;

    // A window as the start-up shows it.
    static void ShowLikeStartUp(QMboxPstPreviewWindow &window)
    {
        // The 1000 pixel minimum matters to the splitter test, whose first resize is to exactly
        // this width, and to the tool bar test, which measures Help's position on a shown bar.
        window.setMinimumWidth(1000);
        window.setMinimumHeight(520);
        window.setWindowTitle(QStringLiteral("Tarnwick"));
        window.show();
    }

private slots:
    // Runs once before all tests; the lambda captures this, which outlives every test slot.
    void initTestCase()
    {
        InitProgramResources();
        SubstituteInterfaceFont();
        MessageBoxes::setHandler([this](const MessageBoxes::Request &request) {
            m_boxes.append(request);
            return m_answer;
        });
    }

    // An empty function removes the handler after the last test.
    void cleanupTestCase() { MessageBoxes::setHandler({}); }

    // Runs before each test function and before each data row of a data-driven test.
    void init()
    {
        m_boxes.clear();
        // A test that fails while the flag is true would otherwise leave every later close
        // refused.
        g_bThreadRunning = false;
    }

    // Constructing a window registers it in g_pPreviewWindow, shows the start dialog with
    // g_bFindFromSelectPst set, and creates a worker thread without starting it.
    void constructionShowsTheStartDialog()
    {
        QMboxPstPreviewWindow window;
        QCOMPARE(g_pPreviewWindow, &window);
        QVERIFY(g_pSelectPstDialog);
        QVERIFY(g_pSelectPstDialog->isVisible());
        QVERIFY(g_bFindFromSelectPst);
        QCOMPARE(window.contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(window.workerThread());
        QVERIFY(!window.workerThread()->isRunning());
    }

    // Each row names an action by its member name; an empty shortcut becomes an empty QKeySequence
    // and an empty icon must mean a null icon. Only the two save actions start disabled.
    void actions_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("toolTip"); // empty: the text, as Qt gives it
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("enabled");
        // Kept as int because the role column is int; the test casts it back to QAction::MenuRole.
        const int none = QAction::NoRole;
        QTest::newRow("help topics") << "m_pHelpTopicsAction" << "&Help Topics..." << "" << "" << "" << none << true;
        QTest::newRow("about") << "m_pAboutAction" << "&About Tarnwick" << "" << "" << "" << int(QAction::AboutRole) << true;
        QTest::newRow("check update") << "m_pCheckUpdateAction" << "Check for Updates..." << "" << "" << "" << int(QAction::ApplicationSpecificRole) << true;
        QTest::newRow("email") << "m_pEmailSupportAction" << "Email to Vantrel Support" << "" << "" << "" << none << true;
        QTest::newRow("support") << "m_pViewSupportAction" << "View Support Section" << "" << "" << "" << none << true;
        QTest::newRow("enquiry") << "m_pSubmitEnquiryAction" << "Submit Enquiry" << "" << "" << "" << none << true;
        QTest::newRow("knowledge base") << "m_pKnowledgeBaseAction" << "View Knowledgebase Articles" << "" << "" << "" << none << true;
        QTest::newRow("save tool") << "m_pSaveFileToolAction" << "Save File" << "" << ":/images/img_SaveFile.png" << "Save File" << none << false;
        // The open tool action is a global rather than a member, yet the test still expects the
        // window to be its parent.
        QTest::newRow("open tool") << "g_pOpenFileAction" << "Open File" << "" << ":/images/img_openFile.png" << "Open File" << none << true;
        QTest::newRow("help tool") << "m_pHelpToolAction" << "Help" << "" << ":/images/img_HelpFile.png" << "Help" << none << true;
        QTest::newRow("open menu") << "m_pOpenFileMenuAction" << "Open File" << "Ctrl+N" << "" << "Open File" << none << true;
        QTest::newRow("save menu") << "m_pSaveFileMenuAction" << "Save File" << "Ctrl+S" << "" << "Save File" << none << false;
        QTest::newRow("find menu") << "m_pFindFileMenuAction" << "Find File" << "Ctrl+F" << "" << "Find File" << none << true;
    }

    void actions()
    {
        QFETCH(QString, member);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(QString, icon);
        QFETCH(QString, toolTip);
        QFETCH(int, role);
        QFETCH(bool, enabled);
        QMboxPstPreviewWindow window;
        // Maps the row's member name to the live pointer; value() returns nullptr for a name not
        // listed, so a misspelled row fails at the QVERIFY below.
        const QHash<QString, QAction *> actions = {
            {"m_pHelpTopicsAction", window.m_pHelpTopicsAction},
            {"m_pAboutAction", window.m_pAboutAction},
            {"m_pCheckUpdateAction", window.m_pCheckUpdateAction},
            {"m_pEmailSupportAction", window.m_pEmailSupportAction},
            {"m_pViewSupportAction", window.m_pViewSupportAction},
            {"m_pSubmitEnquiryAction", window.m_pSubmitEnquiryAction},
            {"m_pKnowledgeBaseAction", window.m_pKnowledgeBaseAction},
            {"m_pSaveFileToolAction", window.m_pSaveFileToolAction},
            {"g_pOpenFileAction", g_pOpenFileAction},
            {"m_pHelpToolAction", window.m_pHelpToolAction},
            {"m_pOpenFileMenuAction", window.m_pOpenFileMenuAction},
            {"m_pSaveFileMenuAction", window.m_pSaveFileMenuAction},
            {"m_pFindFileMenuAction", window.m_pFindFileMenuAction},
        };
        QAction *action = actions.value(member);
        QVERIFY(action);
        // Every listed action, the global one included, must be owned by the window.
        QCOMPARE(action->parent(), &window);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QCOMPARE(action->menuRole(), QAction::MenuRole(role));
        QCOMPARE(action->isEnabled(), enabled);
        // The help and product menu rows leave the column empty and so skip this comparison.
        if (!toolTip.isEmpty())
            QCOMPARE(action->toolTip(), toolTip);
        // The icon is compared only when the resource file exists, so the other checks still run
        // without images. Both sides are rendered at the tool bar's 48x43 size and compared as
        // images.
        if (icon.isEmpty()) {
            QVERIFY(action->icon().isNull());
        } else if (QFile::exists(icon)) {
            QVERIFY(!action->icon().isNull());
            QCOMPARE(action->icon().pixmap(QSize(48, 43)).toImage(),
                     QIcon(icon).pixmap(QSize(48, 43)).toImage());
        }
    }

    // The bar must hold exactly three menus, in the order product, File, Help; the File menu lists
    // Find before Open and Save.
    void menusInOrder()
    {
        QMboxPstPreviewWindow window;
        QMenuBar *bar = window.menuBar();
        QVERIFY(bar);
        QCOMPARE(bar->parentWidget(), &window);
        const QList<QAction *> menus = bar->actions();
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[0]->menu(), window.m_pProductMenu);
        QCOMPARE(menus[1]->menu(), window.m_pFileMenu);
        QCOMPARE(menus[2]->menu(), window.m_pHelpMenu);
        QCOMPARE(window.m_pProductMenu->title(), QStringLiteral("Tarnwick"));
        QCOMPARE(window.m_pFileMenu->title(), QStringLiteral("&File"));
        QCOMPARE(window.m_pHelpMenu->title(), QStringLiteral("&Help"));
        QCOMPARE(window.m_pProductMenu->actions(), (QList<QAction *>{window.m_pAboutAction, window.m_pCheckUpdateAction}));
        QCOMPARE(window.m_pFileMenu->actions(),
                 (QList<QAction *>{window.m_pFindFileMenuAction, window.m_pOpenFileMenuAction, window.m_pSaveFileMenuAction}));
        QCOMPARE(window.m_pHelpMenu->actions(),
                 (QList<QAction *>{window.m_pHelpTopicsAction, window.m_pEmailSupportAction, window.m_pViewSupportAction,
                                   window.m_pSubmitEnquiryAction, window.m_pKnowledgeBaseAction}));
    }

    // A fixed, non-floating bar of four items: Open, Save, an expanding spacer widget, then Help.
    void toolBar()
    {
        QMboxPstPreviewWindow window;
        QToolBar *bar = window.m_pFileToolBar;
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), QStringLiteral("Open & Save File"));
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QCOMPARE(bar->iconSize(), QSize(48, 43));
        QVERIFY(!bar->isMovable());
        QVERIFY(!bar->isFloatable());
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        const QList<QAction *> items = bar->actions();
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0], g_pOpenFileAction);
        QCOMPARE(items[1], window.m_pSaveFileToolAction);
        // The third item is a widget action, so widgetForAction returns its widget, whose
        // Expanding horizontal policy takes up the slack between Save and Help.
        QWidget *spacer = bar->widgetForAction(items[2]);
        QVERIFY(spacer);
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(items[3], window.m_pHelpToolAction);

        // Help sits at the far end of the bar.
        ShowLikeStartUp(window);
        g_pSelectPstDialog->hide();
        QWidget *help = bar->widgetForAction(window.m_pHelpToolAction);
        QVERIFY(help);
        // The button's right edge must lie in the last 80 pixels; with a 1000 pixel bar that means
        // right() above 920.
        QVERIFY(help->geometry().right() > bar->width() - 80);
    }

    // The folder tree shows only its first column, 400 pixels wide, under a hidden header; the
    // item list shows four of seven columns, the first three 24 pixels wide.
    void treeColumns()
    {
        QMboxPstPreviewWindow window;
        QTreeWidget *folders = window.m_pLeftTreeWidget;
        QCOMPARE(folders->columnCount(), 9);
        QVERIFY(!folders->isColumnHidden(0));
        for (int column = 1; column <= 8; ++column)
            QVERIFY(folders->isColumnHidden(column));
        QCOMPARE(folders->columnWidth(0), 400);
        QVERIFY(folders->header()->isHidden());

        QTreeWidget *items = window.m_pCenterTreeWidget;
        QCOMPARE(items->columnCount(), 7);
        for (int column = 0; column <= 3; ++column)
            QVERIFY(!items->isColumnHidden(column));
        for (int column = 4; column <= 6; ++column)
            QVERIFY(items->isColumnHidden(column));
        for (int column = 0; column <= 2; ++column)
            QCOMPARE(items->columnWidth(column), 24);
        QVERIFY(!items->header()->isHidden());
        // Header icons on the three narrow columns are checked only when the priority image
        // resource exists.
        if (QFile::exists(QStringLiteral(":/images/img_Priority.png"))) {
            for (int column = 0; column <= 2; ++column)
                QVERIFY(!items->headerItem()->icon(column).isNull());
        }
    }

    // Gathers ten widgets: each tree with its header and both scroll bars, plus the preview text
    // edit and its vertical scroll bar.
    void eachStyledWidgetHasItsOwnMacStyle()
    {
        QMboxPstPreviewWindow window;
        QList<QWidget *> styled;
        for (QTreeWidget *tree : {window.m_pLeftTreeWidget, window.m_pCenterTreeWidget})
            styled << tree << tree->header() << tree->horizontalScrollBar() << tree->verticalScrollBar();
        styled << window.m_pPreviewPane->m_pRightTextEdit << window.m_pPreviewPane->m_pRightTextEdit->verticalScrollBar();
        QSet<QStyle *> instances;
        for (QWidget *widget : styled) {
            // A style sheet wraps the widget's style, which the widget owns.
            auto *style = widget->findChild<MacStyle *>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY2(style, widget->metaObject()->className());
            instances.insert(style);
        }
        // Ten distinct pointers in the set for ten widgets proves no two widgets share a MacStyle
        // instance.
        QCOMPARE(instances.size(), styled.size()); // one instance each
        QScrollBar *bar = window.m_pLeftTreeWidget->verticalScrollBar();
        // Tree scroll bars are 10 pixels thick and carry the mini-size attribute.
        QCOMPARE(bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar), 10);
        QVERIFY(bar->testAttribute(Qt::WA_MacMiniSize));
    }

    // Rows list the pixel metrics MacStyle overrides and the value each must return.
    void macStyleMetrics_data()
    {
        QTest::addColumn<int>("metric");
        QTest::addColumn<int>("value");
        QTest::newRow("default indicator") << int(QStyle::PM_ButtonDefaultIndicator) << 0;
        QTest::newRow("frame width") << int(QStyle::PM_DefaultFrameWidth) << 2;
        QTest::newRow("header margin") << int(QStyle::PM_HeaderMargin) << 2;
        QTest::newRow("combo frame") << int(QStyle::PM_ComboBoxFrameWidth) << 8;
        QTest::newRow("check label spacing") << int(QStyle::PM_CheckBoxLabelSpacing) << 8;
        QTest::newRow("indicator width") << int(QStyle::PM_IndicatorWidth) << 8;
        QTest::newRow("indicator height") << int(QStyle::PM_IndicatorHeight) << 8;
    }

    // Each metric is asked for with and without a widget, so the override must not depend on the
    // widget argument.
    void macStyleMetrics()
    {
        QFETCH(int, metric);
        QFETCH(int, value);
        MacStyle style;
        QWidget widget;
        QCOMPARE(style.pixelMetric(QStyle::PixelMetric(metric), nullptr, &widget), value);
        QCOMPARE(style.pixelMetric(QStyle::PixelMetric(metric)), value);
        // Everything else is Fusion's.
        QScopedPointer<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QCOMPARE(style.pixelMetric(QStyle::PM_SplitterWidth), fusion->pixelMetric(QStyle::PM_SplitterWidth));
    }

    // The central widget is an outer splitter holding the folder tree and an inner splitter, which
    // holds the item list and the preview pane; both handles are 1 pixel.
    void splittersAndPreviewLayout()
    {
        QMboxPstPreviewWindow window;
        ShowLikeStartUp(window);
        g_pSelectPstDialog->hide();
        auto *outer = qobject_cast<QSplitter *>(window.centralWidget());
        QVERIFY(outer);
        QCOMPARE(outer->widget(0), window.m_pLeftTreeWidget);
        auto *inner = qobject_cast<QSplitter *>(outer->widget(1));
        QVERIFY(inner);
        QCOMPARE(inner->widget(0), window.m_pCenterTreeWidget);
        QCOMPARE(inner->widget(1), static_cast<QWidget *>(window.m_pPreviewPane));
        QCOMPARE(outer->handleWidth(), 1);
        QCOMPARE(inner->handleWidth(), 1);

        QTextBrowserWindow *pane = window.m_pPreviewPane;
        // Sizes are captured at the start of each pass. The first pass sets the 1000 pixel
        // minimum; the second adds 400 pixels, of which at least 300 must reach the pane while the
        // item list keeps its width.
        for (int width : {1000, 1400}) {
            const int paneBefore = pane->width();
            const int listBefore = window.m_pCenterTreeWidget->width();
            window.resize(width, 700);
            // Resizing is applied through the event loop, so the width is polled until it arrives.
            QTRY_COMPARE(window.width(), width);
            // At both widths the header frame stays 90 pixels high and the date field 190x25,
            // while the from, to and subject fields share one width.
            QCOMPARE(pane->frame->height(), 90);
            QCOMPARE(pane->fromBrowser->width(), pane->toBrowser->width());
            QCOMPARE(pane->fromBrowser->width(), pane->subjBrowser->width());
            QCOMPARE(pane->dateBrowser->size(), QSize(190, 25));
            QVERIFY(pane->m_pRightTextEdit->height() > 300);
            if (width == 1400) {
                // The extra width goes to the preview pane.
                QVERIFY(pane->width() >= paneBefore + 300);
                QCOMPARE(window.m_pCenterTreeWidget->width(), listBefore);
            }
        }
        // With no message loaded the attachment box is hidden, and the preview neither follows
        // links nor accepts edits.
        QVERIFY(pane->comBoxAttch->isHidden());
        QVERIFY(!pane->m_pRightTextEdit->openLinks());
        QVERIFY(pane->m_pRightTextEdit->isReadOnly());
    }

    // A Yes answer would accept the ordinary close prompt, so a refused close here shows that a
    // running pass is checked first and produces only an Ok warning.
    void closeWhileAPassRuns()
    {
        QMboxPstPreviewWindow window;
        window.show();
        g_bThreadRunning = true;
        m_answer = QMessageBox::Yes;
        QVERIFY(!window.close());
        // Cleared straight after the close, before any check can fail and leave the test early.
        g_bThreadRunning = false;
        QVERIFY(window.isVisible());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].parent, &window);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Tarnwick"));
        QCOMPARE(m_boxes[0].text, QStringLiteral("Application Running !!\nPlease halt the current process to exit."));
        QCOMPARE(m_boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // Covers the two ways a close reaches the window while the progress sheet is up.
    void closeWithTheProgressSheetUp_data()
    {
        QTest::addColumn<bool>("closeTheSheet");
        QTest::newRow("the window's close control") << false;
        QTest::newRow("Alt+F4 on the sheet") << true;
    }

    // The progress sheet of a pass leaves close requests to the window,
    // which answers them: a modal sheet would have the window system drop
    // them before the window could ask.
    void closeWithTheProgressSheetUp()
    {
        QFETCH(bool, closeTheSheet);
        QMboxPstPreviewWindow window;
        window.show();
        g_pSelectPstDialog->hide();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        g_bThreadRunning = true;
        // Showing the progress sheet must not make any window modal; the check on modalWindow()
        // confirms it.
        window.ShowScanningProgBar();
        QProgressInfo *sheet = window.m_pProgressSheet;
        QVERIFY(sheet->isVisible());
        QCOMPARE(QGuiApplication::modalWindow(), nullptr);
        m_answer = QMessageBox::Yes;
        if (closeTheSheet)
            sheet->close();
        else
            QVERIFY(!window.close());
        g_bThreadRunning = false;
        // The sheet stays up, one warning was raised, and the window remains visible.
        QVERIFY(sheet->isVisible());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Application Running !!\nPlease halt the current process to exit."));
        QVERIFY(window.isVisible());
    }

    // Only Yes closes; No and Escape both keep the window open.
    void closeAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("No") << int(QMessageBox::No) << false;
        QTest::newRow("Escape") << int(QMessageBox::Escape) << false;
    }

    void closeAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QMboxPstPreviewWindow window;
        window.show();
        // The int column is cast back to the button the handler returns.
        m_answer = QMessageBox::StandardButton(answer);
        QCOMPARE(window.close(), closed);
        QCOMPARE(window.isVisible(), !closed);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Warning);
        // The title's trailing line feed would draw as a missing glyph.
        QCOMPARE(m_boxes[0].title, QStringLiteral("Tarnwick"));
        QCOMPARE(m_boxes[0].text, QStringLiteral("Do you want to close Tarnwick?"));
        QCOMPARE(m_boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // The request names no default button.
        QCOMPARE(m_boxes[0].defaultButton, QMessageBox::NoButton);
    }

    // Ctrl+S does nothing while Save is disabled; Ctrl+N opens the start dialog.
    void shortcutsFollowTheEnabledState()
    {
        QMboxPstPreviewWindow window;
        ShowLikeStartUp(window);
        g_pSelectPstDialog->hide();
        window.activateWindow();
        // Window-context shortcuts fire only in the active window, so the test waits for
        // activation before sending keys.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A disabled action emits no triggered signal when its shortcut is pressed, so the spy
        // must stay at zero.
        QSignalSpy saves(window.m_pSaveFileMenuAction, &QAction::triggered);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(saves.count(), 0);
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        // The start dialog was hidden above, so its being visible again shows that Ctrl+N reopened
        // it.
        QVERIFY(g_pSelectPstDialog->isVisible());
    }
};

// Creates the application object and runs every private slot in declaration order; the moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
