#include "store/EntryCollector.h"

#include "store/PstFile.h"

template <class F>
void EntryCollector<F>::dropPages(const std::vector<quint64> &dropped)
{
    if (dropped.empty())
        return;
    std::vector<Page> pages;
    size_t kept = 0;
    for (size_t p = 0; p < m_pages.size(); ++p) {
        const size_t from = qMin(m_pages[p].first, m_entries.size());
        const size_t to = p + 1 < m_pages.size() ? qMin(m_pages[p + 1].first, m_entries.size()) : m_entries.size();
        if (std::binary_search(dropped.begin(), dropped.end(), m_pages[p].offset))
            continue;
        pages.push_back({m_pages[p].offset, kept});
        for (size_t i = from; i < to; ++i, ++kept) {
            m_entries[kept] = m_entries[i];
            m_entries[kept].seq = quint32(kept);
            m_pageFlags[kept] = m_pageFlags[i];
            if (m_pageEvidence)
                m_pageOffsets[kept] = m_pageOffsets[i];
        }
    }
    m_entries.resize(kept);
    m_pageFlags.resize(kept);
    if (m_pageEvidence)
        m_pageOffsets.resize(kept);
    m_pages = std::move(pages);
}

template <class F>
void EntryCollector<F>::finish(ScanFindings<F> &out, const PstFile &file)
{
    auto &v = m_entries;
    const auto fields = [](const Found &e) { return std::tie(e.nid, e.bidData, e.bidSub, e.nidParent); };
    std::sort(v.begin(), v.end(), [&](const Found &a, const Found &b) {
        return fields(a) != fields(b) ? fields(a) < fields(b) : a.seq < b.seq;
    });
    // The flags every page a kept entry was met on has, in its seq's place:
    // met on damaged pages alone, on older pages alone, and beyond page
    // entry counts alone (a leftover).
    auto &everyPage = m_pageFlags;
    bool anyDamaged = false;
    bool anyLeftover = false;
    const auto keep = [&](const Found &e) {
        const quint8 flags = everyPage[e.seq];
        anyDamaged = anyDamaged || (flags & kDamagedPage);
        anyLeftover = anyLeftover || (flags & kLeftover);
        if (flags & kOlderPage)
            out.olderNodes.push_back(e.nid);
    };
    size_t kept = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (kept > 0 && fields(v[kept - 1]) == fields(v[i])) {
            // The pages of an entry met more than once, for its age.
            if (m_pageEvidence)
                m_repeats.push_back({v[kept - 1].seq, v[i].seq});
            everyPage[v[kept - 1].seq] &= everyPage[v[i].seq];
            continue;
        }
        if (kept > 0)
            keep(v[kept - 1]);
        v[kept++] = v[i];
    }
    if (kept > 0)
        keep(v[kept - 1]);
    v.resize(kept);
    std::sort(out.olderNodes.begin(), out.olderNodes.end());
    out.olderNodes.erase(std::unique(out.olderNodes.begin(), out.olderNodes.end()), out.olderNodes.end());
    const auto leftover = [&](const Found &e) { return (everyPage[e.seq] & kLeftover) != 0; };
    if (anyDamaged) {
        const auto onlyDamaged = [&](const Found &e) { return (everyPage[e.seq] & kDamagedPage) != 0; };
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
        if (anyLeftover && leftover(e))
            out.leftovers.push_back(link);
    }
    std::sort(out.leftovers.begin(), out.leftovers.end(), LinkOrder<F>());
    decltype(m_entries)().swap(v);
    decltype(m_pageFlags)().swap(m_pageFlags);
}

template <class F>
typename EntryCollector<F>::Id EntryCollector<F>::pageBid(const PstFile &file, quint64 offset)
{
    const auto known = m_pageBidCache.find(offset);
    if (known != m_pageBidCache.end())
        return known->second;
    uchar page[F::kPageSize];
    const Id bid = file.readFully(offset, page, F::kPageSize) ? IntactPageBid<F>(page) : Id(0);
    m_pageBidCache.emplace(offset, bid);
    return bid;
}

template <class F>
typename EntryCollector<F>::Id EntryCollector<F>::entryAge(const PstFile &file, quint32 seq)
{
    Id age = pageBid(file, m_pageOffsets[seq]);
    const auto from = std::lower_bound(m_repeats.begin(), m_repeats.end(), std::pair<quint32, quint32>(seq, 0));
    for (auto it = from; it != m_repeats.end() && it->first == seq; ++it)
        age = qMax(age, pageBid(file, m_pageOffsets[it->second]));
    return age;
}

template <class F>
void EntryCollector<F>::newestFirst(const PstFile &file)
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

template class EntryCollector<Format2002>;
template class EntryCollector<Format2003>;
