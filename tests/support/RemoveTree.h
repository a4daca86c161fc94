#pragma once

#include <QString>

// Removes a folder with everything in it, however deep: one level at a
// time, relative to descriptors, with a few descriptors open at any time
// (QDir::removeRecursively stops where a path grows longer than the system
// takes). Links are removed, never followed. False when anything stayed.
bool RemoveTree(const QString &path);
