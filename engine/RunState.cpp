#include "engine/RunState.h"

bool g_bScanMode = true;
bool g_bWalkBatch = false;
std::atomic<bool> g_bThreadRunning{false};
bool g_bFolderTreeFound = false;
bool g_bSaveCheckedOnly = false;
bool g_bAddRootItem = true;
QString g_strSelectedPstPath;
QString g_strDestinationFolder;
QString g_strSaveTimestamp;
quint32 g_nStoreCodePage = 1252;
int g_nMoveCounter = 0;
