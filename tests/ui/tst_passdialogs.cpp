/*
 * Drives the progress sheet, the analysis dialog and the import dialog through Qt Test, checking
 * what the user sees and which globals and signals a pass changes. init installs a message-box
 * seam that records each request and answers it with m_answer whenever that button is offered, so
 * stop questions need no real box. init and cleanup both reset the run-state globals the tests
 * change. Drawn-text checks render a label into a paint device that copies the widget's size and
 * resolution and records each text run with its box in widget coordinates, so the tests can
 * compare what is drawn with the label's text and bounds.
 */
#include "browse/FolderRecords.h"
#include "engine/RunState.h"
#include "shell/BundlePaths.h"
#include "shell/DialogSeams.h"
#include "shell/UrlOpener.h"
#include "ui/QImportWindow.h"
#include "ui/QInitialProcessInfo.h"
#include "ui/QProgressInfo.h"
#include "ui/SaveDestination.h"

#include <QMainWindow>
#include <QPaintEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextItem>

namespace {

// A run of text as a widget draws it, in the widget's coordinates.
struct DrawnRun {
    QString text;
    // Spans from the ascent to the descent of the run, mapped through the painter's transform at
    // the time it was drawn.
    QRectF rect;
};

// Keeps the text a painter draws and where, and draws nothing.
class TextRecorder : public QPaintEngine {
public:
    // Claiming every feature is meant to stop QPainter from emulating features, so that text
    // reaches drawTextItem rather than being turned into paths.
    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    // Begin and end always succeed so that render goes on painting; pixmaps and paths are dropped
    // because only text is checked.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}

    void updateState(const QPaintEngineState &state) override
    {
        // Only the transform is kept, because it alone is needed to move a run from painter
        // coordinates to the widget's; render moves the painter for frames, margins and children.
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }

    void drawTextItem(const QPointF &baseline, const QTextItem &item) override
    {
        // With baseline (10,20), ascent 12, descent 3 and width 50, the local box is (10,8) with
        // size 50x15.
        const QRectF local(baseline.x(), baseline.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        // mapRect gives the bounding box of the transformed rectangle, so a translation just
        // shifts the box.
        runs.append({item.text(), m_transform.mapRect(local)});
    }

    // Appended in drawing order and read through TextRecordingDevice::runs.
    QList<DrawnRun> runs;

private:
    QTransform m_transform;
};

// A device of a widget's size and resolution, so that text is laid out as
// on the screen, that records the text drawn on it.
class TextRecordingDevice : public QPaintDevice {
public:
    // The widget must outlive the device, since every metric is read from it when asked.
    explicit TextRecordingDevice(const QWidget *like)
        : m_like(like)
    {
    }

    // paintEngine is const but hands out a writable engine, which is why m_engine is mutable.
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<DrawnRun> &runs() const { return m_engine.runs; }

protected:
    // Each metric is answered from the widget, so fonts resolve at the same resolution and text
    // wraps just as it does on screen.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_like->width();
        case PdmHeight: return m_like->height();
        case PdmWidthMM: return m_like->widthMM();
        case PdmHeightMM: return m_like->heightMM();
        case PdmNumColors: return m_like->colorCount();
        case PdmDepth: return m_like->depth();
        case PdmDpiX: return m_like->logicalDpiX();
        case PdmDpiY: return m_like->logicalDpiY();
        case PdmPhysicalDpiX: return m_like->physicalDpiX();
        case PdmPhysicalDpiY: return m_like->physicalDpiY();
        // The plain ratio is truncated to an int; the scaled one is multiplied by
        // devicePixelRatioFScale first, so a fractional ratio such as 1.5 survives.
        case PdmDevicePixelRatio: return int(m_like->devicePixelRatio());
        case PdmDevicePixelRatioScaled: return int(m_like->devicePixelRatio() * devicePixelRatioFScale());
        }
        // Metrics the switch does not name are answered with 0.
        return 0;
    }

private:
    const QWidget *m_like;
    mutable TextRecorder m_engine;
};

// render paints the widget and its children with the widget's own top-left as origin; the runs are
// returned by value before the device goes out of scope.
QList<DrawnRun> DrawnText(QWidget *widget)
{
    TextRecordingDevice device(widget);
    widget->render(&device);
    return device.runs();
}

// The characters a reader sees: no spaces, line breaks or invisible marks.
QString Visible(const QString &text)
{
    // For example, "a b\nc" gives "abc", so a text and its wrapped drawing compare equal even when
    // line breaks add or drop spaces.
    QString visible;
    for (const QChar c : text) {
        // Other_Format covers zero-width characters such as the soft hyphen and the zero-width
        // space, which a layout may add or leave undrawn.
        if (!c.isSpace() && c.category() != QChar::Other_Format)
            visible += c;
    }
    return visible;
}

} // namespace

// The three dialogs around a pass, as the user sees them.
class TestPassDialogs : public QObject {
    Q_OBJECT

private:
    // Every message box requested during the current test, in order.
    QList<MessageBoxes::Request> m_boxes;
    // The button the fake box presses when the request offers it; otherwise the box answers Ok.
    QMessageBox::StandardButton m_answer = QMessageBox::No;

private slots:
    void init()
    {
        m_boxes.clear();
        // A Yes/No question with m_answer set to Yes answers Yes, while a notice offering only Ok
        // answers Ok.
        MessageBoxes::setHandler([this](const MessageBoxes::Request &request) {
            m_boxes.append(request);
            return request.buttons.testFlag(m_answer) ? m_answer : QMessageBox::Ok;
        });
        // These globals are shared with the pass code, so a test that aborts or stops a pass would
        // otherwise leak its state into the next test.
        g_bAbortProcess = false;
        g_bThreadRunning = false;
        g_bScanMode = true;
    }

    void cleanup()
    {
        MessageBoxes::setHandler({});
        // Reset here as well as in init, because a failed QCOMPARE returns from the test early and
        // skips any restore at its end.
        g_bAbortProcess = false;
        g_bThreadRunning = false;
        g_bScanMode = true;
    }

    // An equal minimum and maximum size means each form is fixed and cannot be resized.
    void formsHaveTheirFixedSizesAndTexts()
    {
        QMainWindow window;
        QProgressInfo sheet(&window);
        QCOMPARE(sheet.objectName(), QStringLiteral("ProgressDialog"));
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Status"));
        QCOMPARE(sheet.minimumSize(), QSize(424, 150));
        QCOMPARE(sheet.maximumSize(), QSize(424, 150));
        QCOMPARE(sheet.stopButton->toolTip(), QStringLiteral("Stop"));
        QVERIFY(sheet.stopButton->text().isEmpty());
        // The button fits inside the sheet: 385 + 32 = 417 of 424 across and 114 + 32 = 146 of 150
        // down.
        QCOMPARE(sheet.stopButton->geometry(), QRect(385, 114, 32, 32));
        // Both bars start busy until a report sets them up.
        QCOMPARE(sheet.progressBar->maximum(), 0);
        QCOMPARE(sheet.progressBar2->maximum(), 0);
        // Not modal, so the window still hears close requests during a pass;
        // no title bar, so no buttons that would do nothing.
        QCOMPARE(sheet.windowModality(), Qt::NonModal);
        QVERIFY(sheet.windowFlags().testFlag(Qt::FramelessWindowHint));
        // Masking the flags with these four hints and getting none back shows that the sheet has
        // no title, system menu, min/max or close button.
        QCOMPARE(sheet.windowFlags() & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                                        | Qt::WindowCloseButtonHint),
                 Qt::WindowFlags());
        QCOMPARE(sheet.parentWidget(), &window);

        // Built with no parent; being application modal, it blocks every window while a file is
        // analysed.
        QInitialProcessInfo analysis;
        QCOMPARE(analysis.objectName(), QStringLiteral("InitialDlg"));
        QCOMPARE(analysis.minimumSize(), QSize(400, 99));
        QCOMPARE(analysis.maximumSize(), QSize(400, 99));
        QCOMPARE(analysis.windowModality(), Qt::ApplicationModal);
        QCOMPARE(analysis.label_2->text(), QStringLiteral("Please wait while selected file is analysed..."));
        QCOMPARE(analysis.m_pAnalysisMovie->fileName(), QStringLiteral(":/images/img_Scan.gif"));

        QImportWindow import;
        QCOMPARE(import.objectName(), QStringLiteral("ImportMsgDlg"));
        QCOMPARE(import.windowTitle(), QStringLiteral("Tarnwick"));
        QCOMPARE(import.minimumSize(), QSize(467, 200));
        QCOMPARE(import.maximumSize(), QSize(467, 200));
        QCOMPARE(import.windowModality(), Qt::NonModal);
        QCOMPARE(import.OKButton->text(), QStringLiteral("OK"));
    }

    void rawScanBarCyclesInStepsOfFour()
    {
        QMainWindow window;
        QProgressInfo sheet(&window);
        sheet.ShowForScan();
        sheet.SetUpDetailBar(200);
        QCOMPARE(sheet.progressBar->value(), 0);
        // Steps 1 to 49 take the bar to 196; the 50th step reaches 200, which is checked next.
        for (int step = 1; step < 50; ++step) {
            sheet.StepRawScanBar();
            QCOMPARE(sheet.progressBar->value(), 4 * step);
        }
        // Reaching 200 starts the bar again from 0, with the same maximum.
        sheet.StepRawScanBar();
        QCOMPARE(sheet.progressBar->value(), 0);
        QCOMPARE(sheet.progressBar->maximum(), 200);
        sheet.StepRawScanBar();
        QCOMPARE(sheet.progressBar->value(), 4);

        // A reset leaves the bar empty until the set-up.
        sheet.ShowForScan();
        // QProgressBar::reset sets the value to one below the minimum, so ShowForScan resets the
        // bar this way.
        QCOMPARE(sheet.progressBar->value(), sheet.progressBar->minimum() - 1);
    }

    // The steps come in reports of many; each bar ends where as many single
    // steps take it, refusals at its maximum and new starts included.
    void reportOfStepsEndsWhereSingleStepsDo_data()
    {
        QTest::addColumn<bool>("walk");
        // The column is -1 for "not set up"; in walk rows it is passed as the node count.
        QTest::addColumn<int>("maximum");     // -1: the bar is not set up
        QTest::addColumn<QList<int>>("reports");
        QTest::newRow("raw scan, within one round") << false << 200 << QList<int>{30};
        QTest::newRow("raw scan, over several rounds") << false << 200 << QList<int>{3, 120, 1, 49};
        // SetUpDetailBar is never called, so the bar stays as ShowForScan leaves it.
        QTest::newRow("raw scan, not set up") << false << -1 << QList<int>{70};
        // A maximum of 10 is not a multiple of four, so steps cannot land on the maximum exactly.
        QTest::newRow("raw scan, small maximum") << false << 10 << QList<int>{1, 5};
        QTest::newRow("walk, within the maximum") << true << 100 << QList<int>{40, 40};
        // Eight steps against three nodes test the refusals past the maximum.
        QTest::newRow("walk, more steps than nodes") << true << 3 << QList<int>{2, 5, 1};
        // Zero nodes, so every step is past the maximum.
        QTest::newRow("walk, no nodes") << true << 0 << QList<int>{5, 5};
    }

    void reportOfStepsEndsWhereSingleStepsDo()
    {
        QFETCH(bool, walk);
        QFETCH(int, maximum);
        QFETCH(QList<int>, reports);
        QMainWindow window;
        // Two sheets under one window: one is stepped once per step, the other once per report,
        // and both must agree.
        QProgressInfo single(&window);
        QProgressInfo batched(&window);
        for (QProgressInfo *sheet : {&single, &batched}) {
            sheet->ShowForScan();
            if (walk)
                sheet->SetUpWalkBar(uint(maximum), QStringLiteral("Scanning in progress. Please wait..."), false);
            else if (maximum >= 0)
                sheet->SetUpDetailBar(maximum);
        }
        for (const int steps : reports) {
            for (int i = 0; i < steps; ++i)
                walk ? single.StepWalkBar() : single.StepRawScanBar();
            walk ? batched.StepWalkBar(steps) : batched.StepRawScanBar(steps);
            // Compared after every report, so the positions between reports must match too, not
            // just the final one.
            QCOMPARE(batched.progressBar->value(), single.progressBar->value());
            QCOMPARE(batched.progressBar->maximum(), single.progressBar->maximum());
            QCOMPARE(batched.progressBar->minimum(), single.progressBar->minimum());
        }
    }

    void overallBarEndsAtFiveOfFive()
    {
        QMainWindow window;
        QProgressInfo sheet(&window);
        sheet.ShowForScan();
        QVERIFY(sheet.isVisible());
        // The animation stays hidden during a plain scan; only a walk shows it.
        QVERIFY(sheet.InfoMovi->isHidden());
        sheet.SetUpOverallBar(5, QStringLiteral("Scanning File. Please wait..."));
        QCOMPARE(sheet.label_4->text(), QStringLiteral("Scanning File. Please wait..."));
        QCOMPARE(sheet.progressBar2->value(), 0);
        // Five reports against a maximum of five fill the bar exactly.
        for (int i = 0; i < 5; ++i)
            sheet.StepOverallBar(QStringLiteral("Overall Scanning progress"));
        QCOMPARE(sheet.progressBar2->value(), 5);
        QCOMPARE(sheet.progressBar2->maximum(), 5);
        QCOMPARE(sheet.label_6->text(), QStringLiteral("Overall Scanning progress"));
        // A report beyond the maximum leaves the bar as it was.
        sheet.StepOverallBar(QStringLiteral("Overall Scanning progress"));
        QCOMPARE(sheet.progressBar2->value(), 5);
    }

    void walkShowsOneBarWithCaptionAndAnimation_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("scan walk") << false;
        QTest::newRow("save") << true;
    }

    // Both modes set up the walk bar on a sheet that already showed the overall bar, so the check
    // also covers hiding the overall parts.
    void walkShowsOneBarWithCaptionAndAnimation()
    {
        QFETCH(bool, save);
        QMainWindow window;
        QProgressInfo sheet(&window);
        sheet.ShowForScan();
        sheet.SetUpOverallBar(5, QStringLiteral("Scanning File. Please wait..."));
        // Hidden here, and shown again only for the scan walk, so the save row checks that
        // SetUpWalkBar itself shows the sheet.
        sheet.hide();

        const QString caption = save ? QStringLiteral("Saving in progress. Please wait...")
                                     : QStringLiteral("Scanning in progress. Please wait...");
        if (!save)
            sheet.show();
        sheet.SetUpWalkBar(3, caption, save);
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.label_4->text(), caption);
        QVERIFY(sheet.progressBar->isVisible());
        QVERIFY(sheet.progressBar2->isHidden());
        QVERIFY(sheet.label_6->isHidden());
        QVERIFY(sheet.InfoMovi->isVisible());
        // Scans and saves both use the save animation.
        QCOMPARE(sheet.InfoMovi->movie(), sheet.m_pSaveMovie.get());
        QCOMPARE(sheet.progressBar->maximum(), 3);
        QCOMPARE(sheet.progressBar->value(), 0);
        // The walk bar moves by one node per step, unlike the raw scan bar's four.
        for (int i = 1; i <= 3; ++i) {
            sheet.StepWalkBar();
            QCOMPARE(sheet.progressBar->value(), i);
        }
    }

    void keysNeverCloseTheSheetNorStop()
    {
        QMainWindow window;
        // The window is shown so the sheet gets a real exposed window that receives key events.
        window.show();
        QProgressInfo sheet(&window);
        sheet.ShowForScan();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QSignalSpy disable(&sheet, &QProgressInfo::DisableToSave);
        QSignalSpy enable(&sheet, &QProgressInfo::EnableToOpenFind);
        // With the thread running and Yes as the answer, any stop question reached through a key
        // would abort the pass, and the checks below would see it.
        g_bThreadRunning = true;
        m_answer = QMessageBox::Yes;
        // These are keys that often close a dialog or press its focused button, plus one letter
        // key; Ctrl+Period is the cancel shortcut on macOS.
        for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space), int(Qt::Key_A)})
            QTest::keyClick(&sheet, Qt::Key(key));
        QTest::keyClick(&sheet, Qt::Key_Period, Qt::ControlModifier);
        QVERIFY(sheet.isVisible());
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(!g_bAbortProcess);
        QCOMPARE(disable.count() + enable.count(), 0);
        // Closing from the window manager does not take the Stop button away.
        sheet.close();
        QVERIFY(sheet.isVisible());
    }

    void stopAnsweredNoGoesOn()
    {
        QMainWindow window;
        QProgressInfo sheet(&window);
        sheet.ShowForScan();
        QSignalSpy enable(&sheet, &QProgressInfo::EnableToOpenFind);
        g_bThreadRunning = true;
        m_answer = QMessageBox::No;
        // A real click on the Stop button, so the button's connection to the stop handler is
        // tested too.
        QTest::mouseClick(sheet.stopButton, Qt::LeftButton);
        QCOMPARE(m_boxes.size(), 1);
        const MessageBoxes::Request &question = m_boxes.first();
        QCOMPARE(question.parent, &sheet);
        QCOMPARE(question.icon, QMessageBox::Warning);
        QCOMPARE(question.text, QStringLiteral("Process can't be resumed from the current stage."));
        QCOMPARE(question.informativeText, QStringLiteral("Do you want to abort the current process?"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        // Defaulting to No means that pressing Enter on the question keeps the pass running.
        QCOMPARE(question.defaultButton, QMessageBox::No);
        QVERIFY(!g_bAbortProcess);
        QVERIFY(sheet.isVisible());
        QCOMPARE(enable.count(), 0);
    }

    void stopOfAScan_data()
    {
        QTest::addColumn<bool>("folderListed");
        QTest::newRow("before any folder") << false;
        QTest::newRow("after folders were listed") << true;
    }

    void stopOfAScan()
    {
        QFETCH(bool, folderListed);
        // The format global and the folder records are global state shared with the pass code;
        // both are restored at the end of the test.
        g_nPstType = 2;
        ClearFolderRecords();
        if (folderListed)
            AddRootFolderRecord<Format2003>(0x122, 0x122, 0);

        QMainWindow window;
        QProgressInfo sheet(&window);
        sheet.ShowForScan();
        QSignalSpy disable(&sheet, &QProgressInfo::DisableToSave);
        QSignalSpy enable(&sheet, &QProgressInfo::EnableToOpenFind);
        g_bThreadRunning = true;
        m_answer = QMessageBox::Yes;
        sheet.OnStop();

        QVERIFY(g_bAbortProcess);
        QVERIFY(sheet.isHidden());
        QCOMPARE(disable.count(), folderListed ? 1 : 0);
        QCOMPARE(enable.count(), 1);
        // The first box is the question; the second is the notice, parented on the window because
        // the sheet is hidden by then.
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes[1].title, QStringLiteral("Vantrel"));
        QCOMPARE(m_boxes[1].text, QStringLiteral("Process aborted."));
        QCOMPARE(m_boxes[1].parent, &window);
        // Stopping a scan reports through a message box, never through the import window.
        QVERIFY(!sheet.m_pImportWindow);
        ClearFolderRecords();
        g_nPstType = 0;
    }

    void stopOfASaveReportsThePartialOutput()
    {
        // The expected output path is the destination folder, the selected file's base name, an
        // underscore, the timestamp and ".mbox".
        g_strDestinationFolder = QStringLiteral("/home/a/out");
        g_strSelectedPstPath = QStringLiteral("/home/a/Archive.pst");
        g_strSaveTimestamp = QStringLiteral("(3 Mar 2011,14-05-09)");
        QMainWindow window;
        QProgressInfo sheet(&window);
        // No ShowForScan here: the save walk bar is set up directly, as a save starts.
        sheet.SetUpWalkBar(10, QStringLiteral("Saving in progress. Please wait..."), true);
        QSignalSpy enable(&sheet, &QProgressInfo::EnableToOpenFind);
        g_bScanMode = false;
        g_bThreadRunning = true;
        m_answer = QMessageBox::Yes;
        sheet.OnStop();

        QVERIFY(g_bAbortProcess);
        QVERIFY(sheet.isHidden());
        QCOMPARE(enable.count(), 1);
        // The writers still read the mode: the window puts it back later.
        QVERIFY(!g_bScanMode);
        // Only the question is a message box; the partial outcome goes to the import window
        // instead.
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(sheet.m_pImportWindow);
        QVERIFY(sheet.m_pImportWindow->isVisible());
        QCOMPARE(sheet.m_pImportWindow->InfoLabels->text(),
                 QStringLiteral("\nProcess aborted. File saved partially at location "
                                "/home/a/out/Archive_(3 Mar 2011,14-05-09).mbox"));
    }

    void stopAfterThePassHasEndedDoesNothing()
    {
        QMainWindow window;
        QProgressInfo sheet(&window);
        sheet.ShowForScan();
        QSignalSpy enable(&sheet, &QProgressInfo::EnableToOpenFind);
        // The pass has already ended, so the question is still asked (one box) but a Yes has no
        // effect.
        g_bThreadRunning = false;
        m_answer = QMessageBox::Yes;
        sheet.OnStop();
        QVERIFY(!g_bAbortProcess);
        QCOMPARE(enable.count(), 0);
        QCOMPARE(m_boxes.size(), 1);
    }

    void importDialogLinksToTheImportGuide_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("shown");
        QTest::newRow("caption set") << QStringLiteral("How to import <your> mail") << true;
        // An empty caption hides the guide label altogether.
        QTest::newRow("caption empty") << QString() << false;
    }

    void importDialogLinksToTheImportGuide()
    {
        QFETCH(QString, caption);
        QFETCH(bool, shown);
        // The temporary folder is removed when the test returns, together with the list written
        // into it.
        QTemporaryDir resources;
        g_strResourcesPath = resources.path();
        g_strLinkPlistPath = resources.filePath(QStringLiteral("TarnwickLink.plist"));
        QFile list(g_strLinkPlistPath);
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The caption is HTML-escaped so that "<your>" stays text inside the XML; the link is
        // relative and resolved under the resources path.
        list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "\t<key>HowToImport</key>\n\t<string>" + caption.toHtmlEscaped().toUtf8() + "</string>\n"
                   "\t<key>HowToImportLink</key>\n\t<string>/help/HowToImport.htm</string>\n</dict>\n</plist>\n");
        list.close();

        QUrl opened;
        // Records the URL instead of opening it, and reports success.
        UrlOpener::setHandler([&](const QUrl &url) {
            opened = url;
            return true;
        });
        QImportWindow import;
        import.show();
        QCOMPARE(import.ImportLabel->isVisible(), shown);
        if (shown) {
            // The expected target is the relative link resolved under the resources folder, as a
            // file URL.
            const QUrl guide = QUrl::fromLocalFile(resources.filePath(QStringLiteral("help/HowToImport.htm")));
            QVERIFY(import.ImportLabel->text().contains(guide.toString(QUrl::FullyEncoded)));
            // The label is rich text, so the caption must appear escaped in it to be shown
            // literally.
            QVERIFY(import.ImportLabel->text().contains(caption.toHtmlEscaped()));
            // The signal is emitted directly because clicking at the link's position would depend
            // on the layout.
            emit import.ImportLabel->linkActivated(guide.toString(QUrl::FullyEncoded));
            QCOMPARE(opened, guide);
        }
        QTest::mouseClick(import.OKButton, Qt::LeftButton);
        QVERIFY(import.isHidden());
        UrlOpener::setHandler({});
        // Cleared only when every check passes; an early failure leaves them set.
        g_strLinkPlistPath.clear();
        g_strResourcesPath.clear();
    }

    // The outcome is shown whole: a long one makes the dialog taller, with
    // the button below it.
    void outcomeFitsTheImportDialog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("grows");
        // A path long enough to need several lines in the label.
        const QString folder = QStringLiteral("/tmp/a long destination folder for the yearly archives/Archive of the "
                                              "year 2011 kept for the office_(16 Dec 2026,00-55-33).mbox");
        QTest::newRow("saved") << SavedReport(QStringLiteral("/tmp/x.mbox")) << false;
        QTest::newRow("partial, all findings") << PartialSaveReport(folder, 4, 23, 8192, 690893) << true;
    }

    void outcomeFitsTheImportDialog()
    {
        QFETCH(QString, text);
        QFETCH(bool, grows);
        QMainWindow window;
        QProgressInfo sheet(&window);
        QImportWindow *import = sheet.ShowImportWindow(text);
        QLabel *label = import->InfoLabels;
        // The label is at least as tall as its text needs at its width, so no line is cut off.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(import->OKButton->geometry().top() > label->geometry().bottom());
        QVERIFY(import->ImportLabel->geometry().top() > label->geometry().bottom());
        QVERIFY(import->rect().contains(import->OKButton->geometry()));
        // The width stays fixed at 467; only the height may grow past 200.
        QCOMPARE(import->width(), 467);
        QCOMPARE(import->height() > 200, grows);
    }

    // Every character of the output folder is drawn within the label: a
    // name wider than the label is broken where it must be, and starts on
    // the line where it falls.
    void outcomeIsDrawnWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("oneLine"); // drawn on one line
        const QString archive = QStringLiteral("/Archive_(16 Dec 2026,00-55-33).mbox");
        const QString longName = QStringLiteral("Outlook_Backup_of_the_accounts_department_made_before_the_disk_"
                                                "failure_in_March_2019_copy_two");
        const QString longFolder = QStringLiteral("/home/anna/") + longName;
        // An empty one-line column skips the check that a piece stays on one line.
        QTest::newRow("folder name wider than the label") << SavedReport(longFolder + archive) << QString();
        QTest::newRow("folder name wider than the label, partial")
            << PartialSaveReport(longFolder + archive, 4, 23, 8192, 690893) << QString();
        QTest::newRow("folder name wider than the label, stopped")
            << StoppedSaveReport(longFolder + archive) << QString();
        QTest::newRow("folder name wider than the label, after a short one")
            << SavedReport(QStringLiteral("/o/") + longName + archive) << QStringLiteral("location/o/O");
        // The output folder's own name at its longest: 255 bytes.
        QTest::newRow("output folder name of 255 bytes")
            << SavedReport(QStringLiteral("/tmp/") + QString(227, QLatin1Char('M'))
                           + QStringLiteral("_(16 Dec 2026,00-55-33).mbox"))
            << QString();
        QTest::newRow("usual folder") << SavedReport(QStringLiteral("/home/anna/Mail") + archive)
                                      << QStringLiteral("Archive_(16");
    }

    void outcomeIsDrawnWhole()
    {
        QFETCH(QString, text);
        QFETCH(QString, oneLine);
        QMainWindow window;
        QProgressInfo sheet(&window);
        QImportWindow *import = sheet.ShowImportWindow(text);
        QLabel *label = import->InfoLabels;
        QCOMPARE(label->text(), text);
        // Renders the label alone, so run boxes are in the label's coordinates.
        const QList<DrawnRun> runs = DrawnText(label);
        QString drawn;
        // Runs drawn on one line share their top, so grouping by it rebuilds the lines, and QMap
        // keeps them in top-to-bottom order.
        QMap<qreal, QString> lines;
        for (const DrawnRun &run : runs) {
            drawn += run.text;
            lines[run.rect.top()] += run.text;
            // A pixel of a glyph's box past the edge is no cut character.
            QVERIFY2(QRectF(label->rect()).adjusted(-1, -1, 1, 1).contains(run.rect),
                     qPrintable(QStringLiteral("\"%1\" drawn at %2,%3 %4x%5 in a label of %6x%7")
                                    .arg(run.text)
                                    .arg(run.rect.x())
                                    .arg(run.rect.y())
                                    .arg(run.rect.width())
                                    .arg(run.rect.height())
                                    .arg(label->width())
                                    .arg(label->height())));
        }
        // Compared without spaces and invisible marks, since wrapping may drop or add them; every
        // other character must be drawn, in order.
        QCOMPARE(Visible(drawn), Visible(text));
        if (!oneLine.isEmpty()) {
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [&](const QString &line) { return Visible(line).contains(oneLine); }),
                     qPrintable(QStringList(lines.values()).join(QLatin1Char('|'))));
        }
        // The label itself must lie inside the dialog, or its text would be drawn off the dialog.
        QVERIFY(import->rect().contains(label->geometry()));
    }

    void importDialogsStayUntilOkAndPileUp()
    {
        QMainWindow window;
        QProgressInfo sheet(&window);
        // The path holds HTML tags, and plain text format makes them show up as characters rather
        // than markup.
        QImportWindow *first = sheet.ShowImportWindow(SavedReport(QStringLiteral("/tmp/<b>x</b>.mbox")));
        QVERIFY(first->isVisible());
        QCOMPARE(first->InfoLabels->textFormat(), Qt::PlainText);
        QCOMPARE(first->InfoLabels->text(), QStringLiteral("\nFile saved successfully at location /tmp/<b>x</b>.mbox"));
        QImportWindow *second = sheet.ShowImportWindow(SavedReport(QStringLiteral("/tmp/y.mbox")));
        // m_pImportWindow follows the newest dialog, but the earlier one stays open.
        QCOMPARE(sheet.m_pImportWindow, second);
        QVERIFY(first->isVisible());
        QVERIFY(second->isVisible());
        // OK hides only the dialog it belongs to.
        QTest::mouseClick(first->OKButton, Qt::LeftButton);
        QVERIFY(first->isHidden());
        QVERIFY(second->isVisible());
    }
};

// QTEST_MAIN creates the application and runs every private slot as a test; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPassDialogs)
#include "tst_passdialogs.moc"
