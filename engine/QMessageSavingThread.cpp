#include "engine/QMessageSavingThread.h"

#include "engine/Gathering.h"
#include "engine/OutputFolders.h"
#include "engine/RunState.h"
#include "platform/FileSizeSignal.h"
#include "store/PstFile.h"
#include "store/PstFormatProbe.h"
#include "writers/WriterGlobals.h"

#include <QDir>

QMessageSavingThread::QMessageSavingThread(QObject *parent)
    : QThread(parent)
{
    g_bAbortProcess = false;
    // Saves meet file size limits as failed writes, not as the end of the
    // program.
    IgnoreFileSizeSignal();
    RegisterFolderRecordMetaTypes();
    qRegisterMetaType<RowBatch2002>();
    qRegisterMetaType<RowBatch2003>();
    ConnectWorkerSignals();
}

// The window keeps the worker for the whole run; a test or the benchmark
// may end it while a pass still runs.
QMessageSavingThread::~QMessageSavingThread()
{
    if (isRunning()) {
        g_bAbortProcess = true;
        wait();
    }
}

void QMessageSavingThread::ConnectWorkerSignals()
{
    const auto q = Qt::QueuedConnection;
    // Runs on the walking thread, where the reports are gathered.
    const auto d = Qt::DirectConnection;
    using T = QMessageSavingThread;

    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassForShowScanningProgBar, this, &T::JumpToGUIClassForShowScanningProgBar, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassForPrgBarSettingPB2, this, &T::JumpToGUIClassForPrgBarSettingPB2, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassPB2, this, &T::JumpToGUIClassPB2, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClassForPrgBarSetting, this, &T::JumpToGUIClassForPrgBarSetting, q);
    connect(&m_extract2003, &CExtractAddresses2003::JumpToThreadClass, this, [this] { PaceStep(m_scanSteps2003, &T::ScanStepsPaced); }, d);
    connect(this, &T::ScanStepsPaced, this, &T::JumpToGUIClass, q);

    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassForShowScanningProgBar2002, this, &T::JumpToGUIClassForShowScanningProgBar2002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassForPrgBarSettingPB22002, this, &T::JumpToGUIClassForPrgBarSettingPB22002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassPB22002, this, &T::JumpToGUIClassPB22002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClassForPrgBarSetting2002, this, &T::JumpToGUIClassForPrgBarSetting2002, q);
    connect(&m_extract2002, &CExtractAddresses2002::JumpToThreadClass2002, this, [this] { PaceStep(m_scanSteps2002, &T::ScanStepsPaced2002); }, d);
    connect(this, &T::ScanStepsPaced2002, this, &T::JumpToGUIClass2002, q);

    connect(&m_import2003, &CImportMails2003::JumpToThreadClassForSave, this, &T::JumpToGUIClassForSave, q);
    connect(&m_import2003, &CImportMails2003::JumpToThreadClassForSavingProgress, this, [this] {
        PaceStep(m_walkSteps2003, &T::WalkStepsPaced);
        if (m_rows2003.due())
            FlushRows(m_rows2003);
    }, d);
    connect(this, &T::WalkStepsPaced, this, &T::JumpToGUIClassForPrgBarSettingToSave, q);

    connect(&m_import2002, &CImportMails2002::JumpToThreadClassForSave2002, this, &T::JumpToGUIClassForSave2002, q);
    connect(&m_import2002, &CImportMails2002::JumpToThreadClassForSavingProgress2002, this, [this] {
        PaceStep(m_walkSteps2002, &T::WalkStepsPaced2002);
        if (m_rows2002.due())
            FlushRows(m_rows2002);
    }, d);
    connect(this, &T::WalkStepsPaced2002, this, &T::JumpToGUIClassForPrgBarSettingToSave2002, q);

    ConnectRowBatches();
}

// The rows of one walker go into its batcher, on the walking thread, and
// the batches come back here queued.
template <class F, class W, class Rows>
void QMessageSavingThread::ConnectRowsOf(W &walker, RowBatcher<F> &batcher, const Rows &rows)
{
    const auto d = Qt::DirectConnection;
    using Row = AnnouncedRow<F>;
    connect(&walker, rows.mail, this, [this, &batcher](FolderRecord<F> *r, MailListEntry<F> *e) {
        QueueRow(batcher, Row{Row::What::Mail, r, e, nullptr, nullptr, {}});
    }, d);
    connect(&walker, rows.appointment, this, [this, &batcher](FolderRecord<F> *r, AppointmentListEntry<F> *e) {
        QueueRow(batcher, Row{Row::What::Appointment, r, nullptr, e, nullptr, {}});
    }, d);
    connect(&walker, rows.contact, this, [this, &batcher](FolderRecord<F> *r, ContactListEntry<F> *e) {
        QueueRow(batcher, Row{Row::What::Contact, r, nullptr, nullptr, e, {}});
    }, d);
    connect(&walker, rows.parentChanged, this, [this, &batcher](bool) { QueueRow(batcher, Row{}); }, d);
    connect(&walker, rows.folder, this, [this, &batcher](const FolderReport<F> &folder) {
        QueueRow(batcher, Row{Row::What::Folder, nullptr, nullptr, nullptr, nullptr, folder});
    }, d);
    connect(&walker, rows.due, this, [this, &batcher, &rows] {
        FlushSteps(rows.steps(*this), rows.paced);
        FlushRows(batcher);
    }, d);
}

void QMessageSavingThread::ConnectRowBatches()
{
    using T = QMessageSavingThread;
    static const struct {
        decltype(&CImportMails2003::SenddptrPointer) mail = &CImportMails2003::SenddptrPointer;
        decltype(&CImportMails2003::SendCalenderData) appointment = &CImportMails2003::SendCalenderData;
        decltype(&CImportMails2003::SendContactData) contact = &CImportMails2003::SendContactData;
        decltype(&CImportMails2003::ParentIsChanged) parentChanged = &CImportMails2003::ParentIsChanged;
        decltype(&CImportMails2003::SendFolderData) folder = &CImportMails2003::SendFolderData;
        decltype(&CImportMails2003::ReportsDue) due = &CImportMails2003::ReportsDue;
        void (T::*paced)(int) = &T::WalkStepsPaced;
        StepPacer &steps(T &t) const { return t.m_walkSteps2003; }
    } unicode;
    static const struct {
        decltype(&CImportMails2002::SenddptrPointer2) mail = &CImportMails2002::SenddptrPointer2;
        decltype(&CImportMails2002::SendCalenderData2) appointment = &CImportMails2002::SendCalenderData2;
        decltype(&CImportMails2002::SendContactData2) contact = &CImportMails2002::SendContactData2;
        decltype(&CImportMails2002::ParentIsChanged2) parentChanged = &CImportMails2002::ParentIsChanged2;
        decltype(&CImportMails2002::SendFolderData2) folder = &CImportMails2002::SendFolderData2;
        decltype(&CImportMails2002::ReportsDue2) due = &CImportMails2002::ReportsDue2;
        void (T::*paced)(int) = &T::WalkStepsPaced2002;
        StepPacer &steps(T &t) const { return t.m_walkSteps2002; }
    } ansi;
    ConnectRowsOf(m_import2003, m_rows2003, unicode);
    ConnectRowsOf(m_import2002, m_rows2002, ansi);
    connect(this, &T::RowsAnnounced, this, &T::OnRowsAnnounced, Qt::QueuedConnection);
    connect(this, &T::RowsAnnounced2, this, &T::OnRowsAnnounced2, Qt::QueuedConnection);
}

void QMessageSavingThread::PaceStep(StepPacer &pacer, void (QMessageSavingThread::*paced)(int))
{
    if (pacer.step())
        emit (this->*paced)(pacer.take());
}

void QMessageSavingThread::FlushSteps(StepPacer &pacer, void (QMessageSavingThread::*paced)(int))
{
    if (const int steps = pacer.take())
        emit (this->*paced)(steps);
}

template <class F>
void QMessageSavingThread::QueueRow(RowBatcher<F> &batcher, const AnnouncedRow<F> &row)
{
    if (batcher.add(row))
        FlushRows(batcher);
}

template <class F>
void QMessageSavingThread::FlushRows(RowBatcher<F> &batcher)
{
    if (batcher.isEmpty())
        return;
    WaitForRoom();
    if constexpr (F::kUnicode)
        emit RowsAnnounced(batcher.take());
    else
        emit RowsAnnounced2(batcher.take());
}

// The window's thread works through all the events queued when it starts
// on them before its event loop turns again: with the walk running ahead
// unchecked, batch after batch would keep it from painting and from taking
// a click on Stop for as long as the walk lasts.
void QMessageSavingThread::WaitForRoom()
{
    QMutexLocker locked(&m_roomLock);
    while (m_batchesAhead >= kBatchesAhead && !g_bAbortProcess)
        m_room.wait(&m_roomLock, QDeadlineTimer(10));
    ++m_batchesAhead;
}

void QMessageSavingThread::BatchTaken()
{
    {
        QMutexLocker locked(&m_roomLock);
        --m_batchesAhead;
    }
    m_room.wakeAll();
}

void QMessageSavingThread::FlushAllReports()
{
    using T = QMessageSavingThread;
    FlushSteps(m_scanSteps2003, &T::ScanStepsPaced);
    FlushSteps(m_scanSteps2002, &T::ScanStepsPaced2002);
    FlushSteps(m_walkSteps2003, &T::WalkStepsPaced);
    FlushSteps(m_walkSteps2002, &T::WalkStepsPaced2002);
    FlushRows(m_rows2003);
    FlushRows(m_rows2002);
}

namespace {

// The tree builders of each format.
template <class F>
struct BuilderCalls;

template <>
struct BuilderCalls<Format2003> {
    static void root(FolderTreeBuilder &b, const FolderReport2003 &r) { b.AddRootFolderItem2003(r); }
    static void folder(FolderTreeBuilder &b, const FolderReport2003 &r) { b.AddFolderItem2003(r); }
    static void lostAndFound(FolderTreeBuilder &b, const FolderReport2003 &r) { b.AddLostAndFoundItem2003(r); }
};

template <>
struct BuilderCalls<Format2002> {
    static void root(FolderTreeBuilder &b, const FolderReport2002 &r) { b.AddRootFolderItem2002(r); }
    static void folder(FolderTreeBuilder &b, const FolderReport2002 &r) { b.AddFolderItem2002(r); }
    static void lostAndFound(FolderTreeBuilder &b, const FolderReport2002 &r) { b.AddLostAndFoundItem2002(r); }
};

template <class F>
void BuildFolder(FolderTreeBuilder *builder, const FolderReport<F> &report)
{
    if (!builder)
        return;
    switch (report.what) {
    case FolderReport<F>::What::Root: BuilderCalls<F>::root(*builder, report); break;
    case FolderReport<F>::What::Folder: BuilderCalls<F>::folder(*builder, report); break;
    case FolderReport<F>::What::LostAndFound: BuilderCalls<F>::lostAndFound(*builder, report); break;
    }
}

} // namespace

void QMessageSavingThread::OnRowsAnnounced(const RowBatch2003 &rows)
{
    using What = AnnouncedRow<Format2003>::What;
    emit RowBatchBegins();
    for (const AnnouncedRow<Format2003> &row : rows) {
        switch (row.what) {
        case What::Mail: OndptrPointerintoThread(row.record, row.mail); break;
        case What::Appointment: OnCalDataintoThread(row.record, row.appointment); break;
        case What::Contact: OnContDataintoThread(row.record, row.contact); break;
        case What::ParentChanged: OnParentChangedinThread(true); break;
        case What::Folder: BuildFolder(m_builder, row.folder); break;
        }
    }
    emit RowBatchEnds();
    BatchTaken();
}

void QMessageSavingThread::OnRowsAnnounced2(const RowBatch2002 &rows)
{
    using What = AnnouncedRow<Format2002>::What;
    emit RowBatchBegins();
    for (const AnnouncedRow<Format2002> &row : rows) {
        switch (row.what) {
        case What::Mail: OndptrPointerintoThread2(row.record, row.mail); break;
        case What::Appointment: OnCalDataintoThread2(row.record, row.appointment); break;
        case What::Contact: OnContDataintoThread2(row.record, row.contact); break;
        case What::ParentChanged: OnParentChangedinThread2(true); break;
        case What::Folder: BuildFolder(m_builder, row.folder); break;
        }
    }
    emit RowBatchEnds();
    BatchTaken();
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
    for (StepPacer *pacer : {&m_scanSteps2003, &m_scanSteps2002, &m_walkSteps2003, &m_walkSteps2002})
        pacer->restart();
    PassOutcome outcome = PassOutcome::Finished;
    m_lastCounts = {};
    if (!g_bAbortProcess) {
        // The mode of the whole pass, read once.
        const bool scan = g_bScanMode;
        outcome = scan ? ScanPass() : SavePass();
    }

    // The window hears every report of the pass before its end.
    FlushAllReports();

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

quint64 QMessageSavingThread::missingBytes() const
{
    return g_nPstType == 1 ? m_scanData2002.missingBytes : m_scanData2003.missingBytes;
}

quint64 QMessageSavingThread::unreadableBytes() const
{
    return g_nPstType == 1 ? m_scanData2002.unreadableBytes : m_scanData2003.unreadableBytes;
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
    // A header whose CRC holds decides the format; without one the probe
    // of the file's node pages does.
    const int proven = PstFormatOfHeader(path);
    if (proven != 0) {
        PstFile file;
        m_nPstSize = file.open(path) ? qint64(file.size()) : 0;
    }
    g_nPstType = proven != 0 ? proven : DetectPstFormat(0x47F0);
    StartScanOf(path, identity);

    PassSettings settings;
    settings.mode = WriterMode::ListEntry;
    settings.pstPath = path;
    settings.identity = identity;

    const auto scan = [&](auto &extract, auto &data) {
        extract.ScanPstFile(path, data);
        FlushAllReports();
    };
    if (g_nPstType == 1)
        scan(m_extract2002, m_scanData2002);
    else
        scan(m_extract2003, m_scanData2003);
    const auto walk = [&](auto &import, auto &data) {
        g_bFolderTreeFound = data.firstTopLevel() != nullptr;
        return g_bFolderTreeFound && WalkStore(import, data, settings);
    };
    const bool walked = g_nPstType == 1 ? walk(m_import2002, m_scanData2002) : walk(m_import2003, m_scanData2003);
    if (!walked)
        return PassOutcome::InvalidFile;
    // What lay past a cut or on bytes that could not be read is lost,
    // whatever was found; other damage counts where it cost items (a block
    // with an intact copy, a damaged page whose entries were all kept,
    // cost none).
    const bool partial = missingBytes() || unreadableBytes() || m_lastCounts.failed || m_lastCounts.damaged;
    return partial ? PassOutcome::PartialScan : PassOutcome::Finished;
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
        // What lay on bytes the scan could not read is lost, as what lay
        // past a cut is, whatever was written.
        if (walked)
            outcome = m_lastCounts.failed || m_lastCounts.damaged || unreadableBytes() || missingBytes()
                ? PassOutcome::PartialSave
                : PassOutcome::Finished;
    }
    g_bSaveCheckedOnly = false;
    return outcome;
}
