/*
 * Runs one find for PST files on its own thread and hands what it printed to the dialog, all
 * shared state guarded by m_mutex. RunFind() spawns find and records its pid so StopFind() can
 * signal it. It reads the output to the end and waits for the exit without reaping, then clears
 * the pid before the child is reaped. Once StopFind() has set the stop flag, later output is
 * dropped and TakeOutput() gives nothing.
 */
#include "search/QPSTSearchingThread.h"

#include "search/SearchGlobals.h"
#include "search/SpawnedProcess.h"

#include <QMutexLocker>

#include <csignal>

namespace {

QString &findProgram()
{
    static QString program = QStringLiteral("find");
    return program;
}

} // namespace

QPSTSearchingThread::QPSTSearchingThread() = default;

QPSTSearchingThread::~QPSTSearchingThread()
{
    StopFind();
    wait();
}

void QPSTSearchingThread::SetFindProgram(const QString &program)
{
    findProgram() = program;
}

void QPSTSearchingThread::StartThread()
{
    g_bStopSearch = false;
    start(QThread::LowPriority);
}

void QPSTSearchingThread::StopFind()
{
    QMutexLocker lock(&m_mutex);
    m_bStopped = true;
    m_baOutput.clear();
    if (m_findPid > 0)
        ::kill(m_findPid, SIGTERM);
}

std::optional<QByteArray> QPSTSearchingThread::TakeOutput()
{
    QMutexLocker lock(&m_mutex);
    if (m_bStopped)
        return std::nullopt;
    // The output is handed over once; a second call gets an empty array.
    return std::exchange(m_baOutput, {});
}

void QPSTSearchingThread::run()
{
    {
        // A search stopped before it got here leaves the running flag alone:
        // by now it may belong to a newer search.
        QMutexLocker lock(&m_mutex);
        if (m_bStopped)
            return;
        g_bSearchRunning = true;
    }
    if (!g_bStopSearch)
        RunFind();
    QMutexLocker lock(&m_mutex);
    // A stopped search leaves both globals alone: the stop, or a newer search, owns them by now.
    if (!m_bStopped) {
        g_bStopSearch = false;
        g_bSearchRunning = false;
    }
}

void QPSTSearchingThread::RunFind()
{
    SpawnedProcess find;
    // A name may hold a line break; NUL is the one byte no path holds.
    {
        QMutexLocker lock(&m_mutex);
        if (!m_bStopped
            && find.start(findProgram(),
                          {m_strSearchFolder, QStringLiteral("-name"), QStringLiteral("*.pst"),
                           QStringLiteral("-print0")}))
            m_findPid = find.pid();
    }
    QByteArray output = find.readAllOutput();
    find.waitForExit();
    {
        QMutexLocker lock(&m_mutex);
        m_findPid = 0;
        if (!m_bStopped)
            m_baOutput = std::move(output);
    }
    find.reap();
    // Also emitted when the search was stopped or find could not start; the dialog tells these
    // cases apart through TakeOutput().
    emit FinshScanningProcess();
}
