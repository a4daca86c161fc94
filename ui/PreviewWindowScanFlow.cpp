/*
 * Drives the worker's scan and save passes from the window. OnStartScanning and OnSavingFiles
 * build a request, and RequestPass disables the actions. It then starts the pass, or, while the
 * worker still runs, parks it in m_pendingPass and m_pendingSave until OnWorkerFinished starts it.
 * StartScanPass empties the dialog, trees, preview and folder records first, and StartSavePass
 * copies the request into the globals the worker reads. OnFinishScaning reports either pass,
 * telling them apart by g_bScanMode. The progress slots forward counts to the progress sheet, and
 * the 2002 variants forward to the others.
 */
#include "ui/QMboxPstPreviewWindow.h"

#include "engine/OutputFolders.h"
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "platform/TreeRemoval.h"
#include "shell/DialogSeams.h"
#include "ui/QInitialProcessInfo.h"
#include "ui/QProgressInfo.h"
#include "ui/QTextBrowserWindow.h"
#include "ui/SaveDestination.h"
#include "ui/UiGlobals.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace {

// Fills the request field by field and shows it; the pressed button is discarded, so this suits
// only boxes whose answer does not matter.
void ShowMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                 QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    MessageBoxes::Request request;
    request.parent = parent;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    MessageBoxes::show(request);
}

// OnSavingFiles reads an empty result as no directory chosen and gives up the save.
QString ChooseDestination(QWidget *parent)
{
    return FileDialogs::getExistingDirectory(parent, QObject::tr("Open Directory"), QDir::homePath(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

} // namespace

void QMboxPstPreviewWindow::OnStartScanning()
{
    // No file chosen yet means nothing to scan; a scan uses no save details, so an empty
    // SaveRequest goes along.
    if (g_strSelectedPstPath.isEmpty())
        return;
    RequestPass(PassKind::Scan, SaveRequest());
}

void QMboxPstPreviewWindow::OnSavingFiles()
{
    // Checked before the destination dialog opens, so a save with nothing selected never asks for
    // a folder.
    const int rootState = GetRootFolderCheckState();
    if (rootState != 1 && rootState != 2) {
        ShowMessage(nullptr, QMessageBox::Information, tr("Tarnwick"), tr("Select a folder to save."));
        return;
    }
    SaveRequest request;
    // The flag and the timestamp are fixed at this click, so a pass that waits behind a running
    // one still uses these values.
    request.checkedOnly = g_bSaveCheckedOnly;
    request.timestamp = SaveTimestamp(SaveClock::now());
    request.destination = ChooseDestination(this);
    if (request.destination.isEmpty())
        return;
    if (!IsWritableDirectory(request.destination)) {
        ShowMessage(this, QMessageBox::Information, tr("Tarnwick"),
                    tr("No write permission for selected destination. Choose another location to save "
                       "converted file."));
        return;
    }

    // The output folder depends on destination, PST path and timestamp; if a directory of that
    // name exists, it must be replaced or the save stops.
    const QString output = OutputRootPath(request.destination, g_strSelectedPstPath, request.timestamp);
    if (QFileInfo(output).isDir()) {
        MessageBoxes::Request question;
        question.parent = this;
        question.icon = QMessageBox::Warning;
        question.title = tr("Tarnwick");
        question.text = tr("MBOX file already exists at this location, Do you want to replace it?");
        question.buttons = QMessageBox::Yes | QMessageBox::No;
        const QMessageBox::StandardButton answer = MessageBoxes::show(question);
        if (answer == QMessageBox::No) {
            // The user may look for another place; the save starts anew from Save.
            ChooseDestination(this);
            return;
        }
        // Any answer other than Yes or No, such as closing the box, also cancels the save.
        if (answer != QMessageBox::Yes)
            return;
        if (!RemoveTree(output)) {
            // Writing into what is left would mix two saves in one folder.
            ShowMessage(this, QMessageBox::Warning, tr("Tarnwick"),
                        tr("The existing MBOX folder could not be removed completely. Choose another "
                           "location to save converted file."));
            return;
        }
    }
    RequestPass(PassKind::Save, request);
}

void QMboxPstPreviewWindow::RequestPass(PassKind kind, const SaveRequest &save)
{
    // Both action groups stay off until OnFinishScaning or the progress sheet's signals turn them
    // on again.
    SetOpenAndFindEnabled(false);
    SetSaveEnabled(false);
    // The end of every pass, stopped or not, lets a waiting request go on.
    connect(m_pWorkerThread.get(), &QThread::finished, this, &QMboxPstPreviewWindow::OnWorkerFinished,
            Qt::UniqueConnection);
    // Qt::UniqueConnection above keeps repeated requests from connecting OnWorkerFinished twice,
    // so it runs once per finish.
    if (m_pWorkerThread->isRunning()) {
        // A stopped pass still winds down; nothing of it is cleared yet.
        m_pendingPass = kind;
        m_pendingSave = save;
        return;
    }
    // With the worker idle, the pass starts at once.
    if (kind == PassKind::Scan)
        StartScanPass();
    else
        StartSavePass(save);
}

void QMboxPstPreviewWindow::StartScanPass()
{
    g_nNodeCounter = 0;

    // deleteLater lets the old dialog finish any event it is handling; the pointer is replaced at
    // once by a fresh dialog.
    if (m_pAnalysisDialog)
        m_pAnalysisDialog->deleteLater();
    m_pAnalysisDialog = new QInitialProcessInfo(this);
    m_pAnalysisDialog->MovieLabel->setMovie(m_pAnalysisDialog->m_pAnalysisMovie.get());
    m_pAnalysisDialog->MovieLabel->show();
    m_pAnalysisDialog->m_pAnalysisMovie->start();
    m_pAnalysisDialog->show();

    // Every view that shows results of the last scan is emptied before its records are cleared
    // below, so no stale row stays clickable.
    m_pLeftTreeWidget->clear();
    m_pCenterTreeWidget->clear();
    m_pPreviewPane->m_pRightTextEdit->clear();
    m_pPreviewPane->comBoxAttch->clear();
    m_pPreviewPane->dateBrowser->clear();
    m_pPreviewPane->fromBrowser->clear();
    m_pPreviewPane->subjBrowser->clear();
    m_pPreviewPane->toBrowser->clear();
    m_pPreviewPane->comBoxAttch->hide();
    g_strFromText.clear();
    g_strToText.clear();
    g_strSubjectText.clear();

    // The records belong to the format of the last scan, which the release
    // of the scan data forgets.
    ClearFolderRecords();
    // The worker is not running here, so isFinished is false only for a worker that never ran and
    // has no scan data to release.
    if (m_pWorkerThread->isFinished())
        m_pWorkerThread->ClearPstScanData();

    m_pWorkerThread->StartThread(PassKind::Scan);
}

void QMboxPstPreviewWindow::StartSavePass(const SaveRequest &request)
{
    // The worker reads these globals during the save, so they are set before StartThread.
    g_strDestinationFolder = request.destination;
    g_strSaveTimestamp = request.timestamp;
    g_bSaveCheckedOnly = request.checkedOnly;
    m_pWorkerThread->StartThread(PassKind::Save);
}

void QMboxPstPreviewWindow::OnWorkerFinished()
{
    // finished can be delivered after a new pass has already started; that pass is left alone.
    if (m_pWorkerThread->isRunning())
        return;
    // A stopped save hands the mode back only now: its writers read it
    // until the end.
    g_bScanMode = true;
    if (!m_pendingPass)
        return;
    // The pending pass is taken out before it starts, so the finish of that pass cannot start it a
    // second time.
    const PassKind kind = *m_pendingPass;
    m_pendingPass.reset();
    if (kind == PassKind::Scan)
        StartScanPass();
    else
        StartSavePass(m_pendingSave);
}

void QMboxPstPreviewWindow::OnFinishScaning()
{
    HideAnalysisDialog();
    // While the thread flag is still set, the actions stay as RequestPass left them; Save comes
    // back only for a pass that was not aborted.
    if (!g_bThreadRunning) {
        if (m_pProgressSheet)
            m_pProgressSheet->hide();
        if (!g_bAbortProcess)
            SetSaveEnabled(true);
        SetOpenAndFindEnabled(true);
    }

    // An aborted pass shows no report, and g_bAbortProcess is reset at the end either way.
    if (!g_bAbortProcess) {
        if (m_pProgressSheet)
            m_pProgressSheet->hide();
        const PassOutcome outcome = m_pWorkerThread->lastOutcome();
        const quint64 missing = m_pWorkerThread->missingBytes();
        if (g_bScanMode) {
            // What lay past the end of a cut file, or on bytes that could not
            // be read, is lost, whatever was found.
            const quint64 unreadable = m_pWorkerThread->unreadableBytes();
            // Puts a space before non-empty damage sentences so they follow the headline; with no
            // damage the headline stays as it is.
            const auto told = [](const QString &sentences) {
                return sentences.isEmpty() ? sentences : QLatin1Char(' ') + sentences;
            };
            // A found folder tree with any outcome other than InvalidFile counts as a usable scan;
            // everything else is reported as an invalid or heavily damaged file.
            if (g_bFolderTreeFound && outcome != PassOutcome::InvalidFile) {
                // The reports of a pass belong to the window: a box of its
                // own would go behind it at the user's next click there.
                const WalkCounts &met = m_pWorkerThread->lastCounts();
                if (outcome == PassOutcome::PartialScan)
                    ShowMessage(this, QMessageBox::Warning, QStringLiteral("Vantrel"),
                                tr("File scan completed partially.")
                                    + told(ScanDamageSentences(met.failed, met.damaged, unreadable, missing)));
                else
                    ShowMessage(this, QMessageBox::Information, QStringLiteral("Vantrel"),
                                tr("File scan completed successfully."));
                // The item list is emptied and the first folder record's tree item becomes
                // current, so browsing starts at the top of the new tree.
                m_pCenterTreeWidget->clear();
                QTreeWidgetItem *first = nullptr;
                if (g_nPstType == 2 && g_pFolderRecords2003)
                    first = g_pFolderRecords2003->treeItem;
                else if (g_nPstType == 1 && g_pFolderRecords2002)
                    first = g_pFolderRecords2002->treeItem;
                if (first)
                    m_pLeftTreeWidget->setCurrentItem(first);
            } else {
                ShowMessage(this, QMessageBox::Information, QString(),
                            tr("Scanned file is either an invalid file or heavily damaged.")
                                + told(ScanDamageSentences(0, 0, unreadable, missing)));
                // Save stays off, but Open and Find are turned on so another file can be chosen.
                SetSaveEnabled(false);
                SetOpenAndFindEnabled(true);
            }
            if (m_pProgressSheet)
                m_pProgressSheet->m_pSaveMovie->stop();
        } else if (outcome == PassOutcome::InvalidFile) {
            // The scan's results describe a file that is gone or changed:
            // nothing was written, and the checks stay for a new attempt.
            g_bScanMode = true;
            ShowMessage(this, QMessageBox::Warning, tr("Tarnwick"),
                        tr("The scanned file was moved, changed or removed after the scan, so nothing "
                           "was saved. Scan the file again before saving it."));
        } else {
            // After a full or partial save, every folder of the scanned format is set to state 3
            // and the mirror is refreshed.
            if (g_nPstType == 2) {
                SetAllFoldersChecked2003(3);
                RefreshCheckMirror2003();
            } else if (g_nPstType == 1) {
                SetAllFoldersChecked2002(3);
                RefreshCheckMirror2002();
            }
            g_bScanMode = true;
            // The worker's own output path is preferred; CurrentOutputFolderPath is used only when
            // the worker reports none.
            QString output = m_pWorkerThread->lastOutputFolder();
            if (output.isEmpty())
                output = CurrentOutputFolderPath();
            const WalkCounts &counts = m_pWorkerThread->lastCounts();
            // The report needs a sheet, so one is made when none exists.
            if (!m_pProgressSheet)
                m_pProgressSheet = new QProgressInfo(this);
            // A PartialSave outcome gets the failure and damage counts and byte totals in its
            // report; any other outcome gets the plain saved report.
            m_pProgressSheet->ShowImportWindow(outcome == PassOutcome::PartialSave
                                                   ? PartialSaveReport(output, counts.failed, counts.damaged,
                                                                       m_pWorkerThread->unreadableBytes(), missing)
                                                   : SavedReport(output));
        }
    }
    // Reset last, after both branches have read it, so the next pass does not start as aborted.
    g_bAbortProcess = false;
}

void QMboxPstPreviewWindow::OnDisableToSave()
{
    // Connected to the sheet's DisableToSave in ShowScanningProgBar; it turns both Save actions
    // on.
    SetSaveEnabled(true);
}

void QMboxPstPreviewWindow::OnEnableToOpenFind()
{
    // Save comes back only while g_bScanMode is false; Open and Find come back in either mode.
    if (!g_bScanMode)
        SetSaveEnabled(true);
    SetOpenAndFindEnabled(true);
}

void QMboxPstPreviewWindow::SetOpenAndFindEnabled(bool enabled)
{
    // The global action and the menu actions may be null, and null entries are skipped.
    for (QAction *action : {g_pOpenFileAction, m_pOpenFileMenuAction, m_pFindFileMenuAction}) {
        if (action)
            action->setEnabled(enabled);
    }
}

void QMboxPstPreviewWindow::SetSaveEnabled(bool enabled)
{
    m_pSaveFileToolAction->setEnabled(enabled);
    m_pSaveFileMenuAction->setEnabled(enabled);
}

void QMboxPstPreviewWindow::HideAnalysisDialog()
{
    // No dialog exists before the first scan makes one.
    if (!m_pAnalysisDialog)
        return;
    m_pAnalysisDialog->m_pAnalysisMovie->stop();
    m_pAnalysisDialog->hide();
}

void QMboxPstPreviewWindow::ShowScanningProgBar()
{
    HideAnalysisDialog();
    // An earlier sheet goes, unless the user still has one of its import
    // dialogs open.
    if (m_pProgressSheet && !m_pProgressSheet->HasOpenImportWindow())
        m_pProgressSheet->deleteLater();
    // A fresh sheet always replaces the pointer, and its two signals are connected anew because
    // connections belong to the sheet object.
    m_pProgressSheet = new QProgressInfo(this);
    connect(m_pProgressSheet, &QProgressInfo::DisableToSave, this, &QMboxPstPreviewWindow::OnDisableToSave);
    connect(m_pProgressSheet, &QProgressInfo::EnableToOpenFind, this, &QMboxPstPreviewWindow::OnEnableToOpenFind);
    m_pProgressSheet->ShowForScan();
}

void QMboxPstPreviewWindow::SetInitialSettingsForPrgBarPB2(int maximum, QString caption)
{
    // Until a sheet exists, the progress slots drop what they receive.
    if (m_pProgressSheet)
        m_pProgressSheet->SetUpOverallBar(maximum, caption);
}

// The 2002 slots take the same arguments and forward them unchanged.
void QMboxPstPreviewWindow::SetInitialSettingsForPrgBarPB22002(int maximum, QString caption)
{
    SetInitialSettingsForPrgBarPB2(maximum, caption);
}

void QMboxPstPreviewWindow::SetProgressValueForMailPB2(QString step)
{
    if (m_pProgressSheet)
        m_pProgressSheet->StepOverallBar(step);
}

void QMboxPstPreviewWindow::SetProgressValueForMailPB22002(QString step)
{
    SetProgressValueForMailPB2(step);
}

void QMboxPstPreviewWindow::SetInitialSettingsForPrgBar(int maximum)
{
    if (m_pProgressSheet)
        m_pProgressSheet->SetUpDetailBar(maximum);
}

void QMboxPstPreviewWindow::SetInitialSettingsForPrgBar2002(int maximum)
{
    SetInitialSettingsForPrgBar(maximum);
}

void QMboxPstPreviewWindow::SettingsForPrgBarToSave(uint maximum, QString caption)
{
    // g_bScanMode being false marks a save pass.
    const bool save = !g_bScanMode;
    if (!m_pProgressSheet) {
        // A scan that reaches here without a sheet gets no walk bar.
        if (!save)
            return;
        // A save always follows a scan that made a sheet; should it not, the
        // save still shows its progress and keeps its Stop button.
        ShowScanningProgBar();
    }
    // The save flag goes to the sheet along with the maximum and caption.
    m_pProgressSheet->SetUpWalkBar(maximum, caption, save);
}

void QMboxPstPreviewWindow::SettingsForPrgBarToSave2002(uint maximum, QString caption)
{
    SettingsForPrgBarToSave(maximum, caption);
}

void QMboxPstPreviewWindow::SetCurrentValueForSave(int steps)
{
    // Walk-bar steps are dropped when no sheet exists.
    if (m_pProgressSheet)
        m_pProgressSheet->StepWalkBar(steps);
}

void QMboxPstPreviewWindow::SetCurrentValueForSave2002(int steps)
{
    SetCurrentValueForSave(steps);
}

void QMboxPstPreviewWindow::SetProgressValueForMail(int steps)
{
    // Raw scan steps go to the sheet's raw scan bar, or are dropped when there is no sheet.
    if (m_pProgressSheet)
        m_pProgressSheet->StepRawScanBar(steps);
}

void QMboxPstPreviewWindow::SetProgressValueForMail2002(int steps)
{
    SetProgressValueForMail(steps);
}
