#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// State of the Find PST dialog shared across the process.

// Path of the result row last clicked in any Find PST dialog, every byte
// find printed kept (PathFromBytes); what OK sends.
extern QString g_strFoundPstPath;

// A search thread is running its search. Set by the thread, cleared by the
// thread at its end or by a confirmed stop; Close refuses while it is set.
extern std::atomic<bool> g_bSearchRunning;

// Skip the search: set by a confirmed stop, cleared when a search starts.
extern std::atomic<bool> g_bStopSearch;

// Volume names listed for Look In; the dialog takes them over when it is built.
extern QStringList g_listVolumeNames;
