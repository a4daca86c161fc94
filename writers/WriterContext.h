#pragma once

#include "store/ScanRecords.h"
#include "writers/FolderOutputs.h"
#include "writers/MailDates.h"
#include "writers/ListEntrySink.h"

#include <QString>

// What a writer does with an item; fixed when a pass starts.
enum class WriterMode {
    Save,       // append the item to its folder's output file
    ListEntry,  // build the item's row for the item list (scan walk)
    Preview,    // fill the preview buffers (one item, window thread)
};

// The state of one walk that the writers read and report into.
template <class F>
struct WriterContext {
    WriterMode mode = WriterMode::Save;

    // Output directory of the current PST folder: absolute, ends in "/".
    QString outputDir;

    // Set by message assembly when the recipient table held a complete To
    // (Cc) recipient.
    bool toRecipientSeen = false;
    bool ccRecipientSeen = false;

    // List-entry mode: the node of the item, whether the walk placed it in
    // Lost&Found rather than in its parent folder, and where the new rows
    // are announced (none: they are chained unannounced).
    const FolderTreeNode<F> *node = nullptr;
    bool lostAndFound = false;
    ListEntrySink<F> *entrySink = nullptr;

    // Items that could not be written (file not opened, write error).
    int failedItems = 0;

    // Save mode: the output files kept open from item to item; closed when
    // the context is reset or ends, or by the walk when it ends.
    FolderOutputs outputs;
    // The local time zone, read as the pass begins.
    LocalTimeZone localTimeZone;
};

// Runs the part of a writer that the context's mode calls for.
template <class F, class Save, class ListEntry, class Preview>
void RunInWriterMode(const WriterContext<F> &context, Save save, ListEntry listEntry, Preview preview)
{
    switch (context.mode) {
    case WriterMode::Save:
        save();
        break;
    case WriterMode::ListEntry:
        listEntry();
        break;
    case WriterMode::Preview:
        preview();
        break;
    }
}
