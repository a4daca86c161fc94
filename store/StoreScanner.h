#pragma once

#include "store/ByteClaims.h"
#include "store/ScanFindings.h"

#include <memory>
#include <vector>

class PstFile;
class ScanProgress;

// How the scan splits the file: pieces of chunkBytes (rounded up to 16;
// 0: a default) scanned on up to threads threads (0: one per core, at
// most kMaxScanThreads). The result does not depend on either.
struct ScanSplit {
    int threads = 0;
    quint64 chunkBytes = 0;
};

// The whole-file scan: every 16-byte window from the start offset to the end
// of the file is tested as the tail of a node B-tree leaf page and, failing
// that, as a block trailer. Pages yield node entries (every slot up to the
// first empty one, also slots beyond the entry count); trailers whose CRC
// matches their data, or whose signature matches for blocks of 16 bytes or
// more (or beside a CRC that differs in one byte of its own only), yield
// blocks. The file is read in large pieces, and block CRCs come from
// running prefix values of the file's CRC, so the cost per window is
// constant. g_bAbortProcess ends the scan at the next window, keeping what
// was found.
//
// What the scan meets inside another structure's bytes is that structure's
// data (ByteClaims.h): read() meets everything, finish() keeps what the
// claims leave, the index's first, then those of the structures whose CRC
// holds.
//
// The entries of intact block B-tree leaf pages are kept: the store's own
// index takes its leaves from them, and without the index they are evidence
// of which copy of a block is current. For a store whose own index cannot
// be read, the scan also gathers page evidence for nodes: of the entries of
// one node, the one on the newest intact page (CRC right, highest page
// identifier) comes first.
//
// indexedNodeLeaves, where given: the places of the node B-tree leaf pages
// the store's own index names, sorted; the entries met only on other node
// pages are noted (olderNodes).
//
// Large files are scanned in chunks on several threads; what each chunk
// found is joined in file order, so the result is the one a single pass
// gives. Progress is reported on the calling thread, one activity step per
// 200 structures found in all.
template <class F>
class StoreScanner {
public:
    // The scan passes this many structures found between two activity steps.
    static constexpr int kHitsPerStep = 200;
    static constexpr int kMaxScanThreads = 8;
    static constexpr quint64 kChunkBytes = 8 << 20;

    StoreScanner(const PstFile &file, quint64 startOffset, ScanProgress *progress, bool pageEvidence = false,
                 ScanSplit split = {}, const std::vector<quint64> *indexedNodeLeaves = nullptr);
    ~StoreScanner();
    StoreScanner(const StoreScanner &) = delete;
    StoreScanner &operator=(const StoreScanner &) = delete;

    // Reads the file: every structure met, none dropped yet.
    void read();
    // The intact block B-tree leaf pages met, in file order (the index
    // takes its leaves from them).
    const BlockPages<F> &blockPagesMet() const;
    // What was found, once the index's claims and those of the structures
    // whose CRC holds took their bytes.
    ScanFindings<F> finish(const IndexClaims<F> &claims = {});

    // read() and finish() without the index's claims.
    static ScanFindings<F> scan(const PstFile &file, quint64 startOffset, ScanProgress *progress,
                                bool pageEvidence = false, ScanSplit split = {},
                                const std::vector<quint64> *indexedNodeLeaves = nullptr);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

extern template class StoreScanner<Format2002>;
extern template class StoreScanner<Format2003>;
