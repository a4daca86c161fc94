#include "engine/QMessageSavingThread.h"

#include "engine/Gathering.h"
#include "engine/OutputFolders.h"
#include "engine/RunState.h"
#include "store/PstFile.h"
#include "store/PstFormatProbe.h"
#include "writers/WriterGlobals.h"

#include <QCoreApplication>
#include <QDir>

QMessageSavingThread::QMessageSavingThread(QObject *parent)
    : QThread(parent)
{
    g_bAbortProcess = false;
    RegisterFolderRecordMetaTypes();
    SetFolderTreeBuilder(&m_headlessBuilder);
    ConnectWorkerSignals();
}

// The window keeps the worker for the whole run; a test or the benchmark
// may end it while a pass still runs.
QMessageSavingThread::~QMessageSavingThread()
{
    if (isRunning()) {
        g_bAbortProcess = true;
        // The walk may be waiting for this thread to take a blocking report.
        while (!wait(10))
            QCoreApplication::processEvents();
    }
}

void QMessageSavingThread::ConnectWorkerSignals()
{
    const auto q = Qt::QueuedConnection;
    const auto b = Qt::BlockingQueuedConnection;
    using T = QMessageSavingThread;

    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassForShowScanningProgBar, this, &T::JumpToGUIClassForShowScanningProgBar, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassForPrgBarSettingPB2, this, &T::JumpToGUIClassForPrgBarSettingPB2, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassPB2, this, &T::JumpToGUIClassPB2, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassForPrgBarSetting, this, &T::JumpToGUIClassForPrgBarSetting, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClass, this, &T::JumpToGUIClass, q);

    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassForShowScanningProgBar2002, this, &T::JumpToGUIClassForShowScanningProgBar2002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassForPrgBarSettingPB22002, this, &T::JumpToGUIClassForPrgBarSettingPB22002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassPB22002, this, &T::JumpToGUIClassPB22002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassForPrgBarSetting2002, this, &T::JumpToGUIClassForPrgBarSetting2002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClass2002, this, &T::JumpToGUIClass2002, q);

    connect(&m_import2003, &CImportMails2003::JumpToThreadClassForSave, this, &T::JumpToGUIClassForSave, q);
    connect(&m_import2003, &CImportMails2003::JumpToThreadClassForSavingProgress, this, &T::JumpToGUIClassForPrgBarSettingToSave, q);
    connect(&m_import2003, &CImportMails2003::SenddptrPointer, this, &T::OndptrPointerintoThread, b);
    connect(&m_import2003, &CImportMails2003::SendCalenderData, this, &T::OnCalDataintoThread, b);
    connect(&m_import2003, &CImportMails2003::SendContactData, this, &T::OnContDataintoThread, b);
    connect(&m_import2003, &CImportMails2003::ParentIsChanged, this, &T::OnParentChangedinThread, b);

    connect(&m_import2002, &CImportMails2002::JumpToThreadClassForSave2002, this, &T::JumpToGUIClassForSave2002, q);
    connect(&m_import2002, &CImportMails2002::JumpToThreadClassForSavingProgress2002, this, &T::JumpToGUIClassForPrgBarSettingToSave2002, q);
    connect(&m_import2002, &CImportMails2002::SenddptrPointer2, this, &T::OndptrPointerintoThread2, b);
    connect(&m_import2002, &CImportMails2002::SendCalenderData2, this, &T::OnCalDataintoThread2, b);
    connect(&m_import2002, &CImportMails2002::SendContactData2, this, &T::OnContDataintoThread2, b);
    connect(&m_import2002, &CImportMails2002::ParentIsChanged2, this, &T::OnParentChangedinThread2, b);
}

void QMessageSavingThread::SetFolderTreeBuilder(FolderTreeBuilder *builder)
{
    m_import2003.setFolderTreeBuilder(builder);
    m_import2002.setFolderTreeBuilder(builder);
}

bool QMessageSavingThread::StartThread(PassKind kind)
{
    if (isRunning()) {
        g_bAbortProcess = true;
        return false;
    }
    g_bAbortProcess = false;
    g_bScanMode = kind == PassKind::Scan;
    g_bThreadRunning = true;
    start(QThread::LowPriority);
    return true;
}

int QMessageSavingThread::DetectPstFormat(qint64 startOffset)
{
    PstFile file;
    m_nPstSize = file.open(g_strSelectedPstPath) ? qint64(file.size()) : 0;
    file.close();
    return ::DetectPstFormat(g_strSelectedPstPath, quint64(qMax<qint64>(0, startOffset)));
}

void QMessageSavingThread::ClearPstScanData()
{
    StartScanOf({}, std::nullopt);
    g_nPstType = 0;
}

void QMessageSavingThread::StartScanOf(const QString &path, const std::optional<PstFileIdentity> &identity)
{
    m_scanData2002.clear();
    m_scanData2003.clear();
    m_scannedPath = path;
    m_scannedIdentity = identity;
    m_import2002.SetScannedFile(path, identity);
    m_import2003.SetScannedFile(path, identity);
}

bool QMessageSavingThread::CopyToFolder(const QString &source, const QString &folder)
{
    return ::CopyToFolder(source, folder);
}

bool QMessageSavingThread::MoveToFolder(const QString &source, const QString &folder)
{
    return ::MoveToFolder(source, folder);
}

bool QMessageSavingThread::RemoveFile(const QString &path)
{
    return ::RemoveFile(path);
}

void QMessageSavingThread::run()
{
    g_bThreadRunning = true;
    PassOutcome outcome = PassOutcome::Finished;
    m_lastCounts = {};
    if (!g_bAbortProcess) {
        // The mode of the whole pass, read once.
        const bool scan = g_bScanMode;
        outcome = scan ? ScanPass() : SavePass();
    }

    // Noting and clearing the stop request is one step, so a stop raised
    // at any moment is either seen here or left for the next start to clear.
    const bool stopped = g_bAbortProcess.exchange(false);
    g_bAddRootItem = true;
    m_lastOutcome = stopped ? PassOutcome::Stopped : outcome;
    g_bThreadRunning = false;
    if (stopped)
        emit PassStopped();
    else
        emit FinishScaning();
}

template <class F>
bool QMessageSavingThread::WalkStore(ImportMails<F> &import, PstScanData<F> &data, const PassSettings &settings)
{
    const bool walked = import.WalkFolderTree(data, settings);
    m_lastCounts = import.counts();
    return walked;
}

PassOutcome QMessageSavingThread::ScanPass()
{
    const QString path = g_strSelectedPstPath;
    const std::optional<PstFileIdentity> identity = PstFileIdentity::OfPath(path);
    g_nPstType = DetectPstFormat(0x47F0);
    StartScanOf(path, identity);

    PassSettings settings;
    settings.mode = WriterMode::ListEntry;
    settings.pstPath = path;
    settings.identity = identity;

    const auto scanAndWalk = [&](auto &extract, auto &import, auto &data) {
        extract.ScanPstFile(path, data);
        g_bFolderTreeFound = data.firstTopLevel() != nullptr;
        return g_bFolderTreeFound && WalkStore(import, data, settings);
    };
    const bool walked = g_nPstType == 1 ? scanAndWalk(m_extract2002, m_import2002, m_scanData2002)
                                        : scanAndWalk(m_extract2003, m_import2003, m_scanData2003);
    return walked ? PassOutcome::Finished : PassOutcome::InvalidFile;
}

PassOutcome QMessageSavingThread::SavePass()
{
    const bool ansi = g_nPstType == 1;
    const bool hasTree = ansi ? m_scanData2002.firstTopLevel() != nullptr
                              : m_scanData2003.firstTopLevel() != nullptr;
    g_bFolderTreeFound = hasTree;

    PassSettings settings;
    settings.mode = WriterMode::Save;
    settings.pstPath = m_scannedPath;
    settings.identity = m_scannedIdentity;
    settings.saveCheckedOnly = g_bSaveCheckedOnly;
    m_lastOutputFolder.clear();

    PassOutcome outcome = PassOutcome::InvalidFile;
    if (!hasTree) {
        // Nothing to save.
    } else if (g_strDestinationFolder.isEmpty() || QDir::isRelativePath(g_strDestinationFolder)) {
        // Never write relative to wherever the process happens to run.
        m_lastCounts.failed = 1;
        outcome = PassOutcome::PartialSave;
    } else {
        settings.outputRoot = OutputRootPath(g_strDestinationFolder, m_scannedPath, g_strSaveTimestamp);
        const bool walked = ansi ? WalkStore(m_import2002, m_scanData2002, settings)
                                 : WalkStore(m_import2003, m_scanData2003, settings);
        // The walk made the output folder under a free name: another save
        // may have taken this one in the same second.
        m_lastOutputFolder = ansi ? m_import2002.outputRoot() : m_import2003.outputRoot();
        // A stopped save still closes and gathers what it wrote.
        m_lastCounts.failed += GatherCalendarAndContactFiles(g_listCalendarFiles, g_listContactFiles,
                                                             m_lastOutputFolder);
        if (walked)
            outcome = m_lastCounts.failed ? PassOutcome::PartialSave : PassOutcome::Finished;
    }
    g_bSaveCheckedOnly = false;
    return outcome;
}
