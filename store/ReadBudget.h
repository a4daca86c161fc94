#pragma once

#include <QtGlobal>

// The bytes the store readers may still read for one item. Every block read
// while the item is read takes its size from the budget; a read that does not
// fit is refused whole. Hostile files can name the same data many times over;
// the budget bounds the memory and the output of any one item. The budget
// also notes when the item is not read whole (a refused read, a data tree
// ended where it named a block a second time), so that the item is known to
// be cut.
class ReadBudget {
public:
    explicit ReadBudget(qint64 bytes) : m_left(bytes) {}

    // Takes bytes from the budget; false, and cut, when they do not fit.
    bool take(qint64 bytes)
    {
        if (!fits(bytes))
            return false;
        m_left -= bytes;
        return true;
    }
    // Whether bytes still fit, without taking them; cut when not.
    bool fits(qint64 bytes)
    {
        if (bytes <= m_left)
            return true;
        m_cut = true;
        return false;
    }
    void markCut() { m_cut = true; }
    bool cut() const { return m_cut; }

private:
    qint64 m_left;
    bool m_cut = false;
};
