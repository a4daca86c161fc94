#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

struct iovec;

// Opens a regular file read-only and gives its descriptor (-1 on failure)
// and its size. A directory, device or pipe is refused without waiting.
// The path is opened through its bytes (PathToBytes).
int OpenRegularFileReadOnly(const QString &path, quint64 *size);

// Reads up to count bytes at offset from a descriptor, going on after
// partial reads; returns the bytes read, fewer at the end of the file or on
// a read error, never a negative number. A read error is tried again a few
// times (a failing disk often answers the next time), but not once a stop
// is asked for (StopRequested); one that persists ends the read and sets
// *failed, so that a caller can tell it from the end of the file.
qint64 ReadAt(int fd, quint64 offset, void *buffer, qint64 count, bool *failed = nullptr);

// The same into the pieces one after another from offset (a vectored read).
// Uses up the pieces.
qint64 ReadPiecesAt(int fd, quint64 offset, iovec *pieces, int count, bool *failed = nullptr);

// The calls every read of a PST file goes through: the system's, or a
// test's that fails where it is told to. Null members restore the system's.
struct FileReadCalls {
    ssize_t (*pread)(int fd, void *buffer, size_t count, off_t offset) = nullptr;
    ssize_t (*preadv)(int fd, const iovec *pieces, int count, off_t offset) = nullptr;
};
void SetFileReadCalls(const FileReadCalls &calls);

// Bytes this process has read from PST files so far (every ReadAt and
// block read), for the benchmark's bytes-read figure.
quint64 PstBytesRead();
// Adds bytes read outside ReadAt.
void CountPstBytesRead(quint64 bytes);

// A PST file opened read-only for the scan and the readers. Only regular
// files are opened: a directory, device or pipe is refused at once.
class PstFile {
public:
    PstFile() = default;
    ~PstFile() { close(); }
    PstFile(const PstFile &) = delete;
    PstFile &operator=(const PstFile &) = delete;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // For a BlockReader over the open file.
    int descriptor() const { return m_fd; }

    // Size taken by seeking to the end when the file was opened.
    quint64 size() const { return m_size; }

    // Reads up to count bytes at offset; returns the bytes read, fewer at the
    // end of the file or on a read error (which sets *failed, as ReadAt),
    // never a negative number.
    qint64 readAt(quint64 offset, void *buffer, qint64 count, bool *failed = nullptr) const;
    bool readFully(quint64 offset, void *buffer, qint64 count) const { return readAt(offset, buffer, count) == count; }

private:
    int m_fd = -1;
    quint64 m_size = 0;
};
