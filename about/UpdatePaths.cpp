#include "about/UpdatePaths.h"

#include "shell/BundlePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

std::unique_ptr<UpdateFolder> UpdateFolder::Make()
{
    QByteArray name =
        QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + QLatin1String(UpdateLeftovers::kUpdateFolderTemplate));
    // Made private (mode 0700) under a name nobody had.
    if (!::mkdtemp(name.data()))
        return nullptr;
    std::unique_ptr<UpdateFolder> folder(new UpdateFolder);
    folder->m_path = QFile::decodeName(name);
    // Until it is marked, no removal of leftovers takes it; once it is, it
    // is held.
    if (!folder->m_inUse.hold(folder->m_path))
        return nullptr;
    if (!folder->m_inUse.mark())
        return nullptr; // its end removes it
    return folder;
}

UpdateFolder::~UpdateFolder()
{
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
