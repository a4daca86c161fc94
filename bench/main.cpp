// tarnwick-bench FILE.pst [DEST_DIR] [--stop-after-read-error MS]: runs a
// scan pass and, with a destination, a save pass of all folders through the
// worker thread object, as the window drives them, and prints what they
// found, wrote and took. A file cut short of the length its header records
// gets a line of its own ("cut: N bytes missing"), printed also when the
// scan finds nothing usable. The save's mails, appointments and contacts
// are those written, the damaged ones (written from data that failed a
// check) among them; failed are the items and folders not written. With
// --stop-after-read-error, a pass is asked to stop MS milliseconds after a
// read of the store first fails in it, as a click on Stop would, and the
// time from the stop to the end of the pass is printed ("stopped: ..."):
// how long a Stop waits on a failing disk. Exit status 0 when saved (or
// scanned, without a destination), also in part, 1 when the file is
// invalid, holds no folder tree or a pass was stopped, 2 for bad arguments.

#include "engine/OutputFolders.h"
#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "store/PstFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include <sys/uio.h>
#include <unistd.h>

namespace {

// The stop a pass is given after its first failed read of the store
// (--stop-after-read-error), and when it was raised; a pass that ends
// before its stop is due gets none, nor does the next one.
struct StopOnReadError {
    static inline int delayMs = -1;
    static inline std::atomic<bool> failed{false};
    static inline std::atomic<int> pass{0};
    static inline QElapsedTimer sinceStop;

    static void noteFailure()
    {
        if (failed.exchange(true))
            return;
        const int failedIn = pass;
        QMetaObject::invokeMethod(qApp, [failedIn] {
            QTimer::singleShot(delayMs, qApp, [failedIn] {
                if (failedIn != pass)
                    return;
                sinceStop.start();
                g_bAbortProcess = true;
            });
        }, Qt::QueuedConnection);
    }
    static ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
    {
        const ssize_t n = ::pread(fd, buffer, count, offset);
        if (n < 0)
            noteFailure();
        return n;
    }
    static ssize_t preadv(int fd, const iovec *pieces, int count, off_t offset)
    {
        const ssize_t n = ::preadv(fd, pieces, count, offset);
        if (n < 0)
            noteFailure();
        return n;
    }
};

// Runs one pass and waits for its outcome; returns its seconds.
double RunPass(QMessageSavingThread &thread, PassKind kind)
{
    QEventLoop loop;
    const auto a = QObject::connect(&thread, &QMessageSavingThread::FinishScaning, &loop, &QEventLoop::quit);
    const auto b = QObject::connect(&thread, &QMessageSavingThread::PassStopped, &loop, &QEventLoop::quit);
    StopOnReadError::failed = false;
    StopOnReadError::sinceStop.invalidate();
    QElapsedTimer timer;
    timer.start();
    if (thread.StartThread(kind))
        loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ++StopOnReadError::pass;
    if (StopOnReadError::sinceStop.isValid())
        std::printf("stopped: %.3f s after the stop\n", double(StopOnReadError::sinceStop.nsecsElapsed()) / 1e9);
    QObject::disconnect(a);
    QObject::disconnect(b);
    thread.wait();
    return seconds;
}

template <class F>
void PrintScan(double seconds, qint64 fileSize, const PstScanData<F> &data)
{
    std::printf("scan: %.3f s, %.1f MB, %lld blocks, %lld nodes, crypt %d\n", seconds,
                double(fileSize) / (1024.0 * 1024.0), static_cast<long long>(data.blocks.recordCount()),
                static_cast<long long>(data.tree.nodeCount()), int(data.cryptMethod));
}

// Bytes a pass read from the store, also against the store's size.
void PrintRead(const char *pass, quint64 bytes, qint64 fileSize)
{
    std::printf("%s read: %.1f MB, %.2f times the file\n", pass, double(bytes) / (1024.0 * 1024.0),
                fileSize > 0 ? double(bytes) / double(fileSize) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const auto usage = [] {
        std::fprintf(stderr, "usage: tarnwick-bench FILE.pst [DEST_DIR] [--stop-after-read-error MS]\n");
        return 2;
    };
    if (const qsizetype at = args.indexOf(QStringLiteral("--stop-after-read-error")); at > 0) {
        bool number = false;
        StopOnReadError::delayMs = at + 1 < args.size() ? args[at + 1].toInt(&number) : -1;
        if (!number || StopOnReadError::delayMs < 0)
            return usage();
        args.remove(at, 2);
        SetFileReadCalls({&StopOnReadError::pread, &StopOnReadError::preadv});
    }
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && !QFileInfo(args[2]).isDir()))
        return usage();

    QMessageSavingThread thread;
    g_strSelectedPstPath = args[1];
    g_nNodeCounter = 0;
    const double scanSeconds = RunPass(thread, PassKind::Scan);
    const quint64 scanRead = PstBytesRead();
    const qint64 fileSize = QFileInfo(args[1]).size();
    if (g_nPstType == 1)
        PrintScan(scanSeconds, fileSize, thread.m_scanData2002);
    else
        PrintScan(scanSeconds, fileSize, thread.m_scanData2003);
    PrintRead("scan", scanRead, fileSize);
    // A file shorter than its header records: what lay past the cut is lost,
    // also where the scan found nothing usable.
    if (const quint64 missing = thread.missingBytes())
        std::printf("cut: %s %s missing\n", qPrintable(QLocale(QLocale::English).toString(qulonglong(missing))),
                    missing == 1 ? "byte" : "bytes");
    if (thread.lastOutcome() != PassOutcome::Finished && thread.lastOutcome() != PassOutcome::PartialScan)
        return 1;
    const WalkCounts found = thread.lastCounts();
    std::printf("found: %lld folders, %lld mails, %lld appointments, %lld contacts\n",
                static_cast<long long>(found.folders), static_cast<long long>(found.mails),
                static_cast<long long>(found.appointments), static_cast<long long>(found.contacts));
    if (args.size() == 2)
        return 0;

    // A new output folder, as the window makes sure of: a save in the same
    // second as an earlier one waits for the next.
    g_strDestinationFolder = QFileInfo(args[2]).absoluteFilePath();
    for (;;) {
        g_strSaveTimestamp = QLatin1Char('(')
            + QDateTime::currentDateTime().toString(QStringLiteral("d MMM yyyy,hh-mm-ss")) + QLatin1Char(')');
        if (!QFileInfo::exists(OutputRootPath(g_strDestinationFolder, args[1], g_strSaveTimestamp)))
            break;
        QThread::msleep(100);
    }
    g_bSaveCheckedOnly = false;
    const double saveSeconds = RunPass(thread, PassKind::Save);
    const quint64 saveRead = PstBytesRead() - scanRead;
    const WalkCounts saved = thread.lastCounts();
    // The written counts include the damaged items.
    std::printf("save: %.3f s, %lld mails, %lld appointments, %lld contacts, %lld failed, %lld damaged\n",
                saveSeconds, static_cast<long long>(saved.mails), static_cast<long long>(saved.appointments),
                static_cast<long long>(saved.contacts), static_cast<long long>(saved.failed),
                static_cast<long long>(saved.damaged));
    PrintRead("save", saveRead, fileSize);
    std::printf("output: %s\n", qPrintable(thread.lastOutputFolder()));
    const PassOutcome outcome = thread.lastOutcome();
    return outcome == PassOutcome::Finished || outcome == PassOutcome::PartialSave ? 0 : 1;
}
