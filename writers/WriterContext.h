#pragma once

#include "store/ScanRecords.h"
#include "writers/FolderOutputs.h"
#include "writers/MailDates.h"
#include "writers/OutputDirectory.h"

// The state of one save walk that the writers read and report into.
template <class F>
struct WriterContext {
    // Output directory of the current PST folder.
    OutputDirectory outputDir;

    // Items that could not be written (file not opened, write error).
    int failedItems = 0;
    // A save walk lets whole mails wait in their mailbox's buffer for one
    // write with the ones after them; otherwise each goes out as it is
    // written.
    bool batchMails = false;

    // Save mode: the output files kept open from item to item; closed when
    // the context is reset or ends, or by the walk when it ends. Items
    // counted as written before may be lost with them after all
    // (FolderOutputs::takeLostItems()).
    FolderOutputs outputs;
    // The local time zone, read as the pass begins.
    LocalTimeZone localTimeZone;
};
