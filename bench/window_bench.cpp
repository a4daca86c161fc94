// tarnwick-window-bench FILE.pst [DEST_DIR]: drives the program's main
// window offscreen as a user does: the start dialog's file choice and Start,
// the scan until "File scan completed successfully.", then, with a
// destination, every folder checked and Save until the import dialog. It
// prints the seconds of each pass, the longest the window's event loop went
// without a turn during it (the worst lateness of a 10 ms timer) and the
// peak memory of the process after the scan and at the end.
// Exit status 0 when it got through, 1 when a pass failed, 2 for bad
// arguments.

#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "shell/BundlePaths.h"
#include "shell/DialogSeams.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QSelectPst.h"
#include "ui/StartUp.h"
#include "ui/UiGlobals.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// How late a 10 ms timer fires at worst while it runs: the longest time
// the window's thread spent without turning its event loop.
class LoopGapMeter {
public:
    LoopGapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstNs = qMax(m_worstNs, now - m_lastNs - kIntervalMs * 1000000);
            m_lastNs = now;
        });
    }

    void start()
    {
        m_worstNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }

    // The worst lateness in milliseconds, counting the time since the last
    // turn as well.
    double stop()
    {
        m_timer.stop();
        m_worstNs = qMax(m_worstNs, m_clock.nsecsElapsed() - m_lastNs - kIntervalMs * 1000000);
        return double(qMax<qint64>(0, m_worstNs)) / 1e6;
    }

private:
    static constexpr int kIntervalMs = 10;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
};

// The process's peak resident memory so far, in KiB.
long long PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct PassFigures {
    bool ended = false;
    double seconds = 0;
    double worstGapMs = 0;
};

// Runs start() and turns the event loop until the window has taken the
// pass's end (the scan's report or the save's import dialog).
template <class Start>
PassFigures RunPass(QMboxPstPreviewWindow &window, LoopGapMeter &meter, const Start &start, bool &endSeen)
{
    QEventLoop loop;
    const auto quit = [&] {
        if (endSeen)
            loop.quit();
    };
    const auto a = QObject::connect(window.workerThread(), &QMessageSavingThread::FinishScaning, &loop, quit,
                                    Qt::QueuedConnection);
    const auto b = QObject::connect(window.workerThread(), &QMessageSavingThread::PassStopped, &loop, &QEventLoop::quit);
    PassFigures figures;
    endSeen = false;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    start();
    loop.exec();
    figures.seconds = double(clock.nsecsElapsed()) / 1e9;
    figures.worstGapMs = meter.stop();
    figures.ended = endSeen;
    QObject::disconnect(a);
    QObject::disconnect(b);
    window.workerThread()->wait();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UseMacFontResolution();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && !QFileInfo(args[2]).isDir())) {
        std::fprintf(stderr, "usage: tarnwick-window-bench FILE.pst [DEST_DIR]\n");
        return 2;
    }
    const QString pstPath = QFileInfo(args[1]).absoluteFilePath();
    const QString destination = args.size() == 3 ? QFileInfo(args[2]).absoluteFilePath() : QString();
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    PrepareApplication();
    SetBundlePaths(QApplication::applicationDirPath());

    // The user's answers: the file, the destination, OK to every report.
    bool scanCompleted = false;
    bool endSeen = false;
    MessageBoxes::setHandler([&](const MessageBoxes::Request &request) {
        if (request.text == QStringLiteral("File scan completed successfully."))
            scanCompleted = true;
        else
            std::fprintf(stderr, "tarnwick-window-bench: %s\n", qPrintable(request.text));
        endSeen = true;
        return QMessageBox::Ok;
    });
    FileDialogs::setHandler([&](const FileDialogs::Request &request) {
        return request.kind == FileDialogs::Kind::OpenFile ? pstPath : destination;
    });

    QMboxPstPreviewWindow window;
    window.setMinimumWidth(1000);
    window.setMinimumHeight(520);
    window.setWindowTitle(QStringLiteral("Tarnwick"));
    window.show();
    QApplication::processEvents();

    LoopGapMeter meter;
    const PassFigures scan = RunPass(window, meter, [] {
        g_pSelectPstDialog->SelectPSTButton->click();
        g_pSelectPstDialog->StartButton->click();
    }, endSeen);
    const long long scanPeak = PeakResidentKiB();
    std::printf("window scan: %.3f s, longest event-loop gap %.1f ms\n", scan.seconds, scan.worstGapMs);
    std::printf("peak memory after scan: %lld KiB\n", scanPeak);
    if (!scan.ended || !scanCompleted)
        return 1;
    if (destination.isEmpty())
        return 0;

    // Every folder checked, as a click on the root's box does.
    if (g_nPstType == 1) {
        window.SetAllFoldersChecked2002(1);
        window.RefreshCheckMirror2002();
    } else {
        window.SetAllFoldersChecked2003(1);
        window.RefreshCheckMirror2003();
    }
    // The save's end shows the import dialog and no message box.
    QMetaObject::Connection saved = QObject::connect(window.workerThread(), &QMessageSavingThread::FinishScaning,
                                                     &window, [&] { endSeen = true; });
    const PassFigures save = RunPass(window, meter, [&] { window.m_pSaveFileToolAction->trigger(); }, endSeen);
    QObject::disconnect(saved);
    std::printf("window save: %.3f s, longest event-loop gap %.1f ms\n", save.seconds, save.worstGapMs);
    std::printf("peak memory: %lld KiB\n", PeakResidentKiB());
    return save.ended && window.workerThread()->lastOutcome() == PassOutcome::Finished ? 0 : 1;
}
