#include "about/BundleInstaller.h"

#include "about/BundleSignature.h"
#include "about/InstallControl.h"
#include "about/PackageArchive.h"
#include "about/PlistFormat.h"
#include "about/UpdateInfo.h"
#include "about/UpdateLeftovers.h"
#include "platform/TreeRemoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kMaxDepth = 64;
const QString kBundleName = QStringLiteral("Tarnwick.app");
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kFileMode = 0644;

QString tr(const char *text)
{
    return QCoreApplication::translate("UpdateInstallation", text);
}

bool Exists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool Cancelled(const InstallControl *control)
{
    return control && control->cancelled();
}

// The programs are the files under Contents/MacOS; nothing is group- or
// world-writable.
mode_t InstalledMode(const QString &relative)
{
    return relative.startsWith(QLatin1String("Contents/MacOS/")) ? kProgramMode : kFileMode;
}

bool SetMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Copies the tree at from into the folder to, which keeps its own mode.
bool CopyTree(const QString &from, const QString &to, const QString &relative, const InstallFileOps &ops,
              const InstallControl *control, int depth)
{
    if (depth > kMaxDepth)
        return false;
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (Cancelled(control))
            return false;
        const QString target = to + QLatin1Char('/') + entry.fileName();
        const QString path = relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink())
            return false;
        if (entry.isDir()) {
            // Private while it is filled.
            if (::mkdir(QFile::encodeName(target).constData(), 0700) != 0
                || !CopyTree(entry.filePath(), target, path, ops, control, depth + 1)
                || !SetMode(target, kFolderMode))
                return false;
        } else if (!ops.copyFile(entry.filePath(), target) || !SetMode(target, InstalledMode(path))) {
            return false;
        }
    }
    return true;
}

QString FreeNameBeside(const QString &folder, const QString &kind)
{
    for (;;) {
        const QString candidate = folder + QLatin1Char('/') + QLatin1String(UpdateLeftovers::kInstallCopyPrefix) + kind
            + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (!Exists(candidate))
            return candidate;
    }
}

// A new private folder beside the target for the copy, held as in use and
// marked as ours. Empty when none can be made.
QString MakeHeldCopyFolder(const QString &folder, FolderInUse &held)
{
    return held.make(folder, [] { return UpdateLeftovers::FreshCopyName("new"); });
}

// A folder of ours beside the target that is done with: marked (again), so
// that what a kill or a removal cut short leaves of it goes at the next
// start, and removed. One that cannot be marked is removed all the same.
void RemoveDone(FolderInUse &folder, const QString &path)
{
    if (folder.mark())
        folder.remove(path);
    else
        RemoveTree(path);
}

// The order where the names cannot be exchanged: the old bundle goes aside,
// the new one comes in, the old one is removed; a failure puts it back as it
// was.
QString RenameIntoPlace(const QString &staged, FolderInUse &stagedInUse, const QString &target,
                        FolderInUse &oldInUse, mode_t oldMode, const InstallFileOps &ops)
{
    QString old;
    if (Exists(target)) {
        old = FreeNameBeside(QFileInfo(target).absolutePath(), QStringLiteral("old"));
        if (!ops.rename(target, old)) {
            RemoveDone(stagedInUse, staged);
            return tr("the installed version cannot be moved aside");
        }
        oldInUse.mark();
    }
    if (!ops.rename(staged, target)) {
        if (!old.isEmpty()) {
            oldInUse.unmark(oldMode);
            ops.rename(old, target);
        }
        RemoveDone(stagedInUse, staged);
        return tr("the new version cannot be moved into place");
    }
    if (!old.isEmpty())
        RemoveDone(oldInUse, old);
    return {};
}

// Copies the new bundle beside the target and swaps it in.
QString ReplaceBundle(const QString &newBundle, const QString &target, const InstallFileOps &ops,
                      InstallControl *control)
{
    const QString folder = QFileInfo(target).absolutePath();
    FolderInUse stagedInUse;
    const QString staged = MakeHeldCopyFolder(folder, stagedInUse);
    if (staged.isEmpty())
        return tr("the new version cannot be copied into %1").arg(folder);
    if (!CopyTree(newBundle, staged, QString(), ops, control, 0)) {
        RemoveDone(stagedInUse, staged);
        return Cancelled(control) ? tr("cancelled") : tr("the new version cannot be copied into %1").arg(folder);
    }
    if (control && !control->commit()) {
        RemoveDone(stagedInUse, staged);
        return tr("cancelled");
    }
    // The copy becomes the bundle: no marker in it, the bundle's mode.
    if (!stagedInUse.unmark(kFolderMode)) {
        RemoveDone(stagedInUse, staged);
        return tr("the new version cannot be copied into %1").arg(folder);
    }
    // The old bundle leaves its name now (for the staged one, or one of its
    // own); held, it is never taken for a leftover on the way.
    FolderInUse oldInUse;
    oldInUse.hold(target);
    struct stat oldInfo {};
    const mode_t oldMode = ::lstat(QFile::encodeName(target).constData(), &oldInfo) == 0 ? oldInfo.st_mode & 07777
                                                                                          : kFolderMode;
    // One step, so there is no moment without a Tarnwick.app; the staged
    // name then holds the old bundle.
    if (Exists(target) && ops.exchange(staged, target)) {
        RemoveDone(oldInUse, staged);
        return {};
    }
    return RenameIntoPlace(staged, stagedInUse, target, oldInUse, oldMode, ops);
}

bool ExchangeNames(const QString &first, const QString &second)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD,
                       QFile::encodeName(second).constData(), RENAME_EXCHANGE)
        == 0;
}

QString CheckVersion(const QString &bundle, const QString &running, QString &version)
{
    version = BundleVersion(bundle);
    if (!IsVersionNumber(version))
        return tr("the update carries no version");
    if (CompareVersionNumbers(version, running) == UpdateKind::None)
        return tr("the update's version %1 is not newer than the installed %2").arg(version, running);
    return {};
}

} // namespace

QString InstallTarget(const QString &installedBundle)
{
    return QFileInfo(installedBundle).absolutePath() + QLatin1Char('/') + kBundleName;
}

QString BundleVersion(const QString &bundlePath)
{
    const QString path = bundlePath + QLatin1Char('/') + QLatin1String(kBundleInfoPath);
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return QSettings(path, XmlPlistFormat()).value(QStringLiteral("CFBundleVersion")).toString().trimmed();
}

InstallResult InstallUpdate(const UpdateInstallation &installation, const InstallFileOps &givenOps)
{
    InstallFileOps ops = givenOps;
    if (!ops.copyFile)
        ops.copyFile = [](const QString &from, const QString &to) { return QFile::copy(from, to); };
    if (!ops.rename)
        ops.rename = [](const QString &from, const QString &to) {
            return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
    if (!ops.exchange)
        ops.exchange = ExchangeNames;

    const QString unpackFolder = installation.workFolder + QStringLiteral("/unpacked");
    const QString newBundle = unpackFolder + QLatin1Char('/') + kBundleName;
    RemoveTree(unpackFolder);
    // What killed installations left behind goes first.
    UpdateLeftovers::Remove(QDir::tempPath(), InstallTarget(installation.installedBundle));

    InstallResult result;
    if (::mkdir(QFile::encodeName(unpackFolder).constData(), 0700) != 0)
        result.failure = tr("the update package cannot be unpacked");
    else
        result.failure = PackageArchive::Unpack(installation.packagePath, unpackFolder, installation.control);
    QFile::remove(installation.packagePath);

    if (result.failure.isEmpty())
        result.failure = BundleSignature::Verify(newBundle, installation.publicKeyPath);
    if (result.failure.isEmpty())
        result.failure = CheckVersion(newBundle, installation.runningVersion, result.version);
    if (result.failure.isEmpty())
        result.failure =
            ReplaceBundle(newBundle, InstallTarget(installation.installedBundle), ops, installation.control);
    RemoveTree(unpackFolder);
    if (!result.failure.isEmpty())
        result.version.clear();
    return result;
}
