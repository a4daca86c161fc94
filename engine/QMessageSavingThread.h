#pragma once

#include "engine/CImportMails2002.h"
#include "engine/CImportMails2003.h"
#include "engine/FolderTreeBuilder.h"
#include "engine/PassReports.h"
#include "engine/PstFileIdentity.h"
#include "store/CExtractAddresses2002.h"
#include "store/CExtractAddresses2003.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <optional>

// How a pass ended.
enum class PassOutcome {
    None,          // no pass has ended yet
    Finished,      // ran to its end; a save wrote everything
    PartialScan,   // a scan ran to its end, but the file is cut short (missingBytes()), parts
                   // of it could not be read (unreadableBytes()), or its walk met items or
                   // folders it could not read or read from damaged data (lastCounts())
    PartialSave,   // a save ran to its end, but some items or folders could not be written
                   // or were written from damaged data, or the file is cut short
    Stopped,       // the stop request ended it
    InvalidFile,   // no folder tree, or the file cannot be read or changed since the scan
};

enum class PassKind { Scan, Save };

// The worker: one scan or save pass per start, at low priority. It owns the
// scan results of both formats, both indexers and both walkers for its whole
// life; the window borrows the walkers and results for the preview while no
// pass runs. The worker objects' reports reach the window through the relay
// slots below, by plain queued delivery and never one hand-over per node,
// folder or item: progress steps are gathered and go out about 60 times a
// second with their count; item rows, folders and folder changes go out in
// batches, in walk order, and the relays hand them to the window one at a
// time (the folders to its tree builders), so the window hears everything in
// the order the walk met it. The walk makes the folder records itself and
// never waits for the window at a folder or an item; it only waits while
// the window has two batches still to work through, so that the window's
// event loop turns between batches however far the walk could run ahead. A
// row report carries the folder record and the new row, both null when the
// item has no record; the rows stay owned by their records and never change
// once announced.
class QMessageSavingThread : public QThread {
    Q_OBJECT

public:
    explicit QMessageSavingThread(QObject *parent = nullptr);
    ~QMessageSavingThread() override;

    // Starts a pass over g_strSelectedPstPath (scan) or the scanned file
    // (save); sets g_bScanMode and g_bThreadRunning when it starts. A pass
    // still running is asked to stop instead, and nothing starts: false.
    bool StartThread(PassKind kind);

    // 1 when ANSI node B-tree pages outnumber Unicode ones among the first
    // six from startOffset in g_strSelectedPstPath, else 2.
    int DetectPstFormat(qint64 startOffset);

    // Releases the scan results of both formats and sets g_nPstType to 0.
    // Only while no pass runs.
    void ClearPstScanData();

    static bool CopyToFolder(const QString &source, const QString &folder);
    static bool MoveToFolder(const QString &source, const QString &folder);
    static bool RemoveFile(const QString &path);

    // Where the folders of a scan go, on this object's thread, as the
    // batches of reports are handed on; the window sets itself. Without
    // one the folder records are kept all the same.
    void SetFolderTreeBuilder(FolderTreeBuilder *builder) { m_builder = builder; }

    PassOutcome lastOutcome() const { return m_lastOutcome; }
    // What the last pass's walk met (scan) or wrote (save).
    const WalkCounts &lastCounts() const { return m_lastCounts; }
    // The output folder of the last save.
    const QString &lastOutputFolder() const { return m_lastOutputFolder; }
    // The bytes the scanned file lacks of the length its header records
    // (0: whole, or no header proves it).
    quint64 missingBytes() const;
    // The bytes of the scanned file the scan could not read.
    quint64 unreadableBytes() const;

    qint64 m_nPstSize = 0;
    PstScanData2003 m_scanData2003;
    PstScanData2002 m_scanData2002;
    CExtractAddresses2002 m_extract2002;
    CExtractAddresses2003 m_extract2003;
    CImportMails2003 m_import2003;
    CImportMails2002 m_import2002;

signals:
    void OnShowingScanProgBar();
    void OnSettingsForPrgBarPB2(int, QString);
    void SetCurrentValuePB2(QString);
    void OnSettingsForPrgBar(int);
    void SetCurrentValue(int steps);
    void OnSettingsForPrgBarPB22002(int, QString);
    void SetCurrentValuePB22002(QString);
    void OnSettingsForPrgBar2002(int);
    void SetCurrentValue2002(int steps);
    void OnSettingsForPrgBarToSave(uint, QString);
    void OnSettingCurrentValueForSave(int steps);
    void OnSettingsForPrgBarToSave2002(uint, QString);
    void OnSettingCurrentValueForSave2002(int steps);
    void JumpToBrowseWindowForDPTR(FolderRecord2003 *, MailListEntry2003 *);
    void JumpToBrowseWindowForDCalData(FolderRecord2003 *, AppointmentListEntry2003 *);
    void JumpToBrowseWindowForContData(FolderRecord2003 *, ContactListEntry2003 *);
    void ToBrowseWindowForParentChanged(bool);
    void JumpToBrowseWindowForDPTR2(FolderRecord2002 *, MailListEntry2002 *);
    void JumpToBrowseWindowForDCalData2(FolderRecord2002 *, AppointmentListEntry2002 *);
    void JumpToBrowseWindowForContData2(FolderRecord2002 *, ContactListEntry2002 *);
    void ToBrowseWindowForParentChanged2(bool);

    // Around the reports of one batch, which the relays hand on one at a
    // time: a window may keep what they change and show it at the end.
    void RowBatchBegins();
    void RowBatchEnds();

    // The end of a pass that was not stopped: finished, a partial scan or
    // save, or an invalid file (lastOutcome() tells which).
    void FinishScaning();
    // The end of a pass that the stop request ended.
    void PassStopped();

    // The worker's own hops from the walking thread to this object's.
    void ScanStepsPaced(int steps);
    void ScanStepsPaced2002(int steps);
    void WalkStepsPaced(int steps);
    void WalkStepsPaced2002(int steps);
    void RowsAnnounced(const RowBatch2003 &rows);
    void RowsAnnounced2(const RowBatch2002 &rows);

public slots:
    void JumpToGUIClassForShowScanningProgBar() { emit OnShowingScanProgBar(); }
    void JumpToGUIClassForPrgBarSettingPB2(int maximum, QString title) { emit OnSettingsForPrgBarPB2(maximum, title); }
    void JumpToGUIClassPB2(QString caption) { emit SetCurrentValuePB2(caption); }
    void JumpToGUIClassForPrgBarSetting(int maximum) { emit OnSettingsForPrgBar(maximum); }
    void JumpToGUIClass(int steps) { emit SetCurrentValue(steps); }
    void JumpToGUIClassForShowScanningProgBar2002() { emit OnShowingScanProgBar(); }
    void JumpToGUIClassForPrgBarSettingPB22002(int maximum, QString title) { emit OnSettingsForPrgBarPB22002(maximum, title); }
    void JumpToGUIClassPB22002(QString caption) { emit SetCurrentValuePB22002(caption); }
    void JumpToGUIClassForPrgBarSetting2002(int maximum) { emit OnSettingsForPrgBar2002(maximum); }
    void JumpToGUIClass2002(int steps) { emit SetCurrentValue2002(steps); }
    void JumpToGUIClassForSave(uint maximum, QString caption) { emit OnSettingsForPrgBarToSave(maximum, caption); }
    void JumpToGUIClassForPrgBarSettingToSave(int steps) { emit OnSettingCurrentValueForSave(steps); }
    void JumpToGUIClassForSave2002(uint maximum, QString caption) { emit OnSettingsForPrgBarToSave2002(maximum, caption); }
    void JumpToGUIClassForPrgBarSettingToSave2002(int steps) { emit OnSettingCurrentValueForSave2002(steps); }
    void OndptrPointerintoThread(FolderRecord2003 *record, MailListEntry2003 *entry) { emit JumpToBrowseWindowForDPTR(record, entry); }
    void OnCalDataintoThread(FolderRecord2003 *record, AppointmentListEntry2003 *entry) { emit JumpToBrowseWindowForDCalData(record, entry); }
    void OnContDataintoThread(FolderRecord2003 *record, ContactListEntry2003 *entry) { emit JumpToBrowseWindowForContData(record, entry); }
    void OnParentChangedinThread(bool changed) { emit ToBrowseWindowForParentChanged(changed); }
    void OndptrPointerintoThread2(FolderRecord2002 *record, MailListEntry2002 *entry) { emit JumpToBrowseWindowForDPTR2(record, entry); }
    void OnCalDataintoThread2(FolderRecord2002 *record, AppointmentListEntry2002 *entry) { emit JumpToBrowseWindowForDCalData2(record, entry); }
    void OnContDataintoThread2(FolderRecord2002 *record, ContactListEntry2002 *entry) { emit JumpToBrowseWindowForContData2(record, entry); }
    void OnParentChangedinThread2(bool changed) { emit ToBrowseWindowForParentChanged2(changed); }

    // Hands a batch to the relays above, one report at a time.
    void OnRowsAnnounced(const RowBatch2003 &rows);
    void OnRowsAnnounced2(const RowBatch2002 &rows);

protected:
    void run() override;

private:
    void ConnectWorkerSignals();
    void ConnectRowBatches();
    template <class F, class W, class Rows>
    void ConnectRowsOf(W &walker, RowBatcher<F> &batcher, const Rows &rows);
    // On the walking thread: count a step, send the steps when due.
    void PaceStep(StepPacer &pacer, void (QMessageSavingThread::*paced)(int));
    void FlushSteps(StepPacer &pacer, void (QMessageSavingThread::*paced)(int));
    template <class F>
    void QueueRow(RowBatcher<F> &batcher, const AnnouncedRow<F> &row);
    template <class F>
    void FlushRows(RowBatcher<F> &batcher);
    // On the walking thread, before a batch goes out: waits while the
    // window has kBatchesAhead of them to work through, unless a stop is
    // requested.
    void WaitForRoom();
    // On this object's thread, as a batch has been handed on.
    void BatchTaken();
    void FlushAllReports();
    PassOutcome ScanPass();
    // Empties the scan results of both formats and notes the file the next
    // scan reads.
    void StartScanOf(const QString &path, const std::optional<PstFileIdentity> &identity);
    PassOutcome SavePass();
    // Walks one format's scan results and keeps the walk's counts.
    template <class F>
    bool WalkStore(ImportMails<F> &import, PstScanData<F> &data, const PassSettings &settings);

    FolderTreeBuilder *m_builder = nullptr;

    // Reports held back on the walking thread; only that thread uses them
    // while a pass runs.
    StepPacer m_scanSteps2003;
    StepPacer m_scanSteps2002;
    StepPacer m_walkSteps2003;
    StepPacer m_walkSteps2002;
    RowBatcher<Format2003> m_rows2003;
    RowBatcher<Format2002> m_rows2002;
    // Batches sent and not yet handed on.
    static constexpr int kBatchesAhead = 2;
    QMutex m_roomLock;
    QWaitCondition m_room;
    int m_batchesAhead = 0;

    // The file the last scan read and what it was then.
    QString m_scannedPath;
    std::optional<PstFileIdentity> m_scannedIdentity;

    PassOutcome m_lastOutcome = PassOutcome::None;
    WalkCounts m_lastCounts;
    QString m_lastOutputFolder;
};
