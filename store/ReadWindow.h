#pragma once

#include <QtGlobal>

#include <array>
#include <memory>

// Recently read pieces of an open file, for the small reads of one reader.
// The blocks of one item, and of items stored one after another, mostly lie
// close together but not in file order: the file is read in aligned pieces
// kept with least-recently-used replacement, so each neighbouring block is
// served from memory and only the pieces a read lacks are read. The file
// must not change while a window is in use (the walk refuses a file that
// changed since its scan). A window belongs to one reader; nothing is
// shared between windows.
class ReadWindow {
public:
    // Reads larger than this go to the file directly.
    static constexpr qint64 kLargestServed = 16 * 1024;
    // 512 KiB in all: pieces of one memory page, so a piece read holds
    // little that no one asked for, also where decoding threads read
    // neighbouring runs of nodes.
    static constexpr qint64 kPieceSize = 4 * 1024;
    static constexpr int kPieces = 128;

    // Like ReadAt: up to count bytes at offset into buffer; the bytes read,
    // fewer at the end of the file or on a read error. A piece that could
    // not be read is not kept (nor taken for the end of the file).
    qint64 read(int fd, quint64 offset, void *buffer, qint64 count);

    // Forgets every piece (the file is closed or another one opened).
    void clear();

private:
    struct Piece {
        quint64 index = 0;
        qint64 length = -1;  // -1: holds nothing
        quint64 lastUse = 0;
    };

    // The slot holding piece index, read now when no slot holds it; -1
    // when it could not be read.
    int slotFor(int fd, quint64 index);
    int findOrRead(int fd, quint64 index);

    std::unique_ptr<char[]> m_bytes;
    std::array<Piece, kPieces> m_pieces{};
    int m_fd = -1;
    int m_recent = 0;
    quint64 m_clock = 0;
};
