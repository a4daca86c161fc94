#pragma once

#include "PassRunner.h"
#include "RowLog.h"
#include "SavedFiles.h"

#include <QTemporaryDir>

#include <atomic>

// What a scan and a save of a store gave.
struct PassOutput {
    QByteArray rows;
    QMap<QString, QByteArray> files;
    QStringList folders;   // every folder below the output folder, empty ones too, sorted
    qint64 mails = -1;
    qint64 appointments = -1;
    qint64 contacts = -1;
    qint64 failed = -1;
    qint64 damaged = -1;
    int steps = 0;
    PassOutcome outcome = PassOutcome::None;   // of the save
    quint64 missingBytes = 0;                  // the file lacks of its recorded length
};

// Scans and saves with this many decoding threads. With stopAfter, the save
// is stopped at that step of its walk.
inline PassOutput RunPasses(const QString &pst, int threads, qint64 maxItemBytes = 0, int stopAfter = 0)
{
    PassOutput out;
    QMessageSavingThread thread;
    const auto fixedClock = [] { return qint64(1577836800); };
    thread.m_import2002.SetWriterSources(CountingUuids(), fixedClock);
    thread.m_import2003.SetWriterSources(CountingUuids(), fixedClock);
    thread.m_import2002.SetDecodeThreads(threads);
    thread.m_import2003.SetDecodeThreads(threads);
    if (maxItemBytes > 0) {
        thread.m_import2002.m_nMaxItemBytes = maxItemBytes;
        thread.m_import2003.m_nMaxItemBytes = maxItemBytes;
    }
    PassRunner runner(thread);
    RowLog rows(thread);
    if (!runner.scan(pst))
        return out;
    out.rows = rows.text();

    // Steps are counted on the walking thread itself.
    std::atomic<int> steps = 0;
    const auto step = [&steps, stopAfter] {
        if (++steps == stopAfter)
            g_bAbortProcess = true;
    };
    QObject::connect(&thread.m_import2002, &CImportMails2002::JumpToThreadClassForSavingProgress2002, &thread, step,
                     Qt::DirectConnection);
    QObject::connect(&thread.m_import2003, &CImportMails2003::JumpToThreadClassForSavingProgress, &thread, step,
                     Qt::DirectConnection);
    QTemporaryDir dest;
    const bool saved = runner.save(dest.path());
    g_bAbortProcess = false;
    out.steps = steps;
    if (!saved)
        return out;
    out.outcome = thread.lastOutcome();
    out.missingBytes = thread.missingBytes();
    // An invalid file gets no output folder.
    if (!thread.lastOutputFolder().isEmpty()) {
        out.files = ReadFiles(thread.lastOutputFolder());
        out.folders = ReadFolders(thread.lastOutputFolder());
    }
    const WalkCounts counts = thread.lastCounts();
    out.mails = counts.mails;
    out.appointments = counts.appointments;
    out.contacts = counts.contacts;
    out.failed = counts.failed;
    out.damaged = counts.damaged;
    return out;
}

