#pragma once

#include <QString>

// The bundle's Resources folder and the link list in it, set once at start
// and read by every window and dialog that shows a bundled file.
extern QString g_strResourcesPath;
extern QString g_strLinkPlistPath;

// Sets both from the executable's folder: one level up, then into
// "Resources" (a step whose folder is missing is skipped).
void SetBundlePaths(const QString &executableFolder);
