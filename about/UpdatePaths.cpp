#include "about/UpdatePaths.h"

#include "shell/BundlePaths.h"

#include <QCoreApplication>
#include <QDir>

UpdateFolder::UpdateFolder()
    : m_folder(QDir::tempPath() + QLatin1Char('/') + QLatin1String(UpdateLeftovers::kUpdateFolderTemplate))
{
}

std::unique_ptr<UpdateFolder> UpdateFolder::Make()
{
    // A removal of leftovers in another process may take a new folder before
    // it is held; then it is gone, and another is made.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::unique_ptr<UpdateFolder> folder(new UpdateFolder);
        if (!folder->m_folder.isValid())
            return nullptr;
        if (folder->m_inUse.hold(folder->m_folder.path()))
            return folder;
    }
    return nullptr;
}

namespace UpdatePaths {
namespace {

QString &InstalledOverride()
{
    static QString path;
    return path;
}

QString &KeyOverride()
{
    static QString path;
    return path;
}

} // namespace

QString InstalledBundle()
{
    if (!InstalledOverride().isEmpty())
        return InstalledOverride();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
}

QString UpdateKeyPath()
{
    if (!KeyOverride().isEmpty())
        return KeyOverride();
    return g_strResourcesPath + QStringLiteral("/UpdateKey.pem");
}

void setInstalledBundle(const QString &bundle, const QString &keyPath)
{
    InstalledOverride() = bundle;
    KeyOverride() = keyPath;
}

} // namespace UpdatePaths
