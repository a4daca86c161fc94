#pragma once

#include <QVarLengthArray>

#include <algorithm>
#include <unordered_set>

// What a walk has been to (heap ids, blocks), so that a cycle ends it. Most
// walks of an item meet a few and keep them in place, without allocating;
// a long walk (a large table, a hostile file) goes on in a hash.
template <class T>
class VisitedSet
{
public:
    // True when value was not in the set yet; it is now.
    bool insert(const T &value)
    {
        if (m_hashed.empty()) {
            if (std::find(m_few.begin(), m_few.end(), value) != m_few.end())
                return false;
            if (m_few.size() < kFew) {
                m_few.push_back(value);
                return true;
            }
            m_hashed.insert(m_few.begin(), m_few.end());
        }
        return m_hashed.insert(value).second;
    }

    static constexpr qsizetype kFew = 16;

private:
    QVarLengthArray<T, kFew> m_few;
    std::unordered_set<T> m_hashed;
};
