#include "store/ReadWindow.h"

#include "store/PstFile.h"

#include <cstring>

qint64 ReadWindow::read(int fd, quint64 offset, void *buffer, qint64 count)
{
    if (count <= 0 || count > kLargestServed)
        return ReadAt(fd, offset, buffer, count);
    const bool inside = fd == m_fd && offset >= m_start && offset - m_start + quint64(count) <= quint64(m_length);
    if (!inside) {
        if (!m_bytes)
            m_bytes = std::make_unique<char[]>(size_t(kSize));
        // From the page the read starts in: blocks are read in file order
        // more often than backwards.
        m_fd = fd;
        m_start = offset & ~quint64(4095);
        m_length = ReadAt(fd, m_start, m_bytes.get(), kSize);
        if (offset - m_start >= quint64(m_length))
            return 0;
    }
    const qint64 available = qMin(count, m_length - qint64(offset - m_start));
    std::memcpy(buffer, m_bytes.get() + (offset - m_start), size_t(available));
    return available;
}
