#include "store/FileWindow.h"

#include "store/PstFile.h"
#include "store/StoreGlobals.h"

#include <algorithm>
#include <cstring>

namespace {
quint64 roundDown(quint64 v, quint64 a) { return v / a * a; }
} // namespace

FileWindow::FileWindow(const PstFile &file) : m_file(file)
{
    restart(0, file.size());
}

void FileWindow::restart(quint64 start, quint64 limit)
{
    m_base = roundDown(start > kHistory ? start - kHistory : 0, 4096);
    m_end = m_base;
    m_limit = qMin(limit, m_file.size());
    // A small file or chunk is held whole; 1024 bytes spare for the zeros
    // past its end.
    const quint64 rest = m_limit > m_base ? m_limit - m_base : 0;
    const quint64 capacity = qMin(kHistory + kReadSize, (rest + 63) / 64 * 64) + 1024;
    if (capacity > m_capacity) {
        m_capacity = capacity;
        // The CRC of a range reads the 64 bytes that end where it ends: the
        // slack in front keeps that inside the allocation for the first bytes.
        m_storage = std::make_unique_for_overwrite<uchar[]>(kSlack + m_capacity);
        std::memset(m_storage.get(), 0, kSlack);
        m_buffer = m_storage.get() + kSlack;
        m_prefix = std::make_unique_for_overwrite<quint32[]>(m_capacity / 64 + 1);
    }
    m_prefix[0] = 0;
    m_unreadable.clear();
    m_unreadableSinceRestart.clear();
}

void FileWindow::advanceTo(quint64 offset)
{
    const quint64 newBase = offset > kHistory ? roundDown(offset - kHistory, 4096) : 0;
    if (newBase > m_base) {
        const quint64 drop = newBase - m_base;
        std::memmove(m_buffer, m_buffer + drop, size_t(m_end - newBase));
        std::memmove(m_prefix.get(), m_prefix.get() + drop / 64, sizeof(quint32) * size_t((m_end - newBase) / 64 + 1));
        m_base = newBase;
        std::erase_if(m_unreadable, [&](const Range &r) { return r.second <= m_base; });
    }
    const quint64 fileSize = m_file.size();
    const quint64 room = m_base + m_capacity - 1024 - m_end;
    uchar *dst = m_buffer + (m_end - m_base);
    quint64 got = 0;
    if (m_end < m_limit) {
        const quint64 want = qMin(room, m_limit - m_end);
        bool failed = false;
        got = quint64(m_file.readAt(m_end, dst, qint64(want), &failed));
        if (failed)
            readPieces(m_end + got, m_end + want);
        else // cut under the scan: zeros, like the end of the file
            std::memset(dst + got, 0, size_t(want - got));
        got = want;
    }
    if (m_end + got >= fileSize) {
        // Zeros past the end, so that windows up to the file size can be read.
        std::memset(dst + got, 0, 64);
        got += 64;
    }
    const quint64 oldEnd = m_end;
    m_end += got;
    const quint64 from = (oldEnd - m_base) / 64;
    PstCrc::prefix64(m_prefix[from], m_buffer + from * 64, qint64((m_end - m_base) / 64 - from),
                     m_prefix.get() + from + 1);
}

bool FileWindow::meetsUnreadable(quint64 from, quint64 to) const
{
    return std::any_of(m_unreadable.cbegin(), m_unreadable.cend(),
                       [&](const Range &r) { return r.first < to && from < r.second; });
}

void FileWindow::readPieces(quint64 from, quint64 to)
{
    for (quint64 at = from; at < to;) {
        if (StopRequested()) {
            std::memset(m_buffer + (at - m_base), 0, size_t(to - at));
            noteUnreadable(at, to);
            return;
        }
        const quint64 end = qMin(roundDown(at, kSector) + kSector, to);
        uchar *dst = m_buffer + (at - m_base);
        bool failed = false;
        const quint64 got = quint64(m_file.readAt(at, dst, qint64(end - at), &failed));
        std::memset(dst + got, 0, size_t(end - at - got));
        if (failed)
            noteUnreadable(at + got, end);
        at = end;
    }
}

void FileWindow::noteUnreadable(quint64 from, quint64 to)
{
    for (std::vector<Range> *pieces : {&m_unreadable, &m_unreadableSinceRestart}) {
        if (!pieces->empty() && pieces->back().second == from)
            pieces->back().second = to;
        else
            pieces->emplace_back(from, to);
    }
}
