#pragma once

#include <QtGlobal>

#include <unordered_map>

// A set of node identifiers (32 bits in both formats) asked for those that
// differ from a given one in exactly one byte: what one damaged byte of an
// index entry makes of an item's identifier. Each identifier is kept four times, once
// with each of its bytes cleared: two identifiers one byte apart share one
// of those keys, so a look-up costs four probes whatever the set holds,
// where comparing with every identifier held made counting a store's lost
// items quadratic.
class OneByteNeighbours {
public:
    // Holds an identifier, with a tag forEach hands back.
    void add(quint32 id, quint32 tag = 0)
    {
        for (int i = 0; i < 4; ++i)
            m_held.emplace(key(id, i), Held{id, tag});
    }

    bool empty() const { return m_held.empty(); }

    // Calls visit(id, tag) for each identifier held one byte apart from id,
    // until it returns true; whether it did. An identifier of more than 32
    // bits is no node's: none is.
    template <class Visit>
    bool forEach(quint64 id, const Visit &visit) const
    {
        if (id > 0xFFFFFFFFu)
            return false;
        for (int i = 0; i < 4 && !m_held.empty(); ++i) {
            const auto [from, to] = m_held.equal_range(key(quint32(id), i));
            for (auto it = from; it != to; ++it) {
                if (it->second.id != id && visit(it->second.id, it->second.tag))
                    return true;
            }
        }
        return false;
    }

    // Whether an identifier one byte apart from id is held.
    bool contains(quint64 id) const
    {
        return forEach(id, [](quint32, quint32) { return true; });
    }

private:
    struct Held {
        quint32 id;
        quint32 tag;
    };

    // The identifier with one byte cleared, and which one.
    static quint64 key(quint32 id, int byte) { return (quint64(byte) << 32) | (id & ~(0xFFu << (8 * byte))); }

    std::unordered_multimap<quint64, Held> m_held;
};
