/*
 * UpdateFolder ties a FolderInUse to one path: Make creates and holds the folder, and the
 * destructor removes it. The update paths come from the running bundle unless setInstalledBundle
 * has stored overrides, which live in function-local statics.
 */
#include "about/UpdatePaths.h"

#include "shell/BundlePaths.h"

#include <QCoreApplication>
#include <QDir>

std::unique_ptr<UpdateFolder> UpdateFolder::Make()
{
    std::unique_ptr<UpdateFolder> folder(new UpdateFolder);
    folder->m_path = folder->m_inUse.make(QDir::tempPath(), &UpdateLeftovers::FreshUpdateFolderName);
    // An empty path means make left nothing behind, so no object is returned and the destructor
    // skips the removal.
    if (folder->m_path.isEmpty())
        return nullptr;
    return folder;
}

UpdateFolder::~UpdateFolder()
{
    if (!m_path.isEmpty())
        m_inUse.remove(m_path);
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
    // For /A/Tarnwick.app/Contents/MacOS this gives /A/Tarnwick.app.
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
