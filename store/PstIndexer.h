#pragma once

#include "store/ScanRecords.h"
#include "store/StoreScanner.h"

#include <QString>

class ScanProgress;

// The scan pass of one PST file in one format: opens the file (regular files
// only), runs the whole-file scan from 0x47F0, rebuilds the node tree,
// guesses the block encoding and closes the file. The record is emptied
// first; afterwards it holds the blocks, the tree (firstTopLevel() not null
// when a node tree was found), the crypt method and the bytes a cut file
// lacks. A file that cannot be
// opened leaves it empty. Progress goes to the callback: the show call and
// the stage range (5, "Scanning File. Please wait..."), then, once the file
// is open, five stage steps ("Overall Scanning progress") around the scan,
// which reports its own activity range and steps.
template <class F>
class PstIndexer {
public:
    static constexpr quint64 kScanStart = 0x47F0;

    explicit PstIndexer(ScanProgress *progress = nullptr) : m_progress(progress) {}

    void scanPstFile(const QString &path, PstScanData<F> &data);

    // How the whole-file scan splits the file (tests and benchmarks).
    void setScanSplit(ScanSplit split) { m_split = split; }

private:
    ScanProgress *m_progress;
    ScanSplit m_split;
};

extern template class PstIndexer<Format2002>;
extern template class PstIndexer<Format2003>;
