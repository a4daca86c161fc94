#include "store/StoreScanner.h"

#include "store/LargeAllocator.h"
#include "store/NodePageDamage.h"
#include "store/PhantomEntries.h"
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
#include <tuple>
#include <unordered_map>

namespace {

constexpr quint64 kReadSize = 256 << 10;
// Bytes kept before the current window: a block's data starts at most
// 8180 + 16 + 63 bytes before the end of its trailer, a page 496 bytes
// before its tail.
constexpr quint64 kHistory = 16 << 10;
// Bytes a window's tests may look at past its own 16 (the format probe's
// Unicode test of a 32-byte stretch).
constexpr quint64 kLookAhead = 16;
// Page tails the format probe counts.
constexpr int kProbeHits = 6;

quint64 roundDown(quint64 v, quint64 a) { return v / a * a; }

// Whether a page's CRC holds; crc: the CRC of the bytes its trailer's CRC
// covers.
template <class F>
bool pageCrcHolds(const uchar *page, quint32 crc)
{
    return PstCrc::holds(crc, PstBytes::u32(page + F::kPageCrcOffset));
}

// The identifier of a page whose CRC holds, else 0.
template <class F>
typename F::Id intactPageBid(const uchar *page, quint32 crc)
{
    return pageCrcHolds<F>(page, crc) ? F::readId(page + F::kPageBidOffset) : typename F::Id(0);
}

template <class F>
typename F::Id intactPageBid(const uchar *page)
{
    return intactPageBid<F>(page, PstCrc::compute(0, page, F::kPageCrcSize));
}

// Node entries in the order the scan met them, until duplicates are dropped.
template <class F>
class EntryCollector {
public:
    using Id = typename F::Id;

    // What the page an entry was met on is.
    enum PageFlag : quint8 {
        kDamagedPage = 1,   // its CRC fails, and its damage may have changed the entry (NodePageDamage)
        kOlderPage = 2,     // the store's index does not name it
        kLeftover = 4,      // the entry's slot lies beyond the page's entry count
    };

    explicit EntryCollector(bool pageEvidence) : m_pageEvidence(pageEvidence) {}

    // pageFlags: PageFlag values of the entry's page.
    void add(const NbtEntry<Id> &e, quint64 pageOffset, quint8 pageFlags)
    {
        if (m_entries.size() >= std::numeric_limits<quint32>::max())
            return;
        m_pageFlags.push_back(pageFlags);
        m_entries.push_back({e.nid, e.bidData, e.bidSub, e.nidParent, quint32(m_entries.size())});
        if (m_pageEvidence)
            m_pageOffsets.push_back(pageOffset);
    }

    // Takes the entries another collector met, as if met after these ones,
    // and empties it.
    void append(EntryCollector &&later)
    {
        for (size_t i = 0; i < later.m_entries.size(); ++i) {
            if (m_entries.size() >= std::numeric_limits<quint32>::max())
                break;
            Found e = later.m_entries[i];
            e.seq = quint32(m_entries.size());
            m_entries.push_back(e);
            m_pageFlags.push_back(later.m_pageFlags[i]);
            if (m_pageEvidence)
                m_pageOffsets.push_back(later.m_pageOffsets[i]);
        }
        decltype(m_entries)().swap(later.m_entries);
        std::vector<quint64>().swap(later.m_pageOffsets);
        decltype(m_pageFlags)().swap(later.m_pageFlags);
    }

    size_t size() const { return m_entries.size(); }
    void reserve(size_t count)
    {
        m_entries.reserve(count);
        m_pageFlags.reserve(count);
        if (m_pageEvidence)
            m_pageOffsets.reserve(count);
    }

    // Keeps the first of identical entries and splits them by parent. An
    // entry met only on damaged pages that is a phantom of an intact one
    // (PhantomEntries, with the reference counts of out's block pages) is
    // left out. With page evidence, of the entries of one node the one on
    // the newest intact page goes first. The identifiers of the entries
    // met on older pages alone go to out.olderNodes, the leftovers to
    // out.leftovers.
    void finish(ScanFindings<F> &out, const PstFile &file)
    {
        auto &v = m_entries;
        const auto fields = [](const Found &e) { return std::tie(e.nid, e.bidData, e.bidSub, e.nidParent); };
        std::sort(v.begin(), v.end(), [&](const Found &a, const Found &b) {
            return fields(a) != fields(b) ? fields(a) < fields(b) : a.seq < b.seq;
        });
        // The kept entries met on damaged pages alone, and the leftovers
        // (met beyond page entry counts alone), by seq.
        std::vector<quint32> damagedOnly;
        std::vector<quint32> leftovers;
        // The flags every page the last kept entry was met on has.
        quint8 everyPage = 0;
        const auto keep = [&](const Found &e) {
            if (everyPage & kDamagedPage)
                damagedOnly.push_back(e.seq);
            if (everyPage & kOlderPage)
                out.olderNodes.push_back(e.nid);
            if (everyPage & kLeftover)
                leftovers.push_back(e.seq);
        };
        size_t kept = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (kept > 0 && fields(v[kept - 1]) == fields(v[i])) {
                // The pages of an entry met more than once, for its age.
                if (m_pageEvidence)
                    m_repeats.push_back({v[kept - 1].seq, v[i].seq});
                everyPage &= m_pageFlags[v[i].seq];
                continue;
            }
            if (kept > 0)
                keep(v[kept - 1]);
            v[kept++] = v[i];
            everyPage = m_pageFlags[v[i].seq];
        }
        if (kept > 0)
            keep(v[kept - 1]);
        v.resize(kept);
        decltype(m_pageFlags)().swap(m_pageFlags);
        std::sort(out.olderNodes.begin(), out.olderNodes.end());
        out.olderNodes.erase(std::unique(out.olderNodes.begin(), out.olderNodes.end()), out.olderNodes.end());
        std::sort(leftovers.begin(), leftovers.end());
        const auto leftover = [&](const Found &e) { return std::binary_search(leftovers.begin(), leftovers.end(), e.seq); };
        if (!damagedOnly.empty()) {
            std::sort(damagedOnly.begin(), damagedOnly.end());
            const auto onlyDamaged = [&](const Found &e) {
                return std::binary_search(damagedOnly.begin(), damagedOnly.end(), e.seq);
            };
            const auto entry = [](const Found &e) { return NbtEntry<Id>{e.nid, e.bidData, e.bidSub, e.nidParent}; };
            std::vector<typename PhantomEntries<Id>::Named> suspects;
            for (const Found &e : v) {
                if (onlyDamaged(e))
                    suspects.push_back({entry(e), leftover(e)});
            }
            PhantomEntries<Id> phantoms(std::move(suspects));
            for (const Found &e : v) {
                if (!onlyDamaged(e))
                    phantoms.addIntact(entry(e), leftover(e));
            }
            for (const IndexedBlock<F> &b : out.blockPages.entries)
                phantoms.addReferences(b.bid, b.refs);
            std::erase_if(v, [&](const Found &e) { return onlyDamaged(e) && phantoms.isPhantom(entry(e)); });
        }
        std::sort(v.begin(), v.end(), [](const Found &a, const Found &b) {
            return a.nid != b.nid ? a.nid < b.nid : a.seq < b.seq;
        });
        if (m_pageEvidence)
            newestFirst(file);

        const auto withoutParent = size_t(std::count_if(v.begin(), v.end(), [](const Found &e) { return e.nidParent == 0; }));
        out.linksWithoutParent.reserve(withoutParent);
        out.linksWithParent.reserve(v.size() - withoutParent);
        for (const Found &e : v) {
            const NbtLink<F> link{e.nid, e.bidData, e.bidSub, Id(e.nidParent) == e.nid ? 0 : e.nidParent};
            (e.nidParent == 0 ? out.linksWithoutParent : out.linksWithParent).push_back(link);
            if (!leftovers.empty() && leftover(e))
                out.leftovers.push_back(link);
        }
        std::sort(out.leftovers.begin(), out.leftovers.end(), LinkOrder<F>());
        decltype(m_entries)().swap(v);
    }

private:
    struct Found {
        Id nid, bidData, bidSub;
        quint32 nidParent;
        quint32 seq;
    };

    // Pages are read again only for nodes with several entries, which are
    // few, so the scan itself pays nothing for the evidence.
    Id pageBid(const PstFile &file, quint64 offset)
    {
        const auto known = m_pageBidCache.find(offset);
        if (known != m_pageBidCache.end())
            return known->second;
        uchar page[F::kPageSize];
        const Id bid = file.readFully(offset, page, F::kPageSize) ? intactPageBid<F>(page) : Id(0);
        m_pageBidCache.emplace(offset, bid);
        return bid;
    }

    // The newest page an entry was met on.
    Id entryAge(const PstFile &file, quint32 seq)
    {
        Id age = pageBid(file, m_pageOffsets[seq]);
        const auto from = std::lower_bound(m_repeats.begin(), m_repeats.end(), std::pair<quint32, quint32>(seq, 0));
        for (auto it = from; it != m_repeats.end() && it->first == seq; ++it)
            age = qMax(age, pageBid(file, m_pageOffsets[it->second]));
        return age;
    }

    void newestFirst(const PstFile &file)
    {
        auto &v = m_entries;
        std::sort(m_repeats.begin(), m_repeats.end());
        for (size_t i = 0; i < v.size();) {
            size_t end = i + 1;
            while (end < v.size() && v[end].nid == v[i].nid)
                ++end;
            if (end - i > 1) {
                size_t newest = i;
                Id newestAge = entryAge(file, v[i].seq);
                for (size_t k = i + 1; k < end; ++k) {
                    const Id age = entryAge(file, v[k].seq);
                    if (age > newestAge) {
                        newest = k;
                        newestAge = age;
                    }
                }
                std::rotate(v.begin() + qsizetype(i), v.begin() + qsizetype(newest), v.begin() + qsizetype(newest + 1));
            }
            i = end;
        }
    }

    bool m_pageEvidence;
    std::vector<Found, LargeAllocator<Found>> m_entries;
    // With page evidence only: each entry's page by seq, and the (kept,
    // dropped) seq pairs of repeated entries.
    std::vector<quint64> m_pageOffsets;
    std::vector<std::pair<quint32, quint32>> m_repeats;
    std::unordered_map<quint64, Id> m_pageBidCache;
    // Each entry's PageFlag values, by seq.
    std::vector<quint8> m_pageFlags;
};

// A window onto the file: the bytes from base to end, with the CRC register
// of the file's bytes (from the first byte held) at every 64-byte boundary.
// Past the end of the file it holds zeros, and so it does where the file
// cannot be read: those pieces are noted, and nothing lying on them is
// taken (readable()).
class FileWindow {
public:
    // With the memory any chunk of the file needs.
    explicit FileWindow(const PstFile &file) : m_file(file) { restart(0, file.size()); }

    // Starts again for the windows from start, reading no further than
    // limit (nor the end of the file); the memory is kept where it suffices.
    void restart(quint64 start, quint64 limit)
    {
        m_base = roundDown(start > kHistory ? start - kHistory : 0, 4096);
        m_end = m_base;
        m_limit = qMin(limit, m_file.size());
        // A small file or chunk is held whole; 1024 bytes spare for the zeros
        // past its end.
        const quint64 rest = m_limit > m_base ? m_limit - m_base : 0;
        const quint64 capacity = qMin(kHistory + kReadSize, (rest + 63) / 64 * 64) + 1024;
        if (capacity > m_capacity) {
            m_capacity = capacity;
            // The CRC of a range reads the 64 bytes that end where it ends: the
            // slack in front keeps that inside the allocation for the first bytes.
            m_storage = std::make_unique_for_overwrite<uchar[]>(kSlack + m_capacity);
            std::memset(m_storage.get(), 0, kSlack);
            m_buffer = m_storage.get() + kSlack;
            m_prefix = std::make_unique_for_overwrite<quint32[]>(m_capacity / 64 + 1);
        }
        m_prefix[0] = 0;
        m_unreadable.clear();
        m_unreadableSinceRestart.clear();
    }

    quint64 base() const { return m_base; }
    quint64 end() const { return m_end; }
    const uchar *at(quint64 offset) const { return m_buffer + (offset - m_base); }

    // Makes the bytes up to at least offset + 16 available, dropping what lies
    // more than kHistory before offset.
    void advanceTo(quint64 offset)
    {
        const quint64 newBase = offset > kHistory ? roundDown(offset - kHistory, 4096) : 0;
        if (newBase > m_base) {
            const quint64 drop = newBase - m_base;
            std::memmove(m_buffer, m_buffer + drop, size_t(m_end - newBase));
            std::memmove(m_prefix.get(), m_prefix.get() + drop / 64, sizeof(quint32) * size_t((m_end - newBase) / 64 + 1));
            m_base = newBase;
            std::erase_if(m_unreadable, [&](const Range &r) { return r.second <= m_base; });
        }
        const quint64 fileSize = m_file.size();
        const quint64 room = m_base + m_capacity - 1024 - m_end;
        uchar *dst = m_buffer + (m_end - m_base);
        quint64 got = 0;
        if (m_end < m_limit) {
            const quint64 want = qMin(room, m_limit - m_end);
            bool failed = false;
            got = quint64(m_file.readAt(m_end, dst, qint64(want), &failed));
            if (failed)
                readPieces(m_end + got, m_end + want);
            else // cut under the scan: zeros, like the end of the file
                std::memset(dst + got, 0, size_t(want - got));
            got = want;
        }
        if (m_end + got >= fileSize) {
            // Zeros past the end, so that windows up to the file size can be read.
            std::memset(dst + got, 0, 64);
            got += 64;
        }
        const quint64 oldEnd = m_end;
        m_end += got;
        const quint64 from = (oldEnd - m_base) / 64;
        PstCrc::prefix64(m_prefix[from], m_buffer + from * 64, qint64((m_end - m_base) / 64 - from),
                         m_prefix.get() + from + 1);
    }

    // CRC of count bytes at start, which is a multiple of 64 held in the
    // window: the bytes up to the last 64-byte boundary from two prefix
    // values, the rest directly.
    Q_ALWAYS_INLINE quint32 crc(quint64 start, quint32 count) const
    {
        const quint64 first = (start - m_base) / 64;
        const quint64 whole = count / 64;
        return PstCrc::rangeCrc(m_prefix[first], m_prefix[first + whole], at(start) + whole * 64, count);
    }

    // None of the bytes from `from` up to `to` failed to read.
    bool readable(quint64 from, quint64 to) const
    {
        return m_unreadable.empty() || std::none_of(m_unreadable.cbegin(), m_unreadable.cend(), [&](const Range &r) {
                   return r.first < to && from < r.second;
               });
    }

    // Every piece noted as unreadable since restart(), in file order.
    const std::vector<std::pair<quint64, quint64>> &unreadableSinceRestart() const { return m_unreadableSinceRestart; }

private:
    using Range = std::pair<quint64, quint64>;

    // After a failed read, the rest is read again a sector at a time, so
    // that a bad sector costs only itself: what reads is kept, and only
    // the bytes that still fail become zeros noted as unreadable. A stop
    // ends it (each failing sector costs its retries, a long bad stretch
    // minutes); what it leaves unread is noted as unreadable too.
    void readPieces(quint64 from, quint64 to)
    {
        for (quint64 at = from; at < to;) {
            if (StopRequested()) {
                std::memset(m_buffer + (at - m_base), 0, size_t(to - at));
                noteUnreadable(at, to);
                return;
            }
            const quint64 end = qMin(roundDown(at, kSector) + kSector, to);
            uchar *dst = m_buffer + (at - m_base);
            bool failed = false;
            const quint64 got = quint64(m_file.readAt(at, dst, qint64(end - at), &failed));
            std::memset(dst + got, 0, size_t(end - at - got));
            if (failed)
                noteUnreadable(at + got, end);
            at = end;
        }
    }

    void noteUnreadable(quint64 from, quint64 to)
    {
        for (std::vector<Range> *pieces : {&m_unreadable, &m_unreadableSinceRestart}) {
            if (!pieces->empty() && pieces->back().second == from)
                pieces->back().second = to;
            else
                pieces->emplace_back(from, to);
        }
    }

    static constexpr quint64 kSector = 512;
    const PstFile &m_file;
    quint64 m_base = 0;
    quint64 m_end = 0;
    quint64 m_limit = 0;
    quint64 m_capacity = 0;
    static constexpr quint64 kSlack = 64;
    std::unique_ptr<uchar[]> m_storage;
    uchar *m_buffer = nullptr;
    std::unique_ptr<quint32[]> m_prefix;
    // Pieces of the file from base on that could not be read, in file order.
    std::vector<Range> m_unreadable;
    // The same, kept as the window moves on: what the scan tells of them.
    std::vector<Range> m_unreadableSinceRestart;
};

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
void readBlockPage(const uchar *page, quint64 pageOffset, quint32 crc, BlockPages<F> &out)
{
    using Id = typename F::Id;
    const Id pageBid = intactPageBid<F>(page, crc);
    if (pageBid == 0)
        return;
    out.pages.push_back({pageOffset, pageBid, out.entries.size()});
    const int count = page[F::kPageCountsOffset];
    for (int i = 0; i < count; ++i) {
        const uchar *e = page + i * F::kBtEntrySize;
        out.entries.push_back({Id(F::readId(e) & ~Id(1)), quint64(F::readId(e + F::kIdSize)),
                               PstBytes::u16(e + 2 * F::kIdSize), PstBytes::u16(e + 2 * F::kIdSize + 2)});
    }
}

// A format probe hit: a node B-tree leaf page tail of one format at pos.
struct ProbeHit {
    quint64 pos;
    bool unicode;
};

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

// The blocks a chunk found lately, which a page or block met after them
// may show to be none. A trailer met inside a node or block B-tree leaf
// page is bytes that read as one (in a block index page, one entry's byte
// count and reference count and the next entry's identifier fall on a
// trailer's fields), no block; so is one inside the data of a block whose
// CRC holds. Only a page whose CRC holds takes back a trailer whose own CRC
// holds too: a page whose CRC fails may be bytes that read as one, and so
// may a block (its CRC, 32 bits, holding by chance), which is then no
// reason to drop a block that proves itself. The blocks go to the chunk's
// builder as they are found; those shown to be none are taken back from
// its end.
template <class F>
class RecentBlocks {
public:
    // How far before the window it is met in a page or a block's data can
    // start: a block's data ends 16 bytes or fewer before its trailer and
    // starts at most 63 bytes before its byte count says.
    static constexpr quint64 kReach = quint64(kMaxBlockDataSize) + 64 + 16;

    explicit RecentBlocks(typename BlockIndex<F>::Builder &out) : m_out(out) {}

    // Once the chunk is scanned: the ring goes, as the chunk's findings
    // wait for the others.
    void release()
    {
        m_ring.reset();
        m_end = m_oldest = 0;
    }

    // A block found, its trailer at trailer.
    void add(typename F::Id bid, quint64 start, quint32 count, quint64 trailer, BlockCrc crc)
    {
        // The ring keeps the last ones, those a page or block met later
        // can reach among them.
        if (m_out.add(bid, typename F::Offset(start), count, crc))
            at(m_end++) = {trailer, crc};
    }

    // A page or block's data from `from` up to the window being tested:
    // the trailers found there are none (whole: a page whose CRC holds),
    // or those whose own CRC does not hold.
    Q_ALWAYS_INLINE void claim(quint64 from, bool whole)
    {
        // Mostly the last block found ends before it.
        if (m_end != m_oldest && at(m_end - 1).trailer >= from)
            takeBack(from, whole);
    }

private:
    struct Found {
        quint64 trailer;   // where its trailer starts
        BlockCrc crc;
    };

    Q_NEVER_INLINE void takeBack(quint64 from, bool whole)
    {
        const size_t oldest = qMax(m_oldest, m_end > kCapacity ? m_end - kCapacity : 0);
        size_t first = m_end - 1;
        while (first != oldest && at(first - 1).trailer >= from)
            --first;
        std::vector<bool> keep;
        qsizetype failed = 0;
        qsizetype none = 0;
        size_t kept = first;
        for (size_t i = first; i != m_end; ++i) {
            const Found found = at(i);
            keep.push_back(!whole && found.crc == BlockCrc::Holds);
            if (keep.back())
                at(kept++) = found;
            failed += found.crc == BlockCrc::Fails;
            none += found.crc == BlockCrc::None;
        }
        m_out.takeBack(keep, failed, none);
        // Those the dropped ones wrote over are gone.
        m_oldest = qMax(oldest, m_end > kCapacity ? m_end - kCapacity : 0);
        m_end = kept;
    }

    // At most one trailer per 16-byte window lies within reach of the one
    // being tested: the ring holds them all.
    static constexpr size_t kCapacity = 1024;
    static_assert(kCapacity > kReach / 16 + 1 && (kCapacity & (kCapacity - 1)) == 0);

    Found &at(size_t i) { return m_ring[i & (kCapacity - 1)]; }

    typename BlockIndex<F>::Builder &m_out;
    std::unique_ptr<Found[]> m_ring = std::make_unique<Found[]>(kCapacity);
    // The blocks the builder took, counted on: those from m_oldest (or the
    // last kCapacity of them) are in the ring, the last one at m_end - 1.
    size_t m_end = 0;
    size_t m_oldest = 0;
};

// What one chunk of the file yielded, in the order it was met.
template <class F>
struct ChunkFindings {
    ChunkFindings(bool pageEvidence, const std::vector<quint64> *indexedNodeLeaves)
        : entries(pageEvidence), indexedNodeLeaves(indexedNodeLeaves)
    {
    }

    typename BlockIndex<F>::Builder blocks;
    RecentBlocks<F> recent{blocks};
    EntryCollector<F> entries;
    // The node leaf pages the store's index names, sorted; null without it.
    const std::vector<quint64> *indexedNodeLeaves;
    BlockPages<F> blockPages;
    std::vector<quint64> nodePages;
    std::vector<ProbeHit> probe;
    // The pieces its window could not read (chunks' windows overlap).
    std::vector<std::pair<quint64, quint64>> unreadable;
    bool complete = false;
};

// What a scanning thread keeps from one chunk to the next: the structures
// found since its last activity step, and its window's memory.
struct ScanThread {
    explicit ScanThread(const PstFile &file) : window(file) {}
    int hits = 0;
    FileWindow window;
};

// The windows from next up to until, which the window holds with the
// bytes the probe looks at after them; next becomes the one after them.
// What they hold is the chunk's (kTake), or they are tested alone for the
// pages and blocks that show a block found to be none. False when a stop
// ends them. Kept out of line: inlined into scan(), its loop runs slower.
template <class F, bool kTake>
Q_NEVER_INLINE bool scanWindows(const PstFile &file, quint64 startOffset, quint64 &next, quint64 until,
                                ChunkFindings<F> &out, ScanThread &thread, const StepSink &steps)
{
    using Id = typename F::Id;
    constexpr int kTrailer = F::kBlockTrailerSize;

    FileWindow &window = thread.window;
    int &hits = thread.hits;
    const quint64 fileSize = file.size();
    auto &entries = out.entries;
    auto &blockPages = out.blockPages;
    auto &probe = out.probe;
    auto &recent = out.recent;
    // The CRC a page's trailer covers: from the running values where the
    // page starts on a 64-byte boundary, as pages of a store do.
    const auto pageCrc = [&](quint64 pageOffset) {
        return pageOffset % 64 == 0 ? window.crc(pageOffset, F::kPageCrcSize)
                                    : PstCrc::compute(0, window.at(pageOffset), F::kPageCrcSize);
    };

    quint64 off = next;
    while (off <= until) {
        window.advanceTo(off);
        const quint64 stop = qMin(until, window.end() - 16 - kLookAhead);
        for (; off <= stop; off += 16) {
            if (g_bAbortProcess.load(std::memory_order_relaxed))
                return false;
            const uchar *w = window.at(off);
            // The format probe's view: a Unicode page whose counts stand 8
            // bytes before the window, then an ANSI page whose counts start
            // it (unless the window 16 bytes further is a Unicode page's).
            if (kTake && probe.size() < size_t(kProbeHits)) {
                if (off >= startOffset + 16 && w[0] == kPageTypeNbt && w[1] == kPageTypeNbt
                    && IsNbtLeafPageTail<Format2003>(w - 8) && window.readable(off - 8, off + 16))
                    probe.push_back({off - 16, true});
                if (probe.size() < size_t(kProbeHits) && IsNbtLeafPageTail<Format2002>(w)
                    && !IsNbtLeafPageTail<Format2003>(w + 8) && window.readable(off, off + 16 + kLookAhead))
                    probe.push_back({off, false});
            }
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
                    if constexpr (kTake) {
                        const auto *named = out.indexedNodeLeaves;
                        readPage<F>(bytes, pageOffset, NodePageDamage::of<F>(bytes, crc), entries,
                                    named && !std::binary_search(named->begin(), named->end(), pageOffset));
                        out.nodePages.push_back(pageOffset);
                    }
                    recent.claim(pageOffset, pageCrcHolds<F>(bytes, crc));
                }
                hits += int(kTake);
            } else if (off >= F::kPageSize - 16
                       && IsBbtLeafPageTail<F>(w - (F::kPageSize - 16) + F::kPageCountsOffset)) {
                // Its trailer's byte count (0x8080) is no block's.
                if (window.readable(off + 16 - F::kPageSize, off + 16)) {
                    const quint64 pageOffset = off - (F::kPageSize - 16);
                    const uchar *bytes = w - (F::kPageSize - 16);
                    const quint32 crc = pageCrc(pageOffset);
                    if constexpr (kTake)
                        readBlockPage<F>(bytes, pageOffset, crc, blockPages);
                    recent.claim(pageOffset, pageCrcHolds<F>(bytes, crc));
                }
                hits += int(kTake);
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
                        bool crcHolds = false;
                        if (crcCanDecide) {
                            const quint32 crc = window.crc(start, count);
                            crcHolds = crc == t.crc || (signatureMatches && t.crc != 0 && PstCrc::holds(crc, t.crc));
                        }
                        if ((bySignature || crcHolds) && window.readable(start, off + 16)) {
                            const BlockCrc check = t.crc == 0 ? BlockCrc::None
                                : crcHolds                     ? BlockCrc::Holds
                                                               : BlockCrc::Fails;
                            if (check == BlockCrc::Holds)
                                recent.claim(start, false);
                            if constexpr (kTake) {
                                recent.add(t.bid, start, count, dataEnd, check);
                                ++hits;
                            }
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
// window sees whole; then, up to claimsUntil, tests the windows after them
// only for the pages and blocks that show a block met before last to be
// none (RecentBlocks), which the next chunk takes.
template <class F>
void scanChunk(const PstFile &file, quint64 startOffset, quint64 first, quint64 last, quint64 claimsUntil,
               ChunkFindings<F> &out, ScanThread &thread, const StepSink &steps)
{
    thread.window.restart(first, qMax(last, claimsUntil) + 16 + kLookAhead);
    quint64 off = first;
    out.complete = scanWindows<F, true>(file, startOffset, off, last, out, thread, steps)
        && scanWindows<F, false>(file, startOffset, off, claimsUntil, out, thread, steps);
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

// The probe's counts from the hits of the chunks, in file order.
PageTrailerCounts CountProbeHits(const std::vector<ProbeHit> &hits)
{
    PageTrailerCounts counts;
    for (size_t i = 0; i < hits.size() && i < size_t(kProbeHits); ++i)
        ++(hits[i].unicode ? counts.unicode : counts.ansi);
    return counts;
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
ScanFindings<F> StoreScanner<F>::scan(const PstFile &file, quint64 startOffset, ScanProgress *progress,
                                      bool pageEvidence, ScanSplit split,
                                      const std::vector<quint64> *indexedNodeLeaves)
{
    if (progress)
        progress->setActivityRange(kHitsPerStep);

    // Windows at startOffset, startOffset + 16, ... up to last, in chunks.
    const quint64 fileSize = file.size();
    const quint64 last = qMin(fileSize, F::kLastWindowOffset);
    const quint64 chunkBytes = split.chunkBytes ? (qBound<quint64>(16, split.chunkBytes, quint64(1) << 60) + 15) / 16 * 16
                                                : kChunkBytes;
    const size_t chunkCount = startOffset <= last ? size_t((last - startOffset) / chunkBytes + 1) : 0;
    std::vector<std::unique_ptr<ChunkFindings<F>>> chunks(chunkCount);
    const auto scanOne = [&](size_t i, ScanThread &thread, const StepSink &steps) {
        chunks[i] = std::make_unique<ChunkFindings<F>>(pageEvidence, indexedNodeLeaves);
        // Room for a block per 256 bytes (small blocks are dense in stores of
        // small mails), below the size LargeAllocator maps with huge pages:
        // growing by copies touches every record again.
        if (chunkCount > 1)
            chunks[i]->blocks.reserve(qsizetype(qMin<quint64>(chunkBytes / 256, (1 << 20) / sizeof(BlockLocation<F>))));
        const quint64 first = startOffset + quint64(i) * chunkBytes;
        const quint64 chunkLast = qMin(last, first + (chunkBytes - 16));
        // The windows after it that may hold a page or block reaching back
        // into it.
        const quint64 claimsUntil = chunkLast < last ? qMin(last, chunkLast + RecentBlocks<F>::kReach) : chunkLast;
        scanChunk<F>(file, startOffset, first, chunkLast, claimsUntil, *chunks[i], thread, steps);
        chunks[i]->unreadable = thread.window.unreadableSinceRestart();
        // Sorted here, on the chunk's thread, the blocks are merged at the end.
        if (chunkCount > 1)
            chunks[i]->blocks.sortFound();
    };

    const int cores = int(qMin<unsigned>(qMax(std::thread::hardware_concurrency(), 1u), kMaxScanThreads));
    const int threads = int(qMin<size_t>(size_t(split.threads > 0 ? split.threads : cores), chunkCount));
    if (threads <= 1) {
        ScanThread thread(file);
        const StepSink steps{progress, nullptr};
        for (size_t i = 0; i < chunkCount && !g_bAbortProcess.load(std::memory_order_relaxed); ++i)
            scanOne(i, thread, steps);
    } else {
        // One activity step per kHitsPerStep structures found in all, in
        // order, from this thread.
        std::atomic<quint64> found{0};
        quint64 stepsMade = 0;
        const auto report = [&] {
            for (const quint64 due = found.load(std::memory_order_relaxed) / kHitsPerStep; stepsMade < due; ++stepsMade) {
                if (progress)
                    progress->activityStep();
            }
        };
        const StepSink steps{nullptr, &found};
        RunOnThreads(file, chunkCount, threads, found, [&](size_t i, ScanThread &thread) { scanOne(i, thread, steps); },
                     report);
    }

    // The chunks joined in file order, up to the first one a stop cut short.
    size_t joined = 0;
    size_t entryCount = 0;
    for (; joined < chunkCount && chunks[joined]; ++joined) {
        entryCount += chunks[joined]->entries.size();
        if (!chunks[joined]->complete) {
            ++joined;
            break;
        }
    }
    typename BlockIndex<F>::Builder blocks;
    if (chunkCount > 1) {
        std::vector<typename BlockIndex<F>::Builder *> parts;
        for (size_t i = 0; i < joined; ++i)
            parts.push_back(&chunks[i]->blocks);
        blocks.mergeSorted(parts);
    } else if (joined == 1) {
        blocks = std::move(chunks[0]->blocks);
    }
    EntryCollector<F> entries(pageEvidence);
    BlockPages<F> blockPages;
    std::vector<quint64> nodePages;
    std::vector<ProbeHit> probe;
    std::vector<std::pair<quint64, quint64>> unreadable;
    entries.reserve(entryCount);
    bool probed = true;
    for (size_t i = 0; i < joined; ++i) {
        ChunkFindings<F> &c = *chunks[i];
        entries.append(std::move(c.entries));
        for (auto page : c.blockPages.pages) {
            page.first += blockPages.entries.size();
            blockPages.pages.push_back(page);
        }
        blockPages.entries.insert(blockPages.entries.end(), c.blockPages.entries.begin(), c.blockPages.entries.end());
        nodePages.insert(nodePages.end(), c.nodePages.begin(), c.nodePages.end());
        probe.insert(probe.end(), c.probe.begin(), c.probe.end());
        unreadable.insert(unreadable.end(), c.unreadable.begin(), c.unreadable.end());
        probed = probed && c.complete;
        chunks[i].reset();
    }
    chunks.clear();

    ScanFindings<F> out;
    out.unreadableBytes = CoveredBytes(std::move(unreadable));
    out.blocks = blocks.finish();
    out.blockPages = std::move(blockPages);
    entries.finish(out, file);
    out.nodePages = std::move(nodePages);
    // An ANSI scan ends at 4 GiB; the probe goes on to the end of the file,
    // from the scan's last window, whose hit is counted again there.
    PageTrailerCounts counts = CountProbeHits(probe);
    if (probed && fileSize > last && counts.ansi + counts.unicode < kProbeHits) {
        const quint64 from = qMax(startOffset, last);
        std::erase_if(probe, [&](const ProbeHit &h) { return h.pos >= from; });
        counts = CountProbeHits(probe);
        const PageTrailerCounts rest = CountPageTrailers(file, from, kProbeHits - counts.ansi - counts.unicode);
        counts.ansi += rest.ansi;
        counts.unicode += rest.unicode;
    }
    out.formatProbe = counts;
    return out;
}

template class StoreScanner<Format2002>;
template class StoreScanner<Format2003>;
