// tarnwick-test-save FILE.pst DEST TIMESTAMP [FILE_SIZE_LIMIT [default]]:
// scans and saves one store through the worker thread object, in a process
// of its own, and prints the counts of the save as one JSON object. With a
// limit, every file the save writes may grow to that many bytes only
// (RLIMIT_FSIZE), as on a file system with a size cap. This process ignores
// the signal such a write raises, or with "default" leaves it as the
// program finds it. Boundaries and UIDs count up from 1 and the clock
// stands still, so two saves of one store write the same items.

#include "engine/QMessageSavingThread.h"
#include "engine/RunState.h"
#include "tests/writers/WriterTestItems.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

bool RunPass(QMessageSavingThread &thread, PassKind kind)
{
    QEventLoop loop;
    QObject::connect(&thread, &QMessageSavingThread::FinishScaning, &loop, &QEventLoop::quit);
    QObject::connect(&thread, &QMessageSavingThread::PassStopped, &loop, &QEventLoop::quit);
    if (!thread.StartThread(kind))
        return false;
    loop.exec();
    thread.wait();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args.size() > 6 || (args.size() == 6 && args[5] != QLatin1String("default"))) {
        std::fprintf(stderr, "usage: tarnwick-test-save FILE.pst DEST TIMESTAMP [FILE_SIZE_LIMIT [default]]\n");
        return 2;
    }
    if (args.size() >= 5) {
        const rlim_t limit = args[4].toULongLong();
        const rlimit fileSize{limit, limit};
        if (args.size() == 5)
            std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 2;
    }

    QMessageSavingThread thread;
    const auto fixedClock = [] { return qint64(1577836800); };
    thread.m_import2002.SetWriterSources(CountingUuids(), fixedClock);
    thread.m_import2003.SetWriterSources(CountingUuids(), fixedClock);
    g_strSelectedPstPath = args[1];
    g_nNodeCounter = 0;
    if (!RunPass(thread, PassKind::Scan) || thread.lastOutcome() != PassOutcome::Finished)
        return 1;
    g_strDestinationFolder = args[2];
    g_strSaveTimestamp = args[3];
    g_bSaveCheckedOnly = false;
    if (!RunPass(thread, PassKind::Save))
        return 1;

    const WalkCounts saved = thread.lastCounts();
    const QJsonObject out{
        {QStringLiteral("mails"), saved.mails},
        {QStringLiteral("appointments"), saved.appointments},
        {QStringLiteral("contacts"), saved.contacts},
        {QStringLiteral("failed"), saved.failed},
        {QStringLiteral("output"), thread.lastOutputFolder()},
    };
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
