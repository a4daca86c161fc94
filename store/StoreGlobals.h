#pragma once

#include <QtGlobal>

#include <atomic>

// Run state the store shares with the conversion engine and the window.

// Raised by the window to stop a pass; the scan polls it at every step.
extern std::atomic<bool> g_bAbortProcess;

// A stop has been asked for: loops of reads that may go on for long (a bad
// stretch of the disk) end early.
inline bool StopRequested()
{
    return g_bAbortProcess.load(std::memory_order_relaxed);
}

// Nodes made by the last tree rebuild; the walk's progress maximum.
extern std::atomic<quint32> g_nNodeCounter;
