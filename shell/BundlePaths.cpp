#include "shell/BundlePaths.h"

QString g_strResourcesPath;
QString g_strLinkPlistPath;
