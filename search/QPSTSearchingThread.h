#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <optional>
#include <utility>
#include <sys/types.h>

// One search for "*.pst" files below a folder: runs the system's find on a
// thread of its own and keeps the paths it printed for the dialog. A new object
// is made for every search.
class QPSTSearchingThread : public QThread
{
    Q_OBJECT

public:
    QPSTSearchingThread();
    ~QPSTSearchingThread() override;

    // Clears the stop request and starts the thread at low priority.
    void StartThread();

    // Ends this search's find if it still runs and drops its output. Safe
    // from any thread; no other process is touched.
    void StopFind();

    // find's standard output as printed (paths ended by NUL bytes), once the
    // search has ended; nothing when the search was stopped.
    std::optional<QByteArray> TakeOutput();

    // The tool run by every search; "find" unless a test replaces it.
    static void SetFindProgram(const QString &program);

    QString m_strSearchFolder;

signals:
    void FinshScanningProcess();

protected:
    void run() override;

private:
    void RunFind();

    QMutex m_mutex;
    // Guarded by m_mutex. The child is not reaped while m_findPid names it,
    // so a stop never signals a recycled process id.
    pid_t m_findPid = 0;
    bool m_bStopped = false;
    QByteArray m_baOutput;
};
