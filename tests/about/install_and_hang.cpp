// Not a test: runs an update installation as the download dialog does (the
// package in a fresh update folder) and stops for good while it copies the
// new bundle beside the installed one, so that a test can kill it there.
//   install_and_hang PACKAGE INSTALLED_BUNDLE KEY
// Prints "copying" once it hangs.
#include "about/BundleInstaller.h"
#include "about/ProductVersion.h"
#include "about/UpdatePaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const std::unique_ptr<UpdateFolder> folder = UpdateFolder::Make();
    const QString package = folder ? folder->filePath(QStringLiteral("Tarnwick.zip")) : QString();
    if (!folder || !QFile::copy(QFile::decodeName(argv[1]), package))
        return 1;

    InstallFileOps ops;
    int copies = 0;
    ops.copyFile = [&copies](const QString &from, const QString &to) {
        if (++copies == 2) {
            std::puts("copying");
            std::fflush(stdout);
            for (;;)
                QThread::sleep(60);
        }
        return QFile::copy(from, to);
    };
    InstallUpdate({package, folder->path(), QFile::decodeName(argv[2]), QFile::decodeName(argv[3]),
                   QString::fromLatin1(kProductVersion)},
                  ops);
    return 1;
}
