#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// Where the update check and the download put their files and what the
// installation replaces.
namespace UpdatePaths {

// A fresh folder for one check or one download, private to this user (mode
// 0700, a new name in the temporary folder every time); removed with the
// object. Null when none can be made.
std::unique_ptr<QTemporaryDir> MakeUpdateFolder();

// The running program's bundle: the folder two levels above the folder of
// the executable, as an absolute path.
QString InstalledBundle();

// The running bundle's update key, against which a new bundle is checked.
QString UpdateKeyPath();

// Replaces the installed bundle and its key for tests; empty texts put the
// real ones back.
void setInstalledBundle(const QString &bundle, const QString &keyPath);

} // namespace UpdatePaths
