#pragma once

#include <QtGlobal>

// The bytes the store readers may still read for one item. Every block read
// while the item is read takes its size from the budget; a read that does not
// fit is refused whole and marks the budget as exceeded, so that the item is
// known to be cut. Hostile files can name the same data many times over; the
// budget bounds the memory and the output of any one item.
class ReadBudget {
public:
    explicit ReadBudget(qint64 bytes) : m_left(bytes) {}

    // Takes bytes from the budget; false, and exceeded, when they do not fit.
    bool take(qint64 bytes)
    {
        if (!fits(bytes))
            return false;
        m_left -= bytes;
        return true;
    }
    // Whether bytes still fit, without taking them; exceeded when not.
    bool fits(qint64 bytes)
    {
        if (bytes <= m_left)
            return true;
        m_exceeded = true;
        return false;
    }
    bool exceeded() const { return m_exceeded; }

private:
    qint64 m_left;
    bool m_exceeded = false;
};
