#include "store/StoreIndex.h"

#include "store/NodePageDamage.h"
#include "store/PstCrc.h"
#include "store/PstFile.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>

namespace {

using PstBytes::u16;

// Levels a B-tree of a file of this program's reach can have.
constexpr int kMaxLevel = 8;

using PageBytes = std::array<uchar, 512>;

// A page read at the place its parent names. One damaged byte fails the
// CRC, or only the identifier or one type byte (which the CRC does not
// cover; nor is a byte of the CRC field alone damage, PstCrc::holds); a
// page of which no more fails is damaged, one of which more
// fails is of no use (level -1). formHolds: its level, entry size and
// entry count are those of a page; a damaged leaf is of use without them
// (its slots can still be read one by one), other pages only with them.
struct PageRead {
    int level = -1;
    bool intact = false;
};

template <class F>
PageRead readPage(const PstFile &file, quint64 offset, typename F::Id bid, uchar pageType, int expectedLevel,
                  PageBytes &page)
{
    if (offset == 0 || offset > file.size() || file.size() - offset < page.size()
        || !file.readFully(offset, page.data(), qint64(page.size())))
        return {};
    const uchar *counts = page.data() + F::kPageCountsOffset;
    const uchar *type = page.data() + F::kPageTypeOffset;
    const quint32 crc = PstCrc::compute(0, page.data(), F::kPageCrcSize);
    const int failed = int(!PstCrc::holds(crc, PstBytes::u32(page.data() + F::kPageCrcOffset)))
        + int(F::readId(page.data() + F::kPageBidOffset) != bid) + int(type[0] != pageType) + int(type[1] != pageType);
    if (failed > 1)
        return {};
    const int level = counts[3];
    const int entrySize = level > 0 || pageType == kPageTypeBbt ? F::kBtEntrySize : F::kNbtEntrySize;
    const bool formHolds = level <= kMaxLevel && (expectedLevel < 0 || level == expectedLevel)
        && counts[2] == entrySize && counts[0] * entrySize <= F::kPageCountsOffset;
    if (formHolds)
        return {level, failed == 0};
    if (failed == 1 && expectedLevel == 0)
        return {0, false};
    return {};
}

// The entries of a node leaf page: up to its count when it is intact, else
// (its count may be the damaged byte) every slot up to the first empty one,
// as the scan reads pages; each with whether it is beyond doubt: its page
// intact, or the page's damage placed outside its slot (NodePageDamage).
template <class F, class Visit>
void visitNodeEntries(const uchar *page, bool intact, const Visit &visit)
{
    const int slotCount = intact ? page[F::kPageCountsOffset] : F::kNbtSlots;
    const NodePageDamage damage = intact ? NodePageDamage()
                                         : NodePageDamage::of<F>(page, PstCrc::compute(0, page, F::kPageCrcSize));
    for (int i = 0; i < slotCount; ++i) {
        const NbtEntry<typename F::Id> e = F::readNbtEntry(page + i * F::kNbtEntrySize);
        if (!intact && e.nid == 0 && e.bidData == 0)
            break;
        visit(e, !damage.doubts(i));
    }
}

} // namespace

template <class F>
std::optional<StoreIndex<F>> StoreIndex<F>::open(const PstFile &file, const std::optional<StoreHeader<F>> &header)
{
    if (!header)
        return std::nullopt;
    const Root nbt{header->nbtRoot.bid, header->nbtRoot.offset};
    const Root bbt{header->bbtRoot.bid, header->bbtRoot.offset};
    // The header's CRC vouches for the roots' places: a root page with one
    // damaged byte is still walked.
    PageBytes page;
    if (readPage<F>(file, nbt.offset, nbt.bid, kPageTypeNbt, -1, page).level < 0
        || readPage<F>(file, bbt.offset, bbt.bid, kPageTypeBbt, -1, page).level < 0)
        return std::nullopt;
    return StoreIndex(file, nbt, bbt);
}

template <class F>
void StoreIndex<F>::walk(Root root, uchar pageType, Id keyMask, const std::vector<Id> *wanted,
                         const std::function<bool(quint64 offset, Id bid)> &leafKnown,
                         const std::function<void(const uchar *page, bool intact)> &visitLeaf,
                         bool *aboveLeaves, bool *leavesRead, std::vector<PagePlace> *taken) const
{
    if (wanted && wanted->empty())
        return;
    struct Step {
        Root page;
        int level;   // -1: the root, any level
        size_t first, last;  // the wanted identifiers that may lie below
        bool vouched;        // named by an intact page (or by the header)
    };
    std::vector<Step> stack{{root, -1, 0, wanted ? wanted->size() : 0, true}};
    std::unordered_set<quint64> seen;
    PageBytes page;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (!seen.insert(step.page.offset).second)
            continue;
        if (step.level == 0 && leafKnown && leafKnown(step.page.offset, step.page.bid))
            continue;
        // A damaged page is only taken where an intact one names it: what it
        // names in turn must then be intact.
        const PageRead read = readPage<F>(*m_file, step.page.offset, step.page.bid, pageType, step.level, page);
        if (read.level < 0 || (!read.intact && !step.vouched)) {
            if (aboveLeaves && step.level != 0)
                *aboveLeaves = false;
            if (leavesRead && step.level == 0)
                *leavesRead = false;
            continue;
        }
        const int level = read.level;
        if (taken)
            taken->push_back({step.page.offset, level == 0});
        if (level == 0) {
            visitLeaf(page.data(), read.intact);
            continue;
        }
        const int count = page[F::kPageCountsOffset];
        // Entry i holds the keys from its own up to the next entry's; pushed
        // last to first, so the pages are read in key order.
        for (int i = count - 1; i >= 0; --i) {
            const uchar *e = page.data() + i * F::kBtEntrySize;
            const Root child{F::readId(e + F::kIdSize), quint64(F::readId(e + 2 * F::kIdSize))};
            if (!wanted) {
                stack.push_back({child, level - 1, 0, 0, read.intact});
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
            stack.push_back({child, level - 1, size_t(from - wanted->begin()), size_t(to - wanted->begin()),
                             read.intact});
        }
    }
}

template <class F>
std::vector<IndexedBlock<F>> StoreIndex<F>::blocks(const BlockPages<F> &scannedLeaves, std::vector<PagePlace> *taken) const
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
        if (taken)
            taken->push_back({offset, true});
        return true;
    };
    // A damaged leaf's entries may name wrong places: its blocks are left to
    // the scan's own evidence.
    walk(m_bbt, kPageTypeBbt, ~Id(1), nullptr, leafKnown, [&](const uchar *page, bool intact) {
        for (int i = 0; intact && i < page[F::kPageCountsOffset]; ++i) {
            const uchar *e = page + i * F::kBtEntrySize;
            out.push_back({Id(F::readId(e) & ~Id(1)), quint64(F::readId(e + F::kIdSize)), u16(e + 2 * F::kIdSize),
                           u16(e + 2 * F::kIdSize + 2)});
        }
    }, nullptr, nullptr, taken);
    // Pages are walked in key order: sorting is only needed where they disagree.
    const auto byBid = [](const IndexedBlock<F> &a, const IndexedBlock<F> &b) { return a.bid < b.bid; };
    if (!std::is_sorted(out.begin(), out.end(), byBid))
        std::stable_sort(out.begin(), out.end(), byBid);
    return out;
}

template <class F>
void StoreIndex<F>::nodes(const std::vector<Id> &wanted, const std::function<void(const NbtEntry<Id> &)> &visit,
                          bool *whole) const
{
    bool aboveLeaves = true;
    bool leavesIntact = true;
    walk(m_nbt, kPageTypeNbt, ~Id(0), &wanted, nullptr,
         [&](const uchar *page, bool intact) {
             leavesIntact = leavesIntact && intact;
             visitNodeEntries<F>(page, intact, [&](const NbtEntry<Id> &e, bool) { visit(e); });
         }, &aboveLeaves, &leavesIntact);
    if (whole)
        *whole = aboveLeaves && leavesIntact;
}

template <class F>
void StoreIndex<F>::unscannedNodes(const std::vector<quint64> &scannedPages,
                                   const std::function<void(const NbtEntry<Id> &, bool intact)> &visit) const
{
    walk(m_nbt, kPageTypeNbt, ~Id(0), nullptr,
         [&](quint64 offset, Id) { return std::binary_search(scannedPages.begin(), scannedPages.end(), offset); },
         [&](const uchar *page, bool intact) { visitNodeEntries<F>(page, intact, visit); });
}

template <class F>
std::optional<std::vector<quint64>> StoreIndex<F>::nodeLeaves(std::vector<PagePlace> *upperPages) const
{
    std::vector<quint64> named{m_nbt.offset};
    bool aboveLeaves = true;
    std::vector<PagePlace> taken;
    walk(m_nbt, kPageTypeNbt, ~Id(0), nullptr, [&](quint64 offset, Id) {
        named.push_back(offset);
        return true;
    }, [](const uchar *, bool) {}, &aboveLeaves, nullptr, &taken);
    if (upperPages)
        std::copy_if(taken.begin(), taken.end(), std::back_inserter(*upperPages), [](const PagePlace &p) { return !p.leaf; });
    if (!aboveLeaves)
        return std::nullopt;
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return named;
}

template class StoreIndex<Format2002>;
template class StoreIndex<Format2003>;
