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

bool CopyTree(const QString &from, const QString &to, const QString &relative, const InstallFileOps &ops,
              const InstallControl *control, int depth);

// Copies the folder from as the new folder to: private while it is filled,
// then given the bundle's folder mode.
bool CopyFolder(const QString &from, const QString &to, const QString &relative, const InstallFileOps &ops,
                const InstallControl *control, int depth)
{
    return ::mkdir(QFile::encodeName(to).constData(), 0700) == 0 && CopyTree(from, to, relative, ops, control, depth)
        && SetMode(to, kFolderMode);
}

// Copies the tree at from into the folder to.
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
            if (!CopyFolder(entry.filePath(), target, path, ops, control, depth + 1))
                return false;
        } else if (!ops.copyFile(entry.filePath(), target) || !SetMode(target, InstalledMode(path))) {
            return false;
        }
    }
    return true;
}

// A new work folder beside the target for one bundle, of the kind "new" or
// "old"; empty when none can be made.
QString MakeCopyFolder(const QString &folder, const char *kind, FolderInUse &held)
{
    return held.make(folder, [kind] { return UpdateLeftovers::FreshCopyName(kind); });
}

// The order where the names cannot be exchanged: the old bundle goes aside
// into a work folder of its own, the new one comes in, and both work folders
// are removed; a failure puts the old bundle back. The one moment without a
// Tarnwick.app is between the two moves: the old bundle then waits whole in
// its marked folder, which nothing removes while there is no Tarnwick.app.
QString RenameIntoPlace(const QString &copy, const QString &staged, FolderInUse &stagedInUse, const QString &target,
                        const InstallFileOps &ops)
{
    FolderInUse oldInUse;
    QString oldFolder;
    QString old;
    if (Exists(target)) {
        oldFolder = MakeCopyFolder(QFileInfo(target).absolutePath(), "old", oldInUse);
        old = oldFolder + QLatin1Char('/') + kBundleName;
        if (oldFolder.isEmpty() || !ops.rename(target, old)) {
            if (!oldFolder.isEmpty())
                oldInUse.remove(oldFolder);
            stagedInUse.remove(staged);
            return tr("the installed version cannot be moved aside");
        }
    }
    const bool moved = ops.rename(copy, target);
    // Should the old bundle not go back, its folder stays with it.
    const bool oldDone = moved || old.isEmpty() || ops.rename(old, target);
    stagedInUse.remove(staged);
    if (!oldFolder.isEmpty() && oldDone)
        oldInUse.remove(oldFolder);
    return moved ? QString() : tr("the new version cannot be moved into place");
}

// Copies the new bundle beside the target and swaps it in. The copy is made
// as Tarnwick.app inside a work folder of ours (marked and held), and the
// two bundles trade places between that folder and the target. So whenever
// the installation ends, killed as well, each bundle is either the one named
// Tarnwick.app or inside a marked folder that the next start removes; the
// installed bundle itself is never marked.
QString ReplaceBundle(const QString &newBundle, const QString &target, const InstallFileOps &ops,
                      InstallControl *control)
{
    const QString folder = QFileInfo(target).absolutePath();
    FolderInUse stagedInUse;
    const QString staged = MakeCopyFolder(folder, "new", stagedInUse);
    if (staged.isEmpty())
        return tr("the new version cannot be copied into %1").arg(folder);
    const QString copy = staged + QLatin1Char('/') + kBundleName;
    if (!CopyFolder(newBundle, copy, QString(), ops, control, 0)) {
        stagedInUse.remove(staged);
        return Cancelled(control) ? tr("cancelled") : tr("the new version cannot be copied into %1").arg(folder);
    }
    if (control && !control->commit()) {
        stagedInUse.remove(staged);
        return tr("cancelled");
    }
    // One step, so there is no moment without a Tarnwick.app; the copy's
    // name then holds the old bundle, which goes with the work folder.
    if (Exists(target) && ops.exchange(copy, target)) {
        stagedInUse.remove(staged);
        return {};
    }
    return RenameIntoPlace(copy, staged, stagedInUse, target, ops);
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

InstallFileOps RealInstallFileOps()
{
    InstallFileOps ops;
    ops.copyFile = [](const QString &from, const QString &to) { return QFile::copy(from, to); };
    ops.rename = [](const QString &from, const QString &to) {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    ops.exchange = ExchangeNames;
    return ops;
}

InstallResult InstallUpdate(const UpdateInstallation &installation, const InstallFileOps &givenOps)
{
    const InstallFileOps real = RealInstallFileOps();
    InstallFileOps ops = givenOps;
    if (!ops.copyFile)
        ops.copyFile = real.copyFile;
    if (!ops.rename)
        ops.rename = real.rename;
    if (!ops.exchange)
        ops.exchange = real.exchange;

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
