/*
 * Defines the two run-state globals, zero and clear until set.
 */
#include "browse/BrowseGlobals.h"

int g_nPstType = 0;
bool g_bLostAndFoundItem = false;
