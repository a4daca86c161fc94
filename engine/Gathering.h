#pragma once

#include "writers/ListedFile.h"

#include <QString>

// The end of a save: the calendar and contact files written by it are
// gathered into the folders "Calendar" and "Contact" of the output root, as
// their writers left them (a calendar ends in its closing line after every
// event; one given up keeps what it holds). A file is never overwritten,
// and a file that could not be placed stays where its writer put it.

// Copies source into folder under its own name, or, when that is taken,
// under g_nMoveCounter "_" name. g_nMoveCounter goes up by one on every call.
bool CopyToFolder(const QString &source, const QString &folder);

// Places source in folder as CopyToFolder names it, and removes the source
// only once the file is in place.
bool MoveToFolder(const QString &source, const QString &folder);

bool RemoveFile(const QString &path);

// Gathers the calendar files of a save (folder "Calendar") and its contact
// files (folder "Contact") into outputRoot, each list in its order and
// numbered by its position as CopyToFolder numbers them, a folder's contact
// files on the visit for its calendar; empties both lists, leaving
// g_nMoveCounter at the length of the last list with files. A list without
// files makes no folder. Returns the number of files that could not be
// placed.
int GatherCalendarAndContactFiles(ListedFiles &calendarFiles, ListedFiles &contactFiles,
                                  const QString &outputRoot);
