#pragma once

#include <QtGlobal>

#include <memory>

// The stretch of an open file that a reader read last. The blocks of one
// item, and of items stored one after another, mostly lie close together:
// small reads are served from the stretch, so a walk makes one read call
// for many blocks instead of one call each. The file must not change while
// a window is in use (the walk refuses a file that changed since its scan).
class ReadWindow {
public:
    // Reads larger than this go to the file directly.
    static constexpr qint64 kLargestServed = 16 * 1024;

    // Like ReadAt: up to count bytes at offset into buffer; the bytes read,
    // fewer at the end of the file or on a read error.
    qint64 read(int fd, quint64 offset, void *buffer, qint64 count);

    // Forgets the stretch (the file is closed or another one opened).
    void clear() { m_length = 0; }

private:
    static constexpr qint64 kSize = 64 * 1024;

    std::unique_ptr<char[]> m_bytes;
    int m_fd = -1;
    quint64 m_start = 0;
    qint64 m_length = 0;
};
