#pragma once

#include "browse/BrowseGlobals.h"
#include "store/StoreGlobals.h"

#include <QString>

#include <atomic>

// Run state shared by the window thread and the worker. The window thread
// sets the inputs before it starts a pass; both sides read a pass's results
// only after its end signal. g_bAbortProcess and g_nNodeCounter live in the
// store (store/StoreGlobals.h), g_nPstType and g_bLostAndFoundItem in the
// row layer that reads them (browse/BrowseGlobals.h).

// 1 for a scan (and the preview), 0 for a save. The worker reads it once, when
// a pass starts, and hands the mode to the writers from then on.
extern bool g_bScanMode;

// 1 while a walk hands items to the writers, 0 while one item is loaded for
// the preview.
extern bool g_bWalkBatch;

// A pass is running: set when a pass is started, cleared by the worker at
// its end.
extern std::atomic<bool> g_bThreadRunning;

// The last pass that was not stopped found a node tree to walk.
extern bool g_bFolderTreeFound;

// The save writes only the checked and partially checked folders.
extern bool g_bSaveCheckedOnly;

// 1 until a scan's walk has reported the root folder; every pass sets it again.
extern bool g_bAddRootItem;

extern QString g_strSelectedPstPath;
extern QString g_strDestinationFolder;
// "(d MMM yyyy,hh-mm-ss)" of the save, chosen by the window.
extern QString g_strSaveTimestamp;

// Code page of the 8-bit folder names of the ANSI store a walk reads
// (StoreCodePage), set at the start of every ANSI walk; the folder tree
// builders read it during their call.
extern quint32 g_nStoreCodePage;

// Numbering of the files gathered into the Calendar and Contact folders.
extern int g_nMoveCounter;
