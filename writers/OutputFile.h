#pragma once

#include "writers/OutputDirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>
#include <vector>

// Items appended to an output file of the current folder. The file is
// opened for appending relative to its directory's descriptor (a missing one
// is created and given its Mac type and creator; an empty one gets the
// file's header before the item). An item's
// bytes go out with write() on the descriptor, gathered in a buffer of our
// own, and stay only when commit() succeeds: a failed write, a failed
// commit, the next open() or a close() before commit() cut the file back to
// its length before the item, so that no half item stays behind.
//
// After a commit the file stays open: the next item for the same file goes
// to it without opening it again, which a save relies on for the thousands
// of small items of one folder. Its length is read when it is opened and
// then followed as items are written and cut off: while it is open, only
// this appender writes to it.
//
// Items committed with commitLater() may wait, whole, in the buffer until
// about 256 KiB have gathered, the next item writes directly, the file
// changes or closes: one write() for many small items. When such a write
// fails, the file is cut back to the end of the last whole item that
// reached it, and the items after it count as lost (takeLostItems()).
class OutputAppender
{
public:
    OutputAppender() = default;
    ~OutputAppender();
    OutputAppender(OutputAppender &&other) noexcept;
    OutputAppender &operator=(OutputAppender &&other) noexcept;
    OutputAppender(const OutputAppender &) = delete;
    OutputAppender &operator=(const OutputAppender &) = delete;

    // Starts an item in the file of this name in dir. False without a
    // directory, or for a file that cannot be opened. The file already open
    // is kept when it is this one, else closed first.
    bool open(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
              const QByteArray &header = QByteArray());
    // The file did not exist before the open() of this item.
    bool created() const { return m_created; }

    // Adds bytes of the item; false once anything of it failed.
    bool write(QByteArrayView bytes);
    // The same, with what is gathered and these bytes written at once
    // straight from the caller's memory: for a caller that gathers large
    // pieces itself.
    bool writeNow(QByteArrayView bytes);

    // Writes the rest of the item. With room, also makes sure that these
    // bytes still fit after the item (they are written and cut off again),
    // so that a closing line can follow at the end of the save. False, with
    // the item cut off, when any of it could not be written.
    bool commit(QByteArrayView room = {});
    // Keeps the whole item, maybe still in the buffer with other whole
    // items. False, with the item cut off, when any of it could not be
    // written (an earlier item lost on the way counts in takeLostItems()).
    bool commitLater();

    // Items whose commit succeeded but whose bytes were lost with a later
    // failed write, since the last call.
    int takeLostItems() { return std::exchange(m_lostItems, 0); }

    // Cuts off an item not committed; the file stays open.
    void discard();

    // Cuts off an item not committed and closes the file; false when the
    // file reported an error as it was closed (its last items may be lost).
    bool close();

    // Files that open() closed for another file and that reported an error
    // as they were closed, since the last call.
    int takeCloseErrors() { return std::exchange(m_closeErrors, 0); }

private:
    bool flush();
    bool writeAll(QByteArrayView bytes);
    // Cuts the file back to its length before the item.
    void cutBack();
    bool closeFile();

    int m_fd = -1;
    FileIdentity m_dir;
    QByteArray m_name;
    qint64 m_start = 0;     // length before the item, its waiting predecessors counted
    qint64 m_length = 0;    // length as written so far
    bool m_regular = false;
    bool m_created = false;
    bool m_failed = false;
    bool m_inItem = false;
    int m_closeErrors = 0;
    int m_lostItems = 0;
    // Not yet written: the whole items committed later, then the item in
    // hand; where each waiting item ends in it.
    QByteArray m_buffer;
    qsizetype m_committedSize = 0;
    std::vector<qsizetype> m_committedEnds;
};

// Appends one item's bytes to an output file through an appender that
// stays open for the next item; `created` says whether the file was made by
// this call. False when the bytes could not be appended whole (nothing of
// them stays).
bool AppendToOutputFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, quint32 creator, const QByteArray &bytes,
                        const QByteArray &header = QByteArray(), bool *created = nullptr, QByteArrayView room = {});

// The same through an appender of its own, closed again.
bool AppendToOutputFile(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
                        const QByteArray &bytes, const QByteArray &header = QByteArray(), bool *created = nullptr,
                        QByteArrayView room = {});
