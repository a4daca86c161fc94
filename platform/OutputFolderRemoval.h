#pragma once

#include "platform/TreeRemoval.h"

// The save's name for the removal of an output folder it replaces.
inline bool RemoveOutputFolder(const QString &path)
{
    return RemoveTree(path);
}

namespace OutputFolderRemoval {
using TreeRemoval::setBeforeOpenHandler;
} // namespace OutputFolderRemoval
