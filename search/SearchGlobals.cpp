/*
 * Defines the Find PST dialog's process-wide state; both flags start cleared.
 */
#include "search/SearchGlobals.h"

QString g_strFoundPstPath;
std::atomic<bool> g_bSearchRunning{false};
std::atomic<bool> g_bStopSearch{false};
QStringList g_listVolumeNames;
