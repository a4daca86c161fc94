#pragma once

#include <QString>

// The bundle's Resources folder and the link list in it, set once at start
// (StartUp) and read by every window and dialog that shows a bundled file.
extern QString g_strResourcesPath;
extern QString g_strLinkPlistPath;
