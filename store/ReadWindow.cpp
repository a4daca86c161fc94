#include "store/ReadWindow.h"

#include "store/PstFile.h"

#include <cstring>
#include <limits>

void ReadWindow::clear()
{
    m_pieces.fill(Piece{});
    m_fd = -1;
}

int ReadWindow::slotFor(int fd, quint64 index)
{
    // Reads in a row mostly fall in the same piece.
    Piece &recent = m_pieces[size_t(m_recent)];
    if (recent.length >= 0 && recent.index == index) {
        recent.lastUse = ++m_clock;
        return m_recent;
    }
    const int slot = findOrRead(fd, index);
    if (slot >= 0)
        m_recent = slot;
    return slot;
}

int ReadWindow::findOrRead(int fd, quint64 index)
{
    int victim = 0;
    for (int i = 0; i < kPieces; ++i) {
        Piece &p = m_pieces[size_t(i)];
        if (p.length >= 0 && p.index == index) {
            p.lastUse = ++m_clock;
            return i;
        }
        if (p.length < 0 || (m_pieces[size_t(victim)].length >= 0 && p.lastUse < m_pieces[size_t(victim)].lastUse))
            victim = i;
    }
    if (!m_bytes)
        m_bytes = std::make_unique_for_overwrite<char[]>(size_t(kPieces * kPieceSize));
    Piece &p = m_pieces[size_t(victim)];
    bool failed = false;
    const qint64 length = ReadAt(fd, index * quint64(kPieceSize), m_bytes.get() + victim * kPieceSize, kPieceSize,
                                 &failed);
    // A piece that could not be read is not kept: it is not the end of the
    // file, and a later read may get it.
    if (failed) {
        p = Piece{};
        return -1;
    }
    p.index = index;
    p.length = length;
    p.lastUse = ++m_clock;
    return victim;
}

qint64 ReadWindow::read(int fd, quint64 offset, void *buffer, qint64 count)
{
    // Offsets near the end of the range go straight through, so piece
    // arithmetic never wraps.
    if (count <= 0 || count > kLargestServed || offset > quint64(std::numeric_limits<qint64>::max()) / 2)
        return ReadAt(fd, offset, buffer, count);
    if (fd != m_fd) {
        clear();
        m_fd = fd;
    }
    auto *out = static_cast<char *>(buffer);
    qint64 done = 0;
    while (done < count) {
        const quint64 at = offset + quint64(done);
        const quint64 index = at / quint64(kPieceSize);
        const int slot = slotFor(fd, index);
        // The bytes asked for may still read where the piece around them
        // did not; what does not is a failed read.
        if (slot < 0)
            return done + ReadAt(fd, at, out + done, count - done);
        const qint64 within = qint64(at - index * quint64(kPieceSize));
        const qint64 available = qMin(count - done, m_pieces[size_t(slot)].length - within);
        if (available <= 0)
            break;
        std::memcpy(out + done, m_bytes.get() + slot * kPieceSize + within, size_t(available));
        done += available;
        // A short piece is the end of the file (or a failed read).
        if (m_pieces[size_t(slot)].length < kPieceSize)
            break;
    }
    return done;
}
