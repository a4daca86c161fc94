#pragma once

#include "store/ScanRecords.h"

#include <QString>

// The state of one save walk that the writers read and report into.
template <class F>
struct WriterContext {
    // Output directory of the current PST folder: absolute, ends in "/".
    QString outputDir;

    // Items that could not be written (file not opened, write error).
    int failedItems = 0;
};
