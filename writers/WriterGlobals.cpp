#include "writers/WriterGlobals.h"

ListedFiles g_listCalendarFiles;
ListedFiles g_listContactFiles;
