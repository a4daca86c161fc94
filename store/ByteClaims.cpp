#include "store/ByteClaims.h"

#include <algorithm>

bool YieldsTo(const MetStructure &s, const MetStructure &claimant)
{
    // A trailer in the bytes a CRC vouches for was written with them; of
    // bytes both span, the one whose CRC holds has them as written.
    return claimant.proves() && s.overlaps(claimant) && (s.trailerIn(claimant) || s.check == BlockCrc::Fails);
}

template <class F>
void IndexClaims<F>::addPage(quint64 offset, ClaimKind kind)
{
    m_pages.push_back({offset, kind});
}

template <class F>
void IndexClaims<F>::seal()
{
    std::sort(m_pages.begin(), m_pages.end(),
              [](const PageClaim &a, const PageClaim &b) { return a.start != b.start ? a.start < b.start : a.kind < b.kind; });
    m_pages.erase(std::unique(m_pages.begin(), m_pages.end(),
                              [](const PageClaim &a, const PageClaim &b) { return a.start == b.start && a.kind == b.kind; }),
                  m_pages.end());
}

template <class F>
bool IndexClaims<F>::names(const MetStructure &s, ClaimKind kind, Id bid, quint32 size) const
{
    switch (kind) {
    case ClaimKind::Block: {
        if (!m_blocks || s.end != blockEnd(s.start, size))
            return false;
        auto it = std::lower_bound(m_blocks->begin(), m_blocks->end(), bid,
                                   [](const IndexedBlock<F> &b, Id key) { return b.bid < key; });
        for (; it != m_blocks->end() && it->bid == bid; ++it) {
            if (it->offset == s.start && it->size == size)
                return true;
        }
        return false;
    }
    case ClaimKind::NodeLeafPage:
        return m_nodeLeaves && s.end == s.start + F::kPageSize
            && std::binary_search(m_nodeLeaves->begin(), m_nodeLeaves->end(), s.start);
    case ClaimKind::BlockLeafPage:
    case ClaimKind::UpperPage:
        break;
    }
    const auto it = std::lower_bound(m_pages.begin(), m_pages.end(), s.start,
                                     [](const PageClaim &p, quint64 at) { return p.start < at; });
    return it != m_pages.end() && it->start == s.start && it->kind == kind && s.end == s.start + F::kPageSize;
}

template <class F>
IndexClaims<F>::Cursor::Cursor(const IndexClaims &claims, quint64 from) : m_pages(claims.m_pages)
{
    m_next = size_t(std::lower_bound(m_pages.begin(), m_pages.end(), from,
                                     [](const PageClaim &p, quint64 at) { return p.start < at; })
                    - m_pages.begin());
}

template <class F>
bool IndexClaims<F>::Cursor::takenFrom(const MetStructure &s, ClaimKind kind)
{
    m_named = false;
    while (m_next < m_pages.size() && m_pages[m_next].start < s.end)
        ++m_next;
    bool taken = false;
    // Pages are all of one size: those that start within a page's size
    // before s ends can overlap it.
    for (size_t k = m_next; k-- > 0 && m_pages[k].start + F::kPageSize > s.start;) {
        const bool named = m_pages[k].kind == kind && m_pages[k].start == s.start && s.end == s.start + F::kPageSize;
        m_named = m_named || named;
        taken = taken || !named;
    }
    return taken;
}

template class IndexClaims<Format2002>;
template class IndexClaims<Format2003>;
