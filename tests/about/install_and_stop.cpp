// Not a test: runs an update installation as the download dialog does (the
// package in a fresh update folder) and stops it where a test wants it.
//   install_and_stop PACKAGE INSTALLED_BUNDLE KEY hang
//     stops for good while it copies the new bundle beside the installed
//     one and prints "copying", so that a test can kill it there;
//   install_and_stop PACKAGE INSTALLED_BUNDLE KEY STEP [no-exchange]
//     kills itself right after its STEP-th step: a file operation of the
//     copy and the swap, or the moment one of its removals goes into a
//     bundle. It exits 0 when the installation ended before that step. With
//     no-exchange the file system cannot exchange two names.
#include "about/BundleInstaller.h"
#include "about/ProductVersion.h"
#include "about/UpdatePaths.h"
#include "platform/TreeRemoval.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

#include <signal.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6)
        return 2;
    const std::unique_ptr<UpdateFolder> folder = UpdateFolder::Make();
    const QString package = folder ? folder->filePath(QStringLiteral("Tarnwick.zip")) : QString();
    if (!folder || !QFile::copy(QFile::decodeName(argv[1]), package))
        return 1;

    const bool hang = qstrcmp(argv[4], "hang") == 0;
    const int killAt = hang ? 0 : QByteArray(argv[4]).toInt();
    int steps = 0;
    const auto step = [&steps, killAt](bool done) {
        if (++steps == killAt)
            ::kill(::getpid(), SIGKILL);
        return done;
    };
    const InstallFileOps real = RealInstallFileOps();
    InstallFileOps ops;
    ops.copyFile = [&](const QString &from, const QString &to) {
        if (hang && steps == 1) {
            std::puts("copying");
            std::fflush(stdout);
            for (;;)
                QThread::sleep(60);
        }
        return step(real.copyFile(from, to));
    };
    ops.rename = [&](const QString &from, const QString &to) { return step(real.rename(from, to)); };
    if (argc == 6 && qstrcmp(argv[5], "no-exchange") == 0)
        ops.exchange = [](const QString &, const QString &) { return false; };
    else
        ops.exchange = [&](const QString &first, const QString &second) { return step(real.exchange(first, second)); };
    TreeRemoval::setBeforeOpenHandler([&step](const QByteArray &name) {
        if (name == "Tarnwick.app")
            step(true);
    });
    const InstallResult result = InstallUpdate({package, folder->path(), QFile::decodeName(argv[2]),
                                                QFile::decodeName(argv[3]), QString::fromLatin1(kProductVersion)},
                                               ops);
    if (!result.failure.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(result.failure));
    return result.failure.isEmpty() ? 0 : 1;
}
