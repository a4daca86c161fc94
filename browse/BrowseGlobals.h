#pragma once

// Run state the folder records read. The engine sets it (engine/RunState.h
// includes this file), the folder records only read it.

// Format of the scanned store: 0 none, 1 ANSI, 2 Unicode.
extern int g_nPstType;

// Set by the walk while the item in hand goes to Lost&Found; the folder tree
// builders read it during their call.
extern bool g_bLostAndFoundItem;
