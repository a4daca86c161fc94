#pragma once

#include "writers/ListedFile.h"

#include <QString>

// The end of a save: the calendar files written by it get their closing line,
// and the calendar and contact files are gathered into the folders
// "Calendar" and "Contact" of the output root. A file is never overwritten,
// and a file that could not be placed stays where its writer put it.

// Copies source into folder under its own name, or, when that is taken,
// under g_nMoveCounter "_" name. g_nMoveCounter goes up by one on every call.
bool CopyToFolder(const QString &source, const QString &folder);

// Places source in folder as CopyToFolder names it, and removes the source
// only once the file is in place.
bool MoveToFolder(const QString &source, const QString &folder);

bool RemoveFile(const QString &path);

// Closes and gathers the calendar files of a save (trailer "END:VCALENDAR"
// CR LF, folder "Calendar") and gathers its contact files (folder
// "Contact") into outputRoot, each list in its order and numbered by its
// position as CopyToFolder numbers them, a folder's contact files on the
// visit for its calendar; empties both lists, leaving g_nMoveCounter at the
// length of the last list with files. A list without files makes no folder.
// Returns the number of files that could not be closed or placed.
int GatherCalendarAndContactFiles(ListedFiles &calendarFiles, ListedFiles &contactFiles,
                                  const QString &outputRoot);
