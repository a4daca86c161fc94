#include "about/UpdatePaths.h"

#include "shell/BundlePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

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

std::unique_ptr<QTemporaryDir> MakeUpdateFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/Tarnwick-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    return folder;
}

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
