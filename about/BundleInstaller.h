#pragma once

#include <QString>

#include <functional>

// Installs a downloaded update package: a zip archive holding "Tarnwick.app"
// at its top. The archive is unpacked with the unzip tool into a work folder
// private to this user, the bundle's signature is checked against the running
// program's key, and only then is the installed bundle replaced, in a way
// that cannot lose it: the new bundle is copied beside the target under a
// temporary name, the old bundle renamed away, the new one renamed in, and
// the old one removed last. A failure at any step leaves or puts the old
// bundle back.
struct UpdateInstallation {
    QString packagePath;     // the downloaded zip; removed once unpacked
    QString workFolder;      // private folder to unpack into
    QString installedBundle; // absolute path of the running program's bundle
    QString publicKeyPath;   // the running bundle's Ed25519 key (PEM)
};

// File operations of the copy and the swap, replaceable so tests can make
// them fail.
struct InstallFileOps {
    std::function<bool(const QString &from, const QString &to)> copyFile;
    std::function<bool(const QString &from, const QString &to)> rename;
};

// The target: the installed bundle's folder followed by "/Tarnwick.app".
QString InstallTarget(const QString &installedBundle);

// Runs the installation; empty on success, else the reason for the user.
QString InstallUpdate(const UpdateInstallation &installation, const InstallFileOps &ops = {});
