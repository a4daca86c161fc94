#pragma once

#include "store/PstCrc.h"

#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

class PstFile;

// A window onto the file: the bytes from base to end, with the CRC register
// of the file's bytes (from the first byte held) at every 64-byte boundary.
// Past the end of the file it holds zeros, and so it does where the file
// cannot be read: those pieces are noted, and nothing lying on them is
// taken (readable()).
class FileWindow {
public:
    // Bytes kept before the current window: a block's data starts at most
    // 8180 + 16 + 63 bytes before the end of its trailer, a page 496 bytes
    // before its tail.
    static constexpr quint64 kHistory = 16 << 10;
    static constexpr quint64 kReadSize = 256 << 10;

    // With the memory any chunk of the file needs.
    explicit FileWindow(const PstFile &file);

    // Starts again for the windows from start, reading no further than
    // limit (nor the end of the file); the memory is kept where it suffices.
    void restart(quint64 start, quint64 limit);

    quint64 base() const { return m_base; }
    quint64 end() const { return m_end; }
    const uchar *at(quint64 offset) const { return m_buffer + (offset - m_base); }

    // Makes the bytes up to at least offset + 16 available, dropping what lies
    // more than kHistory before offset.
    void advanceTo(quint64 offset);

    // CRC of count bytes at start, which is a multiple of 64 held in the
    // window: the bytes up to the last 64-byte boundary from two prefix
    // values, the rest directly.
    Q_ALWAYS_INLINE quint32 crc(quint64 start, quint32 count) const
    {
        const quint64 first = (start - m_base) / 64;
        const quint64 whole = count / 64;
        return PstCrc::rangeCrc(m_prefix[first], m_prefix[first + whole], at(start) + whole * 64, count);
    }

    // None of the bytes from `from` up to `to` failed to read.
    bool readable(quint64 from, quint64 to) const { return m_unreadable.empty() || !meetsUnreadable(from, to); }

    // Every piece noted as unreadable since restart(), in file order.
    const std::vector<std::pair<quint64, quint64>> &unreadableSinceRestart() const { return m_unreadableSinceRestart; }

private:
    using Range = std::pair<quint64, quint64>;

    // After a failed read, the rest is read again a sector at a time, so
    // that a bad sector costs only itself: what reads is kept, and only
    // the bytes that still fail become zeros noted as unreadable. A stop
    // ends it (each failing sector costs its retries, a long bad stretch
    // minutes); what it leaves unread is noted as unreadable too.
    void readPieces(quint64 from, quint64 to);

    void noteUnreadable(quint64 from, quint64 to);
    bool meetsUnreadable(quint64 from, quint64 to) const;

    static constexpr quint64 kSector = 512;
    const PstFile &m_file;
    quint64 m_base = 0;
    quint64 m_end = 0;
    quint64 m_limit = 0;
    quint64 m_capacity = 0;
    static constexpr quint64 kSlack = 64;
    std::unique_ptr<uchar[]> m_storage;
    uchar *m_buffer = nullptr;
    std::unique_ptr<quint32[]> m_prefix;
    // Pieces of the file from base on that could not be read, in file order.
    std::vector<Range> m_unreadable;
    // The same, kept as the window moves on: what the scan tells of them.
    std::vector<Range> m_unreadableSinceRestart;
};
