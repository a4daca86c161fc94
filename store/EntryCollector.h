#pragma once

#include "store/LargeAllocator.h"
#include "store/PageCheck.h"
#include "store/PhantomEntries.h"
#include "store/ScanFindings.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <vector>

class PstFile;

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

    // pageFlags: PageFlag values of the entry's page. A page's entries are
    // added together.
    void add(const NbtEntry<Id> &e, quint64 pageOffset, quint8 pageFlags)
    {
        if (m_entries.size() >= std::numeric_limits<quint32>::max())
            return;
        if (m_pages.empty() || m_pages.back().offset != pageOffset)
            m_pages.push_back({pageOffset, m_entries.size()});
        m_pageFlags.push_back(pageFlags);
        m_entries.push_back({e.nid, e.bidData, e.bidSub, e.nidParent, quint32(m_entries.size())});
        if (m_pageEvidence)
            m_pageOffsets.push_back(pageOffset);
    }

    // Drops the entries of the pages whose places dropped (sorted) holds:
    // the bytes they lie in are another structure's.
    void dropPages(const std::vector<quint64> &dropped);

    // Takes the entries another collector met, as if met after these ones,
    // and empties it.
    void append(EntryCollector &&later)
    {
        for (const Page &p : later.m_pages)
            m_pages.push_back({p.offset, p.first + m_entries.size()});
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
        std::vector<Page>().swap(later.m_pages);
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
    void finish(ScanFindings<F> &out, const PstFile &file);

private:
    struct Found {
        Id nid, bidData, bidSub;
        quint32 nidParent;
        quint32 seq;
    };

    // Pages are read again only for nodes with several entries, which are
    // few, so the scan itself pays nothing for the evidence.
    Id pageBid(const PstFile &file, quint64 offset);

    // The newest page an entry was met on.
    Id entryAge(const PstFile &file, quint32 seq);

    void newestFirst(const PstFile &file);

    // The pages met, in order: each one's entries start at first.
    struct Page {
        quint64 offset;
        size_t first;
    };
    std::vector<Page> m_pages;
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
