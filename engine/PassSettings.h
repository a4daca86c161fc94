#pragma once

#include "engine/PstFileIdentity.h"

#include <QString>

#include <optional>

// What a pass does with the items it walks; fixed when a pass starts. The
// walker hands every item of the pass to the one sink of its mode.
enum class WriterMode {
    Save,       // the writers append the item to its folder's output file
    ListEntry,  // the item's row for the item list (scan walk)
    Preview,    // the preview buffers (one item, window thread)
};

// What a pass works with, taken once when it starts: a flag changed while it
// runs changes nothing in it.
struct PassSettings {
    WriterMode mode = WriterMode::ListEntry;
    // The file the scan read, and what it was when scanned.
    QString pstPath;
    std::optional<PstFileIdentity> identity;
    // Save: the new output folder, without a trailing "/".
    QString outputRoot;
    // Save: only the checked and partially checked folders.
    bool saveCheckedOnly = false;
};
