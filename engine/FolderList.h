#pragma once

#include "store/PstFormat.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

// The walk's list of the folders it has met, and the levels from which
// output paths are built.
//
// Names travel as the item reader delivers them: in a Unicode store the
// lower-case hexadecimal text of the name's UTF-16LE bytes, in an ANSI store
// the raw 8-bit bytes in the item's code page. At most kMaxFolderNameBytes
// are kept; a hexadecimal name is cut to whole bytes.

constexpr qsizetype kMaxFolderNameBytes = 767;

QByteArray BoundedFolderName(const QByteArray &name, bool hexText);

// A name of our own ("Lost&Found" ...) as the folder list of the format
// holds names.
template <class F>
QByteArray FolderListName(const QString &text)
{
    if constexpr (F::kUnicode) {
        QByteArray bytes;
        bytes.reserve(text.size() * 2);
        for (const QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        return bytes.toHex();
    } else {
        return text.toLatin1();
    }
}

// One folder met during a walk. Lost&Found entries (the "Lost&Found" folder
// and one "Lost&Found_<parent>" folder per missing parent) are kept apart
// from the real folders, so they never shadow a real folder's identifier.
template <class F>
struct FolderListEntry {
    using Id = typename F::Id;

    Id id = 0;
    Id parentId = 0;
    QByteArray name;
    qint32 kind = 0;
    quint32 codePage = 1252;     // of an ANSI name
    bool lostAndFound = false;
};

using FolderListEntry2002 = FolderListEntry<Format2002>;
using FolderListEntry2003 = FolderListEntry<Format2003>;

template <class F>
class FolderList {
public:
    using Id = typename F::Id;
    using Entry = FolderListEntry<F>;

    void clear()
    {
        std::vector<Entry>().swap(m_entries);
        m_firstOfId.clear();
        m_lostAndFound.clear();
    }
    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }

    // The first real folder entry of an identifier, in list order; null when none.
    const Entry *find(Id id) const
    {
        const qsizetype index = findIndex(id);
        return index < 0 ? nullptr : &m_entries[size_t(index)];
    }
    // Its place in the list; -1 when none.
    qsizetype findIndex(Id id) const { return m_firstOfId.value(id, -1); }
    const Entry &at(qsizetype index) const { return m_entries[size_t(index)]; }

    // Appends a real folder entry; an earlier entry of the same identifier
    // keeps being the one found.
    const Entry &add(Id id, Id parentId, const QByteArray &name, qint32 kind, quint32 codePage)
    {
        if (!m_firstOfId.contains(id))
            m_firstOfId.insert(id, size());
        return push(id, parentId, name, kind, codePage, false);
    }

    // The Lost&Found entry of an identifier (5 for "Lost&Found", the missing
    // parent's identifier for the folders below it), added once.
    const Entry *findLostAndFound(Id id) const
    {
        const qsizetype index = findLostAndFoundIndex(id);
        return index < 0 ? nullptr : &m_entries[size_t(index)];
    }
    qsizetype findLostAndFoundIndex(Id id) const { return m_lostAndFound.value(id, -1); }
    const Entry &addLostAndFound(Id id, Id parentId, const QByteArray &name)
    {
        if (const Entry *existing = findLostAndFound(id))
            return *existing;
        m_lostAndFound.insert(id, size());
        return push(id, parentId, name, 1, 1252, true);
    }

    const Entry &last() const { return m_entries.back(); }

private:
    const Entry &push(Id id, Id parentId, const QByteArray &name, qint32 kind, quint32 codePage,
                      bool lostAndFound)
    {
        m_entries.push_back(Entry{id, parentId, BoundedFolderName(name, F::kUnicode), kind, codePage,
                                  lostAndFound});
        return m_entries.back();
    }

    std::vector<Entry> m_entries;
    QHash<Id, qsizetype> m_firstOfId;
    QHash<Id, qsizetype> m_lostAndFound;
};

// One level of an output path: a folder's name as the folder list holds it,
// with what identifies the folder.
struct NameStackNode {
    QByteArray text;
    bool hexText = false;        // hexadecimal UTF-16LE (Unicode store)
    quint32 codePage = 1252;     // of 8-bit text
    quint64 folderId = 0;
    bool lostAndFound = false;
};

// The output paths of the folders a walk placed: one level per folder, below
// the level of the folder it lies in (kTop: directly in the output root). A
// folder's level is made once, so the path of a folder deep in a chain costs
// one level, not one per ancestor.
class FolderPaths {
public:
    static constexpr qsizetype kTop = -1;
    struct Level {
        qsizetype parent = kTop;
        NameStackNode name;
    };

    void clear() { std::vector<Level>().swap(m_levels); }
    qsizetype add(qsizetype parent, NameStackNode name)
    {
        m_levels.push_back(Level{parent, std::move(name)});
        return size() - 1;
    }
    const Level &level(qsizetype path) const { return m_levels[size_t(path)]; }
    qsizetype size() const { return qsizetype(m_levels.size()); }

private:
    std::vector<Level> m_levels;
};
