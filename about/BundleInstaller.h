#pragma once

#include <QString>

#include <functional>

class InstallControl;

// Installs a downloaded update package: a zip archive holding "Tarnwick.app"
// at its top. The archive is unpacked within bounds (PackageArchive) into a
// work folder private to this user, the bundle's signature is checked against
// the running program's key, the version it carries (CFBundleVersion of
// Contents/Info.plist, covered by the signature) must be newer than the
// running one, and only then is the installed bundle replaced, in a way that
// cannot lose it: the new bundle is copied beside the target, as
// Tarnwick.app inside a work folder of its own (UpdateLeftovers), with fixed
// modes (folders and the programs in Contents/MacOS 0755, other files 0644,
// whatever the archive stored), then swapped in with one atomic exchange of
// the two names where the file system has it, so that the old bundle ends up
// in that work folder; elsewhere the old bundle is moved into a work folder
// of its own and the new one renamed in. The work folders go last. A failure
// at any step leaves or puts the old bundle back. A kill at any moment
// leaves a bundle named Tarnwick.app and marked work folders that the next
// start removes (but between the fallback's two moves: then the old bundle
// waits whole in its marked folder, which no start removes while there is
// no Tarnwick.app). First of all it removes what killed installations left.
// Runs on any thread: it touches no widget.
struct UpdateInstallation {
    QString packagePath;     // the downloaded zip; removed once unpacked
    QString workFolder;      // private folder to unpack into
    QString installedBundle; // absolute path of the running program's bundle
    QString publicKeyPath;   // the running bundle's Ed25519 key (PEM)
    QString runningVersion;  // the running program's version
    // Lets another thread stop it before the installed bundle is touched.
    InstallControl *control = nullptr;
};

struct InstallResult {
    QString failure; // empty on success, else the reason for the user
    QString version; // on success, the version the signed bundle carries
};

// File operations of the copy and the swap, replaceable so tests can make
// them fail or watch them.
struct InstallFileOps {
    std::function<bool(const QString &from, const QString &to)> copyFile;
    std::function<bool(const QString &from, const QString &to)> rename;
    // Swaps the two names in one step; false where the file system cannot.
    std::function<bool(const QString &first, const QString &second)> exchange;
};

// The real operations; InstallUpdate takes them for those left empty, and
// tests wrap them.
InstallFileOps RealInstallFileOps();

// The target: the installed bundle's folder followed by "/Tarnwick.app".
QString InstallTarget(const QString &installedBundle);

// Where a bundle carries its version, relative to the bundle.
inline constexpr char kBundleInfoPath[] = "Contents/Info.plist";

// The CFBundleVersion of the bundle's Info.plist; empty when there is none.
QString BundleVersion(const QString &bundlePath);

InstallResult InstallUpdate(const UpdateInstallation &installation, const InstallFileOps &ops = {});
