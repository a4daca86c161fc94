#pragma once

#include "browse/FolderRecords.h"
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "ui/QImportWindow.h"
#include "ui/QInitialProcessInfo.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QProgressInfo.h"
#include "ui/QSelectPst.h"
#include "ui/SaveDestination.h"
#include "ui/UiGlobals.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <memory>

// A main window whose message boxes, directory dialogs and clock the test
// answers, with the steps the scan and save tests share.
struct ScanFlowHarness {
    ScanFlowHarness()
    {
        MessageBoxes::setHandler([this](const MessageBoxes::Request &request) {
            boxes.append(request);
            if (!request.buttons.testFlag(QMessageBox::Yes))
                return QMessageBox::Ok;
            return questionAnswers.isEmpty() ? QMessageBox::No : questionAnswers.takeFirst();
        });
        FileDialogs::setHandler([this](const FileDialogs::Request &request) {
            if (request.kind == FileDialogs::Kind::OpenFile)
                return openFileAnswer;
            directoryRequests.append(request);
            return directoryAnswers.isEmpty() ? QString() : directoryAnswers.takeFirst();
        });
        SaveClock::setHandler([this] { return clock.isValid() ? clock : QDateTime::currentDateTime(); });
        window = std::make_unique<QMboxPstPreviewWindow>();
        g_pSelectPstDialog->hide();
        finished = std::make_unique<QSignalSpy>(window->workerThread(), &QThread::finished);
    }

    ~ScanFlowHarness()
    {
        window.reset();
        MessageBoxes::setHandler({});
        FileDialogs::setHandler({});
        SaveClock::setHandler({});
        g_strSelectedPstPath.clear();
        g_bScanMode = true;
    }

    // Waits until the pass running now (or about to run) has ended and the
    // window has taken its end.
    bool waitForPassEnd(int timeoutMs = 300000)
    {
        // A running event loop, not a polling wait: the walk's blocking calls
        // are taken at once, as in the program.
        const bool ended = finished->count() > handledEnds || finished->wait(timeoutMs);
        handledEnds = finished->count();
        QCoreApplication::processEvents();
        return ended && !g_bThreadRunning;
    }

    // A scan of g_strSelectedPstPath that ends with the success report.
    bool scan()
    {
        window->OnStartScanning();
        const bool ended = waitForPassEnd();
        const bool found = !boxes.isEmpty() && boxes.last().text == QStringLiteral("File scan completed successfully.");
        boxes.clear();
        return ended && found;
    }

    // Checks every folder as a click on the root's box does; false when the
    // window cannot check folders.
    bool checkAll()
    {
        if (g_nPstType == 1) {
            window->SetAllFoldersChecked2002(1);
            window->RefreshCheckMirror2002();
        } else {
            window->SetAllFoldersChecked2003(1);
            window->RefreshCheckMirror2003();
        }
        return window->GetRootFolderCheckState() == 1;
    }

    int checkedTreeItems() const
    {
        int checked = 0;
        for (QTreeWidgetItemIterator it(window->m_pLeftTreeWidget); *it; ++it)
            checked += (*it)->checkState(0) != Qt::Unchecked || (*it)->text(7) != QStringLiteral("3");
        return checked;
    }

    // "open on, save off, find on": Open and Save each as a pair of actions
    // that must agree.
    QString actions() const
    {
        const auto pair = [](const QAction *a, const QAction *b) {
            if (a->isEnabled() != b->isEnabled())
                return QStringLiteral("split");
            return a->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
        };
        return QStringLiteral("open %1, save %2, find %3")
            .arg(pair(g_pOpenFileAction, window->m_pOpenFileMenuAction),
                 pair(window->m_pSaveFileToolAction, window->m_pSaveFileMenuAction),
                 window->m_pFindFileMenuAction->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const MessageBoxes::Request &request : boxes)
            texts.append(request.text);
        return texts;
    }

    std::unique_ptr<QMboxPstPreviewWindow> window;
    std::unique_ptr<QSignalSpy> finished;
    qsizetype handledEnds = 0;
    QList<MessageBoxes::Request> boxes;
    QList<QMessageBox::StandardButton> questionAnswers;
    QList<FileDialogs::Request> directoryRequests;
    QStringList directoryAnswers;
    QString openFileAnswer;
    QDateTime clock;
};
