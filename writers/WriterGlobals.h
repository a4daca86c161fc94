#pragma once

#include "writers/ListedFile.h"

// Calendar and contact files created during the current save, in creation
// order. The writers append a file when they create it; the engine closes the
// calendars, gathers both lists into the output folder and empties them.
extern ListedFiles g_listCalendarFiles;
extern ListedFiles g_listContactFiles;
