#include "store/StoreIndex.h"

#include "store/PstCrc.h"
#include "store/PstFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace {

using PstBytes::u16;

// [MS-PST] header: magic, partial CRC over the 471 bytes from offset 8,
// client magic "SM", version.
constexpr int kHeaderCrcStart = 8;
constexpr int kHeaderCrcSize = 471;
constexpr int kHeaderRead = 512;
// Levels a B-tree of a file of this program's reach can have.
constexpr int kMaxLevel = 8;

using PageBytes = std::array<uchar, 512>;

// The page at an offset when it is a whole, intact page of the given type
// and identifier; its level, or -1.
template <class F>
int readPage(const PstFile &file, quint64 offset, typename F::Id bid, uchar pageType, PageBytes &page)
{
    if (offset == 0 || offset > file.size() || file.size() - offset < page.size()
        || !file.readFully(offset, page.data(), qint64(page.size())))
        return -1;
    const uchar *counts = page.data() + F::kPageCountsOffset;
    const uchar *type = page.data() + F::kPageTypeOffset;
    if (type[0] != pageType || type[1] != pageType || F::readId(page.data() + F::kPageBidOffset) != bid
        || PstBytes::u32(page.data() + F::kPageCrcOffset) != PstCrc::compute(0, page.data(), F::kPageCrcSize))
        return -1;
    const int level = counts[3];
    const int entrySize = level > 0 || pageType == kPageTypeBbt ? F::kBtEntrySize : F::kNbtEntrySize;
    if (level > kMaxLevel || counts[2] != entrySize || counts[0] * entrySize > F::kPageCountsOffset)
        return -1;
    return level;
}

} // namespace

template <class F>
std::optional<StoreIndex<F>> StoreIndex<F>::open(const PstFile &file)
{
    uchar header[kHeaderRead];
    if (!file.readFully(0, header, kHeaderRead) || std::memcmp(header, "!BDN", 4) != 0
        || u16(header + 8) != 0x4D53)
        return std::nullopt;
    const int version = u16(header + 10);
    if (version < F::kHeaderVersionMin || version > F::kHeaderVersionMax
        || PstBytes::u32(header + 4) != PstCrc::compute(0, header + kHeaderCrcStart, kHeaderCrcSize))
        return std::nullopt;
    const Root nbt{F::readId(header + F::kHeaderNbtRoot), quint64(F::readId(header + F::kHeaderNbtRoot + F::kIdSize))};
    const Root bbt{F::readId(header + F::kHeaderBbtRoot), quint64(F::readId(header + F::kHeaderBbtRoot + F::kIdSize))};
    PageBytes page;
    if (readPage<F>(file, nbt.offset, nbt.bid, kPageTypeNbt, page) < 0
        || readPage<F>(file, bbt.offset, bbt.bid, kPageTypeBbt, page) < 0)
        return std::nullopt;
    return StoreIndex(file, nbt, bbt);
}

template <class F>
void StoreIndex<F>::walk(Root root, uchar pageType, Id keyMask, const std::vector<Id> *wanted,
                         const std::function<bool(quint64 offset, Id bid)> &leafKnown,
                         const std::function<void(const uchar *entry)> &visitLeafEntry) const
{
    if (wanted && wanted->empty())
        return;
    struct Step {
        Root page;
        int level;   // -1: the root, any level
        size_t first, last;  // the wanted identifiers that may lie below
    };
    std::vector<Step> stack{{root, -1, 0, wanted ? wanted->size() : 0}};
    std::unordered_set<quint64> seen;
    PageBytes page;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (!seen.insert(step.page.offset).second)
            continue;
        if (step.level == 0 && leafKnown && leafKnown(step.page.offset, step.page.bid))
            continue;
        const int level = readPage<F>(*m_file, step.page.offset, step.page.bid, pageType, page);
        if (level < 0 || (step.level >= 0 && level != step.level))
            continue;
        const int count = page[F::kPageCountsOffset];
        if (level == 0) {
            const int size = pageType == kPageTypeBbt ? F::kBtEntrySize : F::kNbtEntrySize;
            for (int i = 0; i < count; ++i)
                visitLeafEntry(page.data() + i * size);
            continue;
        }
        // Entry i holds the keys from its own up to the next entry's; pushed
        // last to first, so the pages are read in key order.
        for (int i = count - 1; i >= 0; --i) {
            const uchar *e = page.data() + i * F::kBtEntrySize;
            const Root child{F::readId(e + F::kIdSize), quint64(F::readId(e + 2 * F::kIdSize))};
            if (!wanted) {
                stack.push_back({child, level - 1, 0, 0});
                continue;
            }
            const Id low = i == 0 ? Id(0) : Id(F::readId(e) & keyMask);
            const bool bounded = i + 1 < count;
            const Id high = bounded ? Id(F::readId(e + F::kBtEntrySize) & keyMask) : Id(0);
            const auto from = std::lower_bound(wanted->begin() + qsizetype(step.first),
                                               wanted->begin() + qsizetype(step.last), low);
            const auto to = bounded ? std::lower_bound(from, wanted->begin() + qsizetype(step.last), high)
                                    : wanted->begin() + qsizetype(step.last);
            if (from == to)
                continue;
            stack.push_back({child, level - 1, size_t(from - wanted->begin()), size_t(to - wanted->begin())});
        }
    }
}

template <class F>
std::vector<IndexedBlock<F>> StoreIndex<F>::blocks(const BlockPages<F> &scannedLeaves) const
{
    std::vector<IndexedBlock<F>> out;
    out.reserve(scannedLeaves.entries.size());
    const auto &pages = scannedLeaves.pages;
    const auto leafKnown = [&](quint64 offset, Id bid) {
        const auto page = std::lower_bound(pages.begin(), pages.end(), offset,
                                           [](const auto &p, quint64 o) { return p.offset < o; });
        if (page == pages.end() || page->offset != offset || page->bid != bid)
            return false;
        const auto &entries = scannedLeaves.entries;
        out.insert(out.end(), entries.begin() + qsizetype(page->first),
                   entries.begin() + qsizetype(scannedLeaves.end(size_t(page - pages.begin()))));
        return true;
    };
    walk(m_bbt, kPageTypeBbt, ~Id(1), nullptr, leafKnown, [&](const uchar *e) {
        out.push_back({Id(F::readId(e) & ~Id(1)), quint64(F::readId(e + F::kIdSize)), u16(e + 2 * F::kIdSize)});
    });
    // Pages are walked in key order: sorting is only needed where they disagree.
    const auto byBid = [](const IndexedBlock<F> &a, const IndexedBlock<F> &b) { return a.bid < b.bid; };
    if (!std::is_sorted(out.begin(), out.end(), byBid))
        std::stable_sort(out.begin(), out.end(), byBid);
    return out;
}

template <class F>
void StoreIndex<F>::nodes(const std::vector<Id> &wanted, const std::function<void(const NbtEntry<Id> &)> &visit) const
{
    walk(m_nbt, kPageTypeNbt, ~Id(0), &wanted, nullptr, [&](const uchar *e) { visit(F::readNbtEntry(e)); });
}

template class StoreIndex<Format2002>;
template class StoreIndex<Format2003>;
