#include "store/StoreScanner.h"

#include "store/EntryCollector.h"
#include "store/FileWindow.h"
#include "store/ChangedEntries.h"
#include "store/NodePageDamage.h"
#include "store/PageCheck.h"
#include "store/PstCrc.h"
#include "store/PstFile.h"
#include "store/ScanProgress.h"
#include "store/StoreGlobals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

quint64 roundDown(quint64 v, quint64 a) { return v / a * a; }

// How far before the end of its trailer a structure can start: a block's
// data ends 16 bytes or fewer before its trailer and starts at most 63
// bytes before its byte count says.
constexpr quint64 kReach = quint64(kMaxBlockDataSize) + 64 + 16;

// Whether a block's data is zero but for a few bytes, and not all zero:
// written as zeros, with a CRC of 0, and then changed.
bool ZeroButForAFew(const uchar *data, quint32 count)
{
    constexpr quint32 kMinSize = 256;
    if (count < kMinSize)
        return false;
    const quint32 allowed = qBound<quint32>(1, count / 1024, 8);
    quint32 nonZero = 0;
    for (quint32 i = 0; i < count; ++i) {
        if (data[i] != 0 && ++nonZero > allowed)
            return false;
    }
    return nonZero > 0;
}

// damage: where the page's damage lies. older: the store's index names
// other node leaf pages, not this one.
template <class F>
void readPage(const uchar *page, quint64 pageOffset, const NodePageDamage &damage, EntryCollector<F> &entries,
              bool older)
{
    using Id = typename F::Id;
    using Collector = EntryCollector<F>;
    const quint8 flags = older ? Collector::kOlderPage : 0;
    const int count = damage.entryCount;
    for (int slot = 0; slot < F::kNbtSlots; ++slot) {
        const NbtEntry<Id> e = F::readNbtEntry(page + slot * F::kNbtEntrySize);
        if (e.nid == 0 && e.bidData == 0)
            return;
        if (e.nid != 0 && e.nid == e.bidData && e.nid == e.bidSub && e.nid == Id(e.nidParent))
            continue;
        // An entry without node identifier names nothing a lookup could find.
        if (e.nid == 0)
            continue;
        entries.add(e, pageOffset,
                    quint8(flags | (damage.doubts(slot) ? Collector::kDamagedPage : 0)
                           | (slot >= count ? Collector::kLeftover : 0)));
    }
}

// An intact block B-tree leaf page with its entries, up to its entry count.
template <class F>
void readBlockPage(const uchar *page, quint64 pageOffset, typename F::Id pageBid, BlockPages<F> &out)
{
    using Id = typename F::Id;
    out.pages.push_back({pageOffset, pageBid, out.entries.size()});
    const int count = page[F::kPageCountsOffset];
    for (int i = 0; i < count; ++i) {
        const uchar *e = page + i * F::kBtEntrySize;
        out.entries.push_back({Id(F::readId(e) & ~Id(1)), quint64(F::readId(e + F::kIdSize)),
                               PstBytes::u16(e + 2 * F::kIdSize), PstBytes::u16(e + 2 * F::kIdSize + 2)});
    }
}

// Where the scan of a chunk passes its activity steps: straight to the
// progress on the calling thread, or into a count that thread reports from.
struct StepSink {
    ScanProgress *direct = nullptr;
    std::atomic<quint64> *shared = nullptr;

    void step(int hits) const
    {
        if (direct)
            direct->activityStep();
        else if (shared)
            shared->fetch_add(quint64(hits), std::memory_order_relaxed);
    }
};

enum class MetKind : quint8 { Block, NodePage, BlockPage };

// A structure a chunk met: its kind and its place in the chunk's list of
// that kind.
struct MetRef {
    MetKind kind;
    quint32 index;
};

// Where a structure met starts and ends.
struct Met {
    quint64 start;
    quint64 end;
    MetRef ref;
};

// The structures a chunk met lately, in the order of their ends: a new one
// that starts before one of them ends overlaps it.
class RecentStructures {
public:
    // Structures end 16 bytes apart at least: all within reach fit.
    static constexpr size_t kCapacity = 1024;
    static_assert(kCapacity > kReach / 16 + 1 && (kCapacity & (kCapacity - 1)) == 0);

    // Notes the overlaps n makes with those before it, older one first.
    Q_ALWAYS_INLINE void meet(const Met &n, std::vector<std::pair<MetRef, MetRef>> &overlaps)
    {
        // Mostly the last one ends before it starts.
        if (m_end != m_begin && at(m_end - 1).end > n.start)
            noteOverlaps(n, overlaps);
        if (m_end - m_begin == kCapacity)
            ++m_begin;
        at(m_end++) = n;
    }

    // Those whose bytes reach past from, in order.
    std::vector<Met> reachingPast(quint64 from) const
    {
        std::vector<Met> out;
        for (size_t i = m_begin; i != m_end; ++i) {
            if (at(i).end > from)
                out.push_back(at(i));
        }
        return out;
    }

    void release()
    {
        m_ring.reset();
        m_begin = m_end = 0;
    }

private:
    Q_NEVER_INLINE void noteOverlaps(const Met &n, std::vector<std::pair<MetRef, MetRef>> &overlaps)
    {
        size_t first = m_end;
        while (first != m_begin && at(first - 1).end > n.start)
            --first;
        for (size_t i = first; i != m_end; ++i)
            overlaps.push_back({at(i).ref, n.ref});
    }

    Met &at(size_t i) { return m_ring[i & (kCapacity - 1)]; }
    const Met &at(size_t i) const { return m_ring[i & (kCapacity - 1)]; }

    std::unique_ptr<Met[]> m_ring = std::make_unique<Met[]>(kCapacity);
    size_t m_begin = 0;
    size_t m_end = 0;
};

// What the claims made of a structure met.
enum class Fate : quint8 {
    Candidate,   // no claim of the index touches it
    Named,       // the index names it, at its place
    Taken,       // a structure the index names spans its bytes
    Lost,        // a structure whose CRC holds claims its bytes
};

bool Kept(Fate f) { return f == Fate::Candidate || f == Fate::Named; }

// What a chunk notes of a block beside its record.
struct BlockFacts {
    quint8 slack = 0;       // its bytes after its data, its trailer's among them
    BlockCrc crc = BlockCrc::Holds;
    bool unset = false;     // its trailer records no CRC, and its data has one that is not 0
    bool zeroLike = false;  // and its data is zero but for a few bytes
};

std::vector<BlockCrc> CrcsOf(const std::vector<BlockFacts> &facts)
{
    std::vector<BlockCrc> crcs(facts.size());
    std::transform(facts.begin(), facts.end(), crcs.begin(), [](const BlockFacts &f) { return f.crc; });
    return crcs;
}

// What one chunk of the file yielded, in the order it was met.
template <class F>
struct ChunkFindings {
    ChunkFindings(bool pageEvidence, const std::vector<quint64> *indexedNodeLeaves, quint64 first)
        : first(first), entries(pageEvidence), indexedNodeLeaves(indexedNodeLeaves)
    {
    }

    // Its first window.
    quint64 first;
    typename BlockIndex<F>::Builder blocks;
    std::vector<BlockFacts> blockFacts;
    EntryCollector<F> entries;
    // The node leaf pages the store's index names, sorted; null without it.
    const std::vector<quint64> *indexedNodeLeaves;
    // The node leaf pages met: place and what their CRC says.
    std::vector<std::pair<quint64, BlockCrc>> nodePages;
    BlockPages<F> blockPages;
    RecentStructures recent;
    // Pairs of structures met that overlap, the one met first first.
    std::vector<std::pair<MetRef, MetRef>> overlaps;
    // The structures that start before the chunk does, and those that end
    // where a later chunk's can reach: the overlaps across chunks.
    std::vector<Met> head;
    std::vector<Met> tail;
    // The pieces its window could not read (chunks' windows overlap).
    std::vector<std::pair<quint64, quint64>> unreadable;
    bool complete = false;

    // What the claims made of its blocks and node pages.
    std::vector<Fate> blockFates;
    std::vector<Fate> nodePageFates;
    // Whether a block of zeros changed may be among its blocks.
    bool zeroLike = false;

    Q_ALWAYS_INLINE void meet(const Met &n)
    {
        recent.meet(n, overlaps);
        if (n.start < first)
            head.push_back(n);
    }

    MetStructure blockBytes(size_t i) const
    {
        const BlockLocation<F> &b = blocks.found()[i];
        return {quint64(b.offset), quint64(b.offset) + b.size + blockFacts[i].slack, blockFacts[i].crc};
    }
    MetStructure nodePageBytes(size_t i) const
    {
        return {nodePages[i].first, nodePages[i].first + F::kPageSize, nodePages[i].second};
    }
};

// What a scanning thread keeps from one chunk to the next: the structures
// found since its last activity step, and its window's memory.
struct ScanThread {
    explicit ScanThread(const PstFile &file) : window(file) {}
    int hits = 0;
    FileWindow window;
};

// The windows from next up to until, which the window holds; next becomes
// the one after them. False when a stop ends them. Kept out of line:
// inlined into its caller, its loop runs slower.
template <class F>
Q_NEVER_INLINE bool scanWindows(const PstFile &file, quint64 &next, quint64 until, ChunkFindings<F> &out,
                                ScanThread &thread, const StepSink &steps)
{
    using Id = typename F::Id;
    constexpr int kTrailer = F::kBlockTrailerSize;

    FileWindow &window = thread.window;
    int &hits = thread.hits;
    const quint64 fileSize = file.size();
    // The CRC a page's trailer covers: from the running values where the
    // page starts on a 64-byte boundary, as pages of a store do.
    const auto pageCrc = [&](quint64 pageOffset) {
        return pageOffset % 64 == 0 ? window.crc(pageOffset, F::kPageCrcSize)
                                    : PstCrc::compute(0, window.at(pageOffset), F::kPageCrcSize);
    };

    quint64 off = next;
    while (off <= until) {
        window.advanceTo(off);
        const quint64 stop = qMin(until, window.end() - 16);
        for (; off <= stop; off += 16) {
            if (g_bAbortProcess.load(std::memory_order_relaxed))
                return false;
            const uchar *w = window.at(off);
            bool tryTrailer = true;
            bool page = false;
            // The window is the page's last 16 bytes: its counts stand 8
            // bytes before it in Unicode pages, at its start in ANSI ones.
            if constexpr (F::kUnicode) {
                if (w[0] == kPageTypeNbt && w[1] == kPageTypeNbt) {
                    tryTrailer = false;
                    page = off >= 16 && IsNbtLeafPageTail<F>(w - 8);
                }
            } else {
                page = IsNbtLeafPageTail<F>(w);
            }
            if (page) {
                if (off >= F::kPageSize - 16 && window.readable(off + 16 - F::kPageSize, off + 16)) {
                    const quint64 pageOffset = off - (F::kPageSize - 16);
                    const uchar *bytes = w - (F::kPageSize - 16);
                    const quint32 crc = pageCrc(pageOffset);
                    const BlockCrc check = PageCheck<F>(bytes, crc);
                    const auto *named = out.indexedNodeLeaves;
                    readPage<F>(bytes, pageOffset, NodePageDamage::of<F>(bytes, crc), out.entries,
                                named && !std::binary_search(named->begin(), named->end(), pageOffset));
                    out.meet({pageOffset, off + 16, {MetKind::NodePage, quint32(out.nodePages.size())}});
                    out.nodePages.emplace_back(pageOffset, check);
                }
                ++hits;
            } else if (off >= F::kPageSize - 16
                       && IsBbtLeafPageTail<F>(w - (F::kPageSize - 16) + F::kPageCountsOffset)) {
                // Its trailer's byte count (0x8080) is no block's. Only an
                // intact one is of use: evidence of where blocks are.
                if (window.readable(off + 16 - F::kPageSize, off + 16)) {
                    const quint64 pageOffset = off - (F::kPageSize - 16);
                    const uchar *bytes = w - (F::kPageSize - 16);
                    const Id pageBid = IntactPageBid<F>(bytes, pageCrc(pageOffset));
                    if (pageBid != 0) {
                        out.meet({pageOffset, off + 16, {MetKind::BlockPage, quint32(out.blockPages.pages.size())}});
                        readBlockPage<F>(bytes, pageOffset, pageBid, out.blockPages);
                    }
                }
                ++hits;
            } else if (tryTrailer) {
                // Its byte count first: most windows end there.
                const quint32 count = PstBytes::u16(w + 16 - kTrailer);
                const BlockTrailer<Id> t = count != 0 && count <= quint32(kMaxBlockDataSize)
                    ? F::readTrailer(w + 16 - kTrailer)
                    : BlockTrailer<Id>();
                if (t.bid != 0) {
                    const quint64 dataEnd = off + 16 - kTrailer;
                    const quint64 start = dataEnd >= count + 64 ? roundDown(dataEnd - count, 64) : 0;
                    if (start != 0 && start < fileSize && start + count <= fileSize) {
                        const bool signatureMatches = t.signature == BlockSignature(start, t.bid);
                        const bool bySignature = signatureMatches && t.signature != 0
                            && count >= quint32(kMinSignatureBlockSize);
                        // Zero bytes have CRC 0: a zero CRC alone would make a block
                        // of every zero-filled range in front of a window whose
                        // bytes happen to read as count, CRC 0 and an identifier.
                        const bool crcCanDecide = t.crc != 0 || signatureMatches;
                        // A CRC one byte off is the trailer's own damage only
                        // with the signature beside it. A block found by its
                        // signature keeps whether its CRC holds: the readers
                        // take a mismatch as damage. A CRC of 0 is none (writers
                        // that set no CRCs leave 0): no evidence either way.
                        quint32 crc = 0;
                        bool crcHolds = false;
                        if (crcCanDecide) {
                            crc = window.crc(start, count);
                            crcHolds = crc == t.crc || (signatureMatches && t.crc != 0 && PstCrc::holds(crc, t.crc));
                        }
                        if ((bySignature || crcHolds) && window.readable(start, off + 16)) {
                            const BlockCrc check = t.crc == 0 ? BlockCrc::None
                                : crcHolds                     ? BlockCrc::Holds
                                                               : BlockCrc::Fails;
                            const quint32 index = quint32(out.blocks.size());
                            if (out.blocks.add(t.bid, typename F::Offset(start), count, check)) {
                                BlockFacts facts;
                                facts.slack = quint8(off + 16 - start - count);
                                facts.crc = check;
                                facts.unset = t.crc == 0 && crc != 0;
                                facts.zeroLike = facts.unset && ZeroButForAFew(window.at(start), count);
                                out.blockFacts.push_back(facts);
                                out.zeroLike = out.zeroLike || facts.zeroLike;
                                out.meet({start, off + 16, {MetKind::Block, index}});
                            }
                            ++hits;
                        }
                    }
                }
            }
            if (hits >= StoreScanner<F>::kHitsPerStep) {
                steps.step(hits);
                hits = 0;
            }
        }
    }
    next = off;
    return true;
}

// Scans the windows at first, first + 16, ... up to last, which the
// window sees whole.
template <class F>
void scanChunk(const PstFile &file, quint64 first, quint64 last, ChunkFindings<F> &out, ScanThread &thread,
               const StepSink &steps)
{
    thread.window.restart(first, last + 16);
    quint64 off = first;
    out.complete = scanWindows<F>(file, off, last, out, thread, steps);
    // What a later chunk's structures can reach; the ring goes, as the
    // chunk's findings wait for the others.
    out.tail = out.recent.reachingPast(last + 16 > kReach ? last + 16 - kReach : 0);
    out.recent.release();
}

// Runs work(i, thread) for i = 0 .. count - 1 on threads threads, the lowest
// numbers first; thread is the thread's own ScanThread, whose count of
// structures found since its last activity step goes to found at its end. report()
// runs on the calling thread now and then while they work, and once after.
// An exception of a worker comes out here, once every thread has ended.
template <class Work, class Report>
void RunOnThreads(const PstFile &file, size_t count, int threads, std::atomic<quint64> &found, Work &&work,
                  Report &&report)
{
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    int running = threads;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            try {
                ScanThread thread(file);
                for (size_t i; !g_bAbortProcess.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;)
                    work(i, thread);
                found.fetch_add(quint64(thread.hits), std::memory_order_relaxed);
            } catch (...) {
                // No further chunk is started; the first failure is kept.
                next.store(count);
                const std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
            done.notify_one();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done.wait_for(lock, std::chrono::milliseconds(10), [&] { return running == 0; })) {
            lock.unlock();
            report();
            lock.lock();
        }
    }
    for (std::thread &t : pool)
        t.join();
    report();
    if (failure)
        std::rethrow_exception(failure);
}

// The bytes the pieces cover, each counted once: neighbouring chunks'
// windows read some bytes twice.
quint64 CoveredBytes(std::vector<std::pair<quint64, quint64>> pieces)
{
    std::sort(pieces.begin(), pieces.end());
    quint64 covered = 0;
    quint64 end = 0;
    for (const auto &[from, to] : pieces) {
        const quint64 start = qMax(from, end);
        if (to > start) {
            covered += to - start;
            end = to;
        }
    }
    return covered;
}

} // namespace

template <class F>
struct StoreScanner<F>::State {
    State(const PstFile &file, quint64 startOffset, ScanProgress *progress, bool pageEvidence, ScanSplit split,
          const std::vector<quint64> *indexedNodeLeaves)
        : file(file), startOffset(startOffset), progress(progress), pageEvidence(pageEvidence), split(split),
          indexedNodeLeaves(indexedNodeLeaves)
    {
    }

    const PstFile &file;
    quint64 startOffset;
    ScanProgress *progress;
    bool pageEvidence;
    ScanSplit split;
    const std::vector<quint64> *indexedNodeLeaves;
    int threads = 1;
    // What each chunk found, up to the first one a stop cut short.
    std::vector<std::unique_ptr<ChunkFindings<F>>> chunks;
    // The intact block leaf pages of all chunks, in file order; each
    // chunk's first one, and what the claims made of them.
    BlockPages<F> blockPages;
    std::vector<size_t> blockPageBase;
    std::vector<Fate> blockPageFates;

    // Runs work(i) for every chunk, on the scan's threads.
    template <class Work>
    void forEachChunk(Work &&work)
    {
        if (threads <= 1 || chunks.size() <= 1) {
            for (size_t i = 0; i < chunks.size(); ++i)
                work(i);
            return;
        }
        std::atomic<quint64> unused{0};
        RunOnThreads(file, chunks.size(), qMin(threads, int(chunks.size())), unused,
                     [&](size_t i, ScanThread &) { work(i); }, [] {});
    }

    MetStructure bytesOf(size_t chunk, MetRef ref) const
    {
        const ChunkFindings<F> &c = *chunks[chunk];
        switch (ref.kind) {
        case MetKind::Block:
            return c.blockBytes(ref.index);
        case MetKind::NodePage:
            return c.nodePageBytes(ref.index);
        case MetKind::BlockPage:
            break;
        }
        const quint64 at = blockPages.pages[blockPageBase[chunk] + ref.index].offset;
        return {at, at + F::kPageSize, BlockCrc::Holds};
    }

    Fate &fateOf(size_t chunk, MetRef ref)
    {
        ChunkFindings<F> &c = *chunks[chunk];
        switch (ref.kind) {
        case MetKind::Block:
            return c.blockFates[ref.index];
        case MetKind::NodePage:
            return c.nodePageFates[ref.index];
        case MetKind::BlockPage:
            break;
        }
        return blockPageFates[blockPageBase[chunk] + ref.index];
    }

    // Two structures met that overlap, the one met first first.
    struct Overlap {
        size_t chunkA;
        MetRef a;
        size_t chunkB;
        MetRef b;
    };

    void claimByIndexPages(const IndexClaims<F> &claims);
    std::vector<Overlap> overlaps() const;
    void settleOverlaps(const IndexClaims<F> &claims);
    void dropLost();
    void keepBlockPages();
};

template <class F>
StoreScanner<F>::StoreScanner(const PstFile &file, quint64 startOffset, ScanProgress *progress, bool pageEvidence,
                              ScanSplit split, const std::vector<quint64> *indexedNodeLeaves)
    : m_state(std::make_unique<State>(file, startOffset, progress, pageEvidence, split, indexedNodeLeaves))
{
}

template <class F>
StoreScanner<F>::~StoreScanner() = default;

template <class F>
void StoreScanner<F>::read()
{
    State &s = *m_state;
    const PstFile &file = s.file;
    if (s.progress)
        s.progress->setActivityRange(kHitsPerStep);

    // Windows at startOffset, startOffset + 16, ... up to last, in chunks.
    const quint64 fileSize = file.size();
    const quint64 last = qMin(fileSize, F::kLastWindowOffset);
    const quint64 chunkBytes = s.split.chunkBytes
        ? (qBound<quint64>(16, s.split.chunkBytes, quint64(1) << 60) + 15) / 16 * 16
        : kChunkBytes;
    const size_t chunkCount = s.startOffset <= last ? size_t((last - s.startOffset) / chunkBytes + 1) : 0;
    auto &chunks = s.chunks;
    chunks.resize(chunkCount);
    const auto scanOne = [&](size_t i, ScanThread &thread, const StepSink &steps) {
        const quint64 first = s.startOffset + quint64(i) * chunkBytes;
        chunks[i] = std::make_unique<ChunkFindings<F>>(s.pageEvidence, s.indexedNodeLeaves, first);
        // Room for a block per 256 bytes (small blocks are dense in stores of
        // small mails), below the size LargeAllocator maps with huge pages:
        // growing by copies touches every record again.
        if (chunkCount > 1)
            chunks[i]->blocks.reserve(qsizetype(qMin<quint64>(chunkBytes / 256, (1 << 20) / sizeof(BlockLocation<F>))));
        scanChunk<F>(file, first, qMin(last, first + (chunkBytes - 16)), *chunks[i], thread, steps);
        chunks[i]->unreadable = thread.window.unreadableSinceRestart();
    };

    const int cores = int(qMin<unsigned>(qMax(std::thread::hardware_concurrency(), 1u), kMaxScanThreads));
    s.threads = int(qMin<size_t>(size_t(s.split.threads > 0 ? s.split.threads : cores), chunkCount));
    if (s.threads <= 1) {
        ScanThread thread(file);
        const StepSink steps{s.progress, nullptr};
        for (size_t i = 0; i < chunkCount && !g_bAbortProcess.load(std::memory_order_relaxed); ++i)
            scanOne(i, thread, steps);
    } else {
        // One activity step per kHitsPerStep structures found in all, in
        // order, from this thread.
        std::atomic<quint64> found{0};
        quint64 stepsMade = 0;
        const auto report = [&] {
            for (const quint64 due = found.load(std::memory_order_relaxed) / kHitsPerStep; stepsMade < due; ++stepsMade) {
                if (s.progress)
                    s.progress->activityStep();
            }
        };
        const StepSink steps{nullptr, &found};
        RunOnThreads(file, chunkCount, s.threads, found,
                     [&](size_t i, ScanThread &thread) { scanOne(i, thread, steps); }, report);
    }

    // The chunks in file order, up to the first one a stop cut short.
    size_t joined = 0;
    for (; joined < chunkCount && chunks[joined]; ++joined) {
        if (!chunks[joined]->complete) {
            ++joined;
            break;
        }
    }
    chunks.resize(joined);
    for (const auto &c : chunks) {
        s.blockPageBase.push_back(s.blockPages.pages.size());
        for (auto page : c->blockPages.pages) {
            page.first += s.blockPages.entries.size();
            s.blockPages.pages.push_back(page);
        }
        s.blockPages.entries.insert(s.blockPages.entries.end(), c->blockPages.entries.begin(),
                                    c->blockPages.entries.end());
        c->blockPages.clear();
    }
}

template <class F>
const BlockPages<F> &StoreScanner<F>::blockPagesMet() const
{
    return m_state->blockPages;
}

// Each structure met in the bytes of a page the index read is that
// page's data, but for the page itself.
template <class F>
void StoreScanner<F>::State::claimByIndexPages(const IndexClaims<F> &claims)
{
    blockPageFates.assign(blockPages.pages.size(), Fate::Candidate);
    forEachChunk([&](size_t i) {
        ChunkFindings<F> &c = *chunks[i];
        c.blockFates.assign(size_t(c.blocks.size()), Fate::Candidate);
        c.nodePageFates.assign(c.nodePages.size(), Fate::Candidate);
        if (claims.isEmpty())
            return;
        // Nothing this chunk met ends before its first window.
        const auto settle = [](typename IndexClaims<F>::Cursor &cursor, const MetStructure &bytes, ClaimKind kind) {
            const bool taken = cursor.takenFrom(bytes, kind);
            return taken ? Fate::Taken : cursor.lastNamed() ? Fate::Named : Fate::Candidate;
        };
        typename IndexClaims<F>::Cursor blocks(claims, c.first);
        for (size_t k = 0; k < c.blockFates.size(); ++k)
            c.blockFates[k] = settle(blocks, c.blockBytes(k), ClaimKind::Block);
        typename IndexClaims<F>::Cursor nodePages(claims, c.first);
        for (size_t k = 0; k < c.nodePageFates.size(); ++k)
            c.nodePageFates[k] = settle(nodePages, c.nodePageBytes(k), ClaimKind::NodeLeafPage);
        typename IndexClaims<F>::Cursor pages(claims, c.first);
        const size_t end = i + 1 < chunks.size() ? blockPageBase[i + 1] : blockPages.pages.size();
        for (size_t k = blockPageBase[i]; k < end; ++k) {
            const quint64 at = blockPages.pages[k].offset;
            blockPageFates[k] = settle(pages, {at, at + F::kPageSize, BlockCrc::Holds}, ClaimKind::BlockLeafPage);
        }
    });
}

// The overlapping structures met, in every chunk and across chunks, the
// one met first first.
template <class F>
std::vector<typename StoreScanner<F>::State::Overlap> StoreScanner<F>::State::overlaps() const
{
    std::vector<Overlap> out;
    // The tails of the chunks before, within reach of the next one's head.
    std::vector<std::pair<size_t, Met>> before;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const ChunkFindings<F> &c = *chunks[i];
        for (const auto &[a, b] : c.overlaps)
            out.push_back({i, a, i, b});
        std::erase_if(before, [&](const auto &t) { return t.second.end + kReach <= c.first; });
        for (const Met &h : c.head) {
            for (const auto &[chunk, t] : before) {
                if (t.end > h.start)
                    out.push_back({chunk, t.ref, i, h.ref});
            }
        }
        for (const Met &t : c.tail)
            before.emplace_back(i, t);
    }
    return out;
}

// Of two structures that overlap, one the index names at its place takes
// the other's bytes. Of those the index leaves, one whose CRC holds claims
// the bytes of those that yield to it (YieldsTo), unless it yields itself
// to one that ends later: so the structures are weighed from the last one
// met back, each once those that end after it are settled.
template <class F>
void StoreScanner<F>::State::settleOverlaps(const IndexClaims<F> &claims)
{
    std::vector<Overlap> pairs = overlaps();
    const auto named = [&](size_t chunk, MetRef ref) {
        const MetStructure bytes = bytesOf(chunk, ref);
        switch (ref.kind) {
        case MetKind::Block: {
            const BlockLocation<F> &b = chunks[chunk]->blocks.found()[ref.index];
            return claims.names(bytes, ClaimKind::Block, b.bid, b.size);
        }
        case MetKind::NodePage:
            return claims.names(bytes, ClaimKind::NodeLeafPage);
        case MetKind::BlockPage:
            break;
        }
        return claims.names(bytes, ClaimKind::BlockLeafPage);
    };
    if (!claims.isEmpty()) {
        for (const Overlap &o : pairs) {
            Fate &fa = fateOf(o.chunkA, o.a);
            Fate &fb = fateOf(o.chunkB, o.b);
            if (fa == Fate::Taken || fb == Fate::Taken)
                continue;
            const bool na = fa == Fate::Named || named(o.chunkA, o.a);
            const bool nb = fb == Fate::Named || named(o.chunkB, o.b);
            fa = na ? Fate::Named : nb ? Fate::Taken : fa;
            fb = nb ? Fate::Named : na ? Fate::Taken : fb;
        }
    }
    // Pairs by the end of the one met first, the last first; each pair's
    // second one ends later still.
    std::stable_sort(pairs.begin(), pairs.end(), [&](const Overlap &x, const Overlap &y) {
        return bytesOf(x.chunkA, x.a).end > bytesOf(y.chunkA, y.a).end;
    });
    for (size_t i = 0; i < pairs.size();) {
        const MetStructure first = bytesOf(pairs[i].chunkA, pairs[i].a);
        Fate &fate = fateOf(pairs[i].chunkA, pairs[i].a);
        size_t end = i;
        while (end < pairs.size() && bytesOf(pairs[end].chunkA, pairs[end].a).end == first.end)
            ++end;
        for (size_t k = i; k < end && fate == Fate::Candidate; ++k) {
            const Overlap &o = pairs[k];
            if (fateOf(o.chunkB, o.b) == Fate::Candidate && YieldsTo(first, bytesOf(o.chunkB, o.b)))
                fate = Fate::Lost;
        }
        for (size_t k = i; k < end && fate == Fate::Candidate; ++k) {
            const Overlap &o = pairs[k];
            Fate &later = fateOf(o.chunkB, o.b);
            if (later == Fate::Candidate && YieldsTo(bytesOf(o.chunkB, o.b), first))
                later = Fate::Lost;
        }
        i = end;
    }
}

// Drops the structures whose bytes are another's.
template <class F>
void StoreScanner<F>::State::dropLost()
{
    forEachChunk([&](size_t i) {
        ChunkFindings<F> &c = *chunks[i];
        if (!std::all_of(c.blockFates.begin(), c.blockFates.end(), Kept)) {
            std::vector<bool> keep(c.blockFates.size());
            size_t kept = 0;
            for (size_t k = 0; k < keep.size(); ++k) {
                keep[k] = Kept(c.blockFates[k]);
                if (keep[k])
                    c.blockFacts[kept++] = c.blockFacts[k];
            }
            c.blockFacts.resize(kept);
            c.blocks.retain(keep, CrcsOf(c.blockFacts));
        }
        if (!std::all_of(c.nodePageFates.begin(), c.nodePageFates.end(), Kept)) {
            std::vector<quint64> dropped;
            size_t pagesKept = 0;
            for (size_t k = 0; k < c.nodePages.size(); ++k) {
                if (Kept(c.nodePageFates[k]))
                    c.nodePages[pagesKept++] = c.nodePages[k];
                else
                    dropped.push_back(c.nodePages[k].first);
            }
            c.nodePages.resize(pagesKept);
            c.entries.dropPages(dropped);
        }
        std::vector<Fate>().swap(c.blockFates);
        std::vector<Fate>().swap(c.nodePageFates);
    });
}

template <class F>
void StoreScanner<F>::State::keepBlockPages()
{
    if (std::all_of(blockPageFates.begin(), blockPageFates.end(), Kept)) {
        std::vector<Fate>().swap(blockPageFates);
        return;
    }
    BlockPages<F> kept;
    for (size_t k = 0; k < blockPages.pages.size(); ++k) {
        if (!Kept(blockPageFates[k]))
            continue;
        auto page = blockPages.pages[k];
        const size_t from = page.first;
        page.first = kept.entries.size();
        kept.pages.push_back(page);
        kept.entries.insert(kept.entries.end(), blockPages.entries.begin() + qsizetype(from),
                            blockPages.entries.begin() + qsizetype(blockPages.end(k)));
    }
    blockPages = std::move(kept);
    std::vector<Fate>().swap(blockPageFates);
}

template <class F>
ScanFindings<F> StoreScanner<F>::finish(const IndexClaims<F> &claims)
{
    State &s = *m_state;
    s.claimByIndexPages(claims);
    s.settleOverlaps(claims);
    s.dropLost();
    s.keepBlockPages();

    // A block recording no CRC whose data is zero but for a few bytes was
    // written as zeros where the store's writer sets CRCs (four in five of
    // its blocks at least carry one that holds): its other bytes are damage.
    quint64 proving = 0;
    quint64 unset = 0;
    if (std::any_of(s.chunks.begin(), s.chunks.end(), [](const auto &c) { return c->zeroLike; })) {
        for (const auto &c : s.chunks) {
            for (const BlockFacts &f : c->blockFacts) {
                proving += f.crc == BlockCrc::Holds;
                unset += f.unset;
            }
        }
    }
    const bool writerSetsCrcs = proving > 4 * unset;
    s.forEachChunk([&](size_t i) {
        ChunkFindings<F> &c = *s.chunks[i];
        if (writerSetsCrcs && c.zeroLike) {
            for (BlockFacts &f : c.blockFacts)
                f.crc = f.zeroLike ? BlockCrc::Fails : f.crc;
            c.blocks.retain({}, CrcsOf(c.blockFacts));
        }
        std::vector<BlockFacts>().swap(c.blockFacts);
        // Sorted here, on the chunk's thread, the blocks are merged at the end.
        if (s.chunks.size() > 1)
            c.blocks.sortFound();
    });

    auto &chunks = s.chunks;
    typename BlockIndex<F>::Builder blocks;
    if (chunks.size() > 1) {
        std::vector<typename BlockIndex<F>::Builder *> parts;
        for (const auto &c : chunks)
            parts.push_back(&c->blocks);
        blocks.mergeSorted(parts);
    } else if (chunks.size() == 1) {
        blocks = std::move(chunks[0]->blocks);
    }
    EntryCollector<F> entries(s.pageEvidence);
    size_t entryCount = 0;
    for (const auto &c : chunks)
        entryCount += c->entries.size();
    entries.reserve(entryCount);
    std::vector<quint64> nodePages;
    std::vector<quint64> damagedNodePages;
    std::vector<std::pair<quint64, quint64>> unreadable;
    for (auto &c : chunks) {
        entries.append(std::move(c->entries));
        for (const auto &page : c->nodePages) {
            nodePages.push_back(page.first);
            if (page.second == BlockCrc::Fails)
                damagedNodePages.push_back(page.first);
        }
        unreadable.insert(unreadable.end(), c->unreadable.begin(), c->unreadable.end());
        c.reset();
    }
    chunks.clear();

    ScanFindings<F> out;
    out.unreadableBytes = CoveredBytes(std::move(unreadable));
    out.blocks = blocks.finish();
    out.blockPages = std::move(s.blockPages);
    entries.finish(out, s.file);
    out.nodePages = std::move(nodePages);
    out.changedEntries = ChangedEntries<F>::read(s.file, damagedNodePages);
    return out;
}

template <class F>
ScanFindings<F> StoreScanner<F>::scan(const PstFile &file, quint64 startOffset, ScanProgress *progress,
                                      bool pageEvidence, ScanSplit split,
                                      const std::vector<quint64> *indexedNodeLeaves)
{
    StoreScanner scanner(file, startOffset, progress, pageEvidence, split, indexedNodeLeaves);
    scanner.read();
    return scanner.finish();
}

template class StoreScanner<Format2002>;
template class StoreScanner<Format2003>;
