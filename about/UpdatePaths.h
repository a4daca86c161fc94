#pragma once

#include "about/UpdateLeftovers.h"

#include <QString>

#include <memory>

// A fresh folder for one check or one download, private to this user (mode
// 0700, a new name in the temporary folder every time), marked as a work
// folder of ours and held as in use while the object lives, and removed with
// it.
class UpdateFolder {
public:
    // Null when none can be made.
    static std::unique_ptr<UpdateFolder> Make();
    ~UpdateFolder();
    UpdateFolder(const UpdateFolder &) = delete;
    UpdateFolder &operator=(const UpdateFolder &) = delete;

    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    UpdateFolder() = default;

    QString m_path;
    FolderInUse m_inUse;
};

// Where the update check and the download put their files and what the
// installation replaces.
namespace UpdatePaths {

// The running program's bundle: the folder two levels above the folder of
// the executable, as an absolute path.
QString InstalledBundle();

// The running bundle's update key, against which a new bundle is checked.
QString UpdateKeyPath();

// Replaces the installed bundle and its key for tests; empty texts put the
// real ones back.
void setInstalledBundle(const QString &bundle, const QString &keyPath);

} // namespace UpdatePaths
