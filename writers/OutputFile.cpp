#include "writers/OutputFile.h"

#include "platform/FinderInfo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// Bytes gathered before they go to the file: large enough for few calls,
// small enough that a big item never sits in memory twice.
constexpr qsizetype kBufferSize = 256 * 1024;

OutputFileCalls g_calls = SystemOutputFileCalls();

// Whether a file of this length ends in these bytes.
bool EndsIn(int fd, qint64 length, const QByteArray &bytes)
{
    if (bytes.isEmpty() || length < bytes.size())
        return false;
    QByteArray last(bytes.size(), Qt::Uninitialized);
    return ::pread(fd, last.data(), size_t(last.size()), off_t(length - bytes.size())) == last.size() && last == bytes;
}

} // namespace

OutputFileCalls SystemOutputFileCalls()
{
    return {::pwrite, ::ftruncate, ::close};
}

OutputFileCalls SetOutputFileCalls(const OutputFileCalls &calls)
{
    return std::exchange(g_calls, calls);
}

OutputAppender::~OutputAppender()
{
    close();
}

OutputAppender::OutputAppender(OutputAppender &&other) noexcept
{
    *this = std::move(other);
}

OutputAppender &OutputAppender::operator=(OutputAppender &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_dir = other.m_dir;
        m_name = std::move(other.m_name);
        m_length = other.m_length;
        m_regular = other.m_regular;
        m_created = other.m_created;
        m_inItem = std::exchange(other.m_inItem, false);
        m_failed = std::exchange(other.m_failed, false);
        m_itemsKept = std::exchange(other.m_itemsKept, 0);
        m_damagedKept = std::exchange(other.m_damagedKept, 0);
        m_lostItems = std::exchange(other.m_lostItems, 0);
        m_lostDamaged = std::exchange(other.m_lostDamaged, 0);
        m_closing = std::move(other.m_closing);
        m_closed = std::exchange(other.m_closed, false);
        m_readWhole = std::exchange(other.m_readWhole, false);
        m_buffer = std::move(other.m_buffer);
        m_starts = std::move(other.m_starts);
        m_givenUp = std::move(other.m_givenUp);
        m_keptBefore = std::move(other.m_keptBefore);
    }
    return *this;
}

bool OutputAppender::open(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
                          const QByteArray &header, const QByteArray &closing, bool readWhole)
{
    discard();
    // The earlier file is written out and closed before anything of this
    // item starts: what fails there is its own.
    if (m_fd >= 0 && (dir.identity() != m_dir || fileName != m_name))
        close();
    m_created = false;
    m_failed = false;
    if (m_fd < 0) {
        if (!dir.isOpen() || fileName.isEmpty() || fileName.contains('/') || givenUp(dir.identity(), fileName))
            return false;
        const char *name = fileName.constData();
        // A file with a closing is read to tell whether it ends in it. No
        // O_APPEND: an item goes over the closing, and pwrite() would
        // append it.
        const int access = closing.isEmpty() ? O_WRONLY : O_RDWR;
        m_fd = ::openat(dir.fd(), name, access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        m_created = m_fd >= 0;
        if (m_fd < 0 && errno == EEXIST)
            m_fd = ::openat(dir.fd(), name, access | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            closeFile();
            return false;
        }
        m_dir = dir.identity();
        m_name = fileName;
        m_regular = S_ISREG(st.st_mode);
        m_length = m_regular ? qint64(st.st_size) : 0;
        m_itemsKept = 0;
        m_damagedKept = 0;
        m_closing = m_regular ? closing : QByteArray();
        m_closed = EndsIn(m_fd, m_length, m_closing);
        m_readWhole = readWhole || !closing.isEmpty();
        if (m_created)
            SetFinderTypeAndCreator(m_fd, fileType, creator);
    }
    const qint64 start = m_length + m_buffer.size();
    m_starts.push_back({start});
    m_inItem = true;
    // An empty file, new or left empty by a failed first item, starts with
    // its header.
    if (m_regular && start == 0)
        m_buffer = header;
    return true;
}

bool OutputAppender::write(QByteArrayView bytes)
{
    if (!m_inItem || m_failed)
        return false;
    // An item of a file with a closing goes out whole, at its commit.
    if (!m_closing.isEmpty()) {
        m_buffer.append(bytes);
        return true;
    }
    if (m_buffer.size() + bytes.size() > kBufferSize)
        flush();
    if (m_failed)
        return false;
    if (bytes.size() < kBufferSize) {
        m_buffer.append(bytes);
    } else {
        const qint64 base = m_length;
        if (!writeAll(bytes) && afterFailedWrite(bytes, base) != AfterFailedWrite::Written)
            failItemInHand();
    }
    return !m_failed;
}

bool OutputAppender::writeAll(QByteArrayView bytes)
{
    return writeAt(bytes, m_length) == bytes.size();
}

qint64 OutputAppender::writeAt(QByteArrayView bytes, qint64 offset)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = g_calls.pwrite(m_fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
        m_length = qMax(m_length, offset + done);
    }
    return done;
}

template <class CutBack, class WriteAgain>
OutputAppender::AfterFailedWrite OutputAppender::recover(CutBack cutBack, WriteAgain writeAgain)
{
    if (cutBack())
        return AfterFailedWrite::CutBack;
    // Not cut back: whole again only with the rest written after all, else
    // cut back to what that write left, while a later cut-back may still go
    // through.
    if (writeAgain())
        return AfterFailedWrite::Written;
    return cutBack() ? AfterFailedWrite::CutBack : AfterFailedWrite::NotWhole;
}

bool OutputAppender::writeOverClosing()
{
    // Nothing waits in a file with a closing: the buffer holds the item.
    m_starts.clear();
    const QByteArray bytes = std::exchange(m_buffer, QByteArray()) + m_closing;
    const qint64 before = m_length;
    qint64 overwritten = 0;
    if (writeItemOver(bytes, before, overwritten))
        return true;
    // Back to the closing: what of it a write overwrote, then the length.
    // The front bytes of the closing that may hold the item's stay so until
    // a write of them goes through whole.
    qint64 notBack = 0;
    const auto cutBack = [&] {
        notBack = qMax(notBack, overwritten);
        if (writeAt(QByteArrayView(m_closing).first(notBack), before - m_closing.size()) == notBack)
            notBack = 0;
        return truncateTo(before) && notBack == 0;
    };
    const AfterFailedWrite after = recover(cutBack, [&] { return writeItemOver(bytes, before, overwritten); });
    if (after == AfterFailedWrite::NotWhole)
        giveUp();
    return after == AfterFailedWrite::Written;
}

bool OutputAppender::writeItemOver(QByteArrayView bytes, qint64 before, qint64 &overwritten)
{
    overwritten = 0;
    // A new file (its header first), or one that does not end in it.
    if (!m_closed)
        return writeAt(bytes, before) == bytes.size();
    // The bytes that go past the closing first: until the last write, the
    // file still ends in it.
    const qsizetype over = m_closing.size();
    if (writeAt(bytes.sliced(over), before) != bytes.size() - over)
        return false;
    overwritten = writeAt(bytes.first(over), before - over);
    return overwritten == over;
}

bool OutputAppender::truncateTo(qint64 length)
{
    if (m_length <= length)
        return true;
    if (!m_regular || g_calls.truncate(m_fd, length) != 0)
        return false;
    m_length = length;
    return true;
}

std::vector<OutputAppender::Start>::iterator OutputAppender::itemAt(qint64 at)
{
    return std::upper_bound(m_starts.begin(), m_starts.end(), at, [](qint64 at, const Start &s) { return at < s.at; })
           - 1;
}

OutputAppender::AfterFailedWrite OutputAppender::afterFailedWrite(QByteArrayView bytes, qint64 base)
{
    return recover([&] { return truncateTo(itemAt(m_length)->at); },
                   [&] { return writeAll(bytes.sliced(m_length - base)); });
}

// Writes what the buffer holds. A write that fails cuts the file back to
// the start of the first item it did not write whole: that item has
// failed (lost, when it waited committed), the ones before it are in the
// file, and the ones after it are written again.
void OutputAppender::flush()
{
    while (!m_buffer.isEmpty() && m_fd >= 0) {
        const qint64 base = m_length;
        const AfterFailedWrite after =
            writeAll(m_buffer) ? AfterFailedWrite::Written : afterFailedWrite(m_buffer, base);
        if (after == AfterFailedWrite::Written) {
            m_buffer.clear();
            break;
        }
        // Every byte in the buffer is an item's, so some item starts at or
        // before the point the write reached, or the file was cut back to.
        const auto failed = itemAt(m_length);
        const bool last = failed + 1 == m_starts.end();
        const bool inHand = last && m_inItem && !m_failed;
        const qint64 start = failed->at;
        const bool damaged = failed->damaged;
        const qint64 end = last ? base + m_buffer.size() : (failed + 1)->at;
        m_starts.erase(m_starts.begin(), failed + 1);
        for (Start &later : m_starts)
            later.at -= end - start;
        m_buffer.remove(0, end - base);
        if (inHand)
            m_failed = true;
        else
            loseKept(damaged);
        if (after == AfterFailedWrite::NotWhole) {
            giveUp();
            return;
        }
    }
    // What waited is in the file now.
    m_starts.erase(m_starts.begin(), m_starts.end() - (m_inItem && !m_failed ? 1 : 0));
}

void OutputAppender::failItemInHand()
{
    m_failed = true;
    const qint64 start = m_starts.back().at;
    m_starts.pop_back();
    m_buffer.truncate(qMax<qint64>(0, start - m_length));
    if (!truncateTo(start))
        giveUp();
}

void OutputAppender::giveUp()
{
    m_givenUp.emplace_back(m_dir, m_name);
    for (size_t i = 0; i < m_starts.size(); ++i) {
        if (m_inItem && !m_failed && i + 1 == m_starts.size())
            m_failed = true;
        else
            loseKept(m_starts[i].damaged);
    }
    // With a half item in it, a file read whole reads no item at all.
    if (m_readWhole) {
        const auto node = m_keptBefore.extract(keptKey());
        const Kept before = node ? node.mapped() : Kept();
        m_lostItems += std::exchange(m_itemsKept, 0) + before.items;
        m_lostDamaged += std::exchange(m_damagedKept, 0) + before.damaged;
    }
    closeFile();
}

void OutputAppender::lastItemDamaged()
{
    if (m_inItem || m_itemsKept == m_damagedKept)
        return;
    ++m_damagedKept;
    // Still waiting, it is the last one that does.
    if (!m_starts.empty())
        m_starts.back().damaged = true;
}

void OutputAppender::loseKept(bool damaged)
{
    ++m_lostItems;
    --m_itemsKept;
    if (damaged) {
        ++m_lostDamaged;
        --m_damagedKept;
    }
}

bool OutputAppender::givenUp(const FileIdentity &dir, const QByteArray &fileName) const
{
    return std::find(m_givenUp.cbegin(), m_givenUp.cend(), std::pair(dir, fileName)) != m_givenUp.cend();
}

bool OutputAppender::commit()
{
    if (!m_inItem)
        return false;
    // The item is kept only with its closing whole after it.
    const bool closing = !m_closing.isEmpty();
    bool committed = false;
    if (closing) {
        committed = !m_failed && writeOverClosing();
        m_buffer.clear();
        m_starts.clear();
    } else {
        flush();
        committed = !m_failed;
    }
    m_inItem = false;
    m_failed = false;
    if (committed) {
        m_starts.clear();
        ++m_itemsKept;
        m_closed = closing;
    }
    return committed;
}

bool OutputAppender::commitLater()
{
    if (!m_closing.isEmpty())
        return commit();
    if (!m_inItem)
        return false;
    // The item is in hand until this write: a failure in it is its own.
    if (!m_failed && m_buffer.size() >= kBufferSize)
        flush();
    const bool committed = !m_failed;
    m_inItem = false;
    m_failed = false;
    if (committed)
        ++m_itemsKept;
    if (m_buffer.isEmpty())
        m_starts.clear();
    return committed;
}

void OutputAppender::discard()
{
    if (!m_inItem)
        return;
    if (!m_failed) {
        const qint64 start = m_starts.back().at;
        if (start >= m_length) {
            m_starts.pop_back();
            m_buffer.truncate(start - m_length);
        } else {
            // Pieces of it are in the file already.
            failItemInHand();
        }
    }
    m_inItem = false;
    m_failed = false;
}

bool OutputAppender::close()
{
    discard();
    flush();
    return closeFile();
}

bool OutputAppender::closeFile()
{
    m_buffer.clear();
    m_starts.clear();
    m_closing.clear();
    m_closed = false;
    if (m_fd < 0) {
        m_name.clear();
        return true;
    }
    // A file system may only report a failed write when the file is closed.
    const int fd = std::exchange(m_fd, -1);
    const bool closed = g_calls.close(fd) == 0;
    if (!closed) {
        m_lostItems += m_itemsKept;
        m_lostDamaged += m_damagedKept;
    } else if (m_readWhole && m_itemsKept > 0) {
        // Lost with it still when a later open gives it up.
        Kept &kept = m_keptBefore[keptKey()];
        kept.items += m_itemsKept;
        kept.damaged += m_damagedKept;
    }
    m_name.clear();
    m_readWhole = false;
    m_itemsKept = 0;
    m_damagedKept = 0;
    return closed;
}

bool AppendToOutputFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, quint32 creator, const QByteArray &bytes, const QByteArray &header,
                        bool *created, const QByteArray &closing, bool readWhole)
{
    const bool opened = out.open(dir, fileName, fileType, creator, header, closing, readWhole);
    if (created)
        *created = out.created();
    if (!opened)
        return false;
    out.write(bytes);
    // A failed write fails the commit, which cuts the item off.
    return out.commit();
}

bool AppendToOutputFile(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
                        const QByteArray &bytes, const QByteArray &header, bool *created, const QByteArray &closing)
{
    OutputAppender out;
    return AppendToOutputFile(out, dir, fileName, fileType, creator, bytes, header, created, closing) && out.close();
}
