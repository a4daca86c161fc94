#include "about/BundleInstaller.h"

#include "about/BundleSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <cstdio>
#include <optional>

#include <sys/stat.h>

namespace {

constexpr int kToolTimeoutMs = 10 * 60 * 1000;
constexpr int kMaxDepth = 64;
const QString kBundleName = QStringLiteral("Tarnwick.app");

QString tr(const char *text)
{
    return QCoreApplication::translate("UpdateInstallation", text);
}

bool Exists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Removes a file or a folder with everything in it; links are removed, never
// followed.
void RemovePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Runs a tool with an argument list, no shell and no input; its output when
// it ends with status 0.
std::optional<QByteArray> RunTool(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(path, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The archive may only hold Tarnwick.app and what is under it, each name once,
// with no name that leaves the folder it is unpacked into.
QString CheckArchiveNames(const QString &package)
{
    const std::optional<QByteArray> listing = RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), package});
    if (!listing)
        return tr("the update package is damaged");
    QSet<QByteArray> seen;
    for (const QByteArray &name : listing->split('\n')) {
        if (name.isEmpty())
            continue;
        bool inBundle = name == "Tarnwick.app" || name.startsWith("Tarnwick.app/");
        for (const QByteArray &part : name.split('/')) {
            if (part == "..")
                inBundle = false;
        }
        if (!inBundle || name.contains('\\'))
            return tr("the update package holds a file outside Tarnwick.app");
        if (seen.contains(name))
            return tr("the update package holds a file twice");
        seen.insert(name);
    }
    if (seen.isEmpty())
        return tr("the update holds no Tarnwick.app");
    return {};
}

bool CopyTree(const QString &from, const QString &to, const InstallFileOps &ops, int depth)
{
    if (depth > kMaxDepth)
        return false;
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink())
            return false;
        if (entry.isDir()) {
            if (!QDir().mkdir(target) || !CopyTree(entry.filePath(), target, ops, depth + 1))
                return false;
        } else if (!ops.copyFile(entry.filePath(), target)) {
            return false;
        }
    }
    // Last, so that a folder without write permission is filled first.
    return QFile::setPermissions(to, QFileInfo(from).permissions());
}

QString FreeNameBeside(const QString &folder, const QString &kind)
{
    for (;;) {
        const QString candidate = folder + QStringLiteral("/.Tarnwick.app-") + kind + QLatin1Char('-')
            + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (!Exists(candidate))
            return candidate;
    }
}

// Copies the new bundle beside the target and swaps it in.
QString ReplaceBundle(const QString &newBundle, const QString &target, const InstallFileOps &ops)
{
    const QString folder = QFileInfo(target).absolutePath();
    const QString staged = FreeNameBeside(folder, QStringLiteral("new"));
    if (!QDir().mkdir(staged))
        return tr("the new version cannot be copied into %1").arg(folder);
    if (!CopyTree(newBundle, staged, ops, 0)) {
        RemovePath(staged);
        return tr("the new version cannot be copied into %1").arg(folder);
    }

    QString old;
    if (Exists(target)) {
        old = FreeNameBeside(folder, QStringLiteral("old"));
        if (!ops.rename(target, old)) {
            RemovePath(staged);
            return tr("the installed version cannot be moved aside");
        }
    }
    if (!ops.rename(staged, target)) {
        if (!old.isEmpty())
            ops.rename(old, target);
        RemovePath(staged);
        return tr("the new version cannot be moved into place");
    }
    if (!old.isEmpty())
        RemovePath(old);
    return {};
}

} // namespace

QString InstallTarget(const QString &installedBundle)
{
    return QFileInfo(installedBundle).absolutePath() + QLatin1Char('/') + kBundleName;
}

QString InstallUpdate(const UpdateInstallation &installation, const InstallFileOps &givenOps)
{
    InstallFileOps ops = givenOps;
    if (!ops.copyFile)
        ops.copyFile = [](const QString &from, const QString &to) { return QFile::copy(from, to); };
    if (!ops.rename)
        ops.rename = [](const QString &from, const QString &to) {
            return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };

    const QString unpackFolder = installation.workFolder + QStringLiteral("/unpacked");
    const QString newBundle = unpackFolder + QLatin1Char('/') + kBundleName;
    RemovePath(unpackFolder);

    QString failure = CheckArchiveNames(installation.packagePath);
    if (failure.isEmpty()) {
        if (!QDir().mkdir(unpackFolder)
            || !RunTool(QStringLiteral("unzip"), {installation.packagePath, QStringLiteral("-d"), unpackFolder}))
            failure = tr("the update package cannot be unpacked");
        else if (QDir(unpackFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                 != QStringList{kBundleName})
            failure = tr("the update package holds a file outside Tarnwick.app");
    }
    QFile::remove(installation.packagePath);

    if (failure.isEmpty())
        failure = BundleSignature::Verify(newBundle, installation.publicKeyPath);
    if (failure.isEmpty())
        failure = ReplaceBundle(newBundle, InstallTarget(installation.installedBundle), ops);
    RemovePath(unpackFolder);
    return failure;
}
