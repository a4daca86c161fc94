/*
 * Derives the bundle's Resources folder and its link list path from the executable's folder and
 * stores both in the two globals that other code reads.
 */
#include "shell/BundlePaths.h"

#include <QDir>

QString g_strResourcesPath;
QString g_strLinkPlistPath;

void SetBundlePaths(const QString &executableFolder)
{
    QDir folder(executableFolder);
    folder.cd(QStringLiteral(".."));
    folder.cd(QStringLiteral("Resources"));
    g_strResourcesPath = folder.absolutePath();
    g_strLinkPlistPath = g_strResourcesPath + QStringLiteral("/TarnwickLink.plist");
}
