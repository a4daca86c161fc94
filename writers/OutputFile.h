#pragma once

#include "writers/OutputDirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

// The calls the appenders make on their files: the system's, unless a test
// puts in ones that fail. Every write goes to an offset the appender keeps.
struct OutputFileCalls {
    ssize_t (*pwrite)(int fd, const void *bytes, size_t size, off_t offset);
    int (*truncate)(int fd, off_t length);
    int (*close)(int fd);
};
OutputFileCalls SystemOutputFileCalls();
// Every appender makes these calls from now on; returns the ones before.
OutputFileCalls SetOutputFileCalls(const OutputFileCalls &calls);

// Items appended to an output file of the current folder. The file is
// opened relative to its directory's descriptor (a missing one is created
// and given its Mac type and creator; an empty one gets the file's header
// before the item). An item's bytes go out with pwrite() on the descriptor
// at the file's end, gathered in a buffer of our own, and stay only when
// commit() succeeds: a failed write, a failed commit, the next open() or a
// close() before commit() cut the file back to its length before the item,
// so that no half item stays behind.
//
// After a commit the file stays open: the next item for the same file goes
// to it without opening it again, which a save relies on for the thousands
// of small items of one folder. Its length is read when it is opened and
// then followed as items are written and cut off: while it is open, only
// this appender writes to it.
//
// Items committed with commitLater() may wait, whole, in the buffer until
// about 256 KiB have gathered, the next item writes directly, the file
// changes or closes: one write() for many small items. An item larger than
// the buffer goes out in pieces as it comes, and its last piece may wait.
// Where each item not yet wholly in the file starts is kept as a file
// offset: a write that fails cuts the file back to the start of the first
// item it did not write whole, that item fails, and the ones after it are
// written again after what stays, since a smaller one may still fit.
// A waiting item that fails so counts as lost (takeLostItems()).
//
// A failure belongs to the file it happened in: what goes wrong while an
// earlier file is written out and closed is counted as that file's lost
// items, never as a failure of the item in hand. A file that cannot be cut
// back (ftruncate fails) is whole again with the rest of what the failed
// write held written after all: that write is made once more, and when it
// goes through nothing is lost. Else it is cut back once more, to what that
// write left. Only when that fails too does the file keep the half item at
// its end; it is given up: closed, and it takes no later item from this
// appender. A mailbox so given up still reads: its whole items stay. A file
// read whole (readWhole, or one with a closing: a contact file, a
// calendar) does not read with a half item in it: every item this
// appender put in it since it was made counts as lost, also those of an
// earlier open().
//
// A file opened with a closing (a calendar's "END:VCALENDAR") ends in it
// after every item: each item is held whole until commit() and written
// with the closing after it, over the closing the file ends in, in place.
// The bytes that go past that closing are written first and those over it
// last, so a write that fails is undone by cutting the file back to its
// closing, and a full disk still leaves a closed file: nothing needs to be
// written to it later. A file that cannot be cut back, or a closing that
// the last write overwrote in part and that cannot be written back, is
// whole again when the item's write, made once more, goes through, or else
// when it is cut back once more, with the closing put back; only a file
// that is neither is given up, and its items count as lost. Its items are
// committed with commit().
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
    // directory, for a file that cannot be opened and for one given up. The
    // file already open is kept when it is this one, else closed first.
    // A closing and readWhole are taken when the file is opened.
    bool open(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
              const QByteArray &header = QByteArray(), const QByteArray &closing = QByteArray(),
              bool readWhole = false);
    // The file did not exist before the open() of this item.
    bool created() const { return m_created; }

    // Adds bytes of the item; false once anything of it failed.
    bool write(QByteArrayView bytes);

    // Writes the rest of the item, and the file's closing after it. False,
    // with the item cut off, when any of it could not be written.
    bool commit();
    // Keeps the whole item, maybe still in the buffer with other whole
    // items. False, with the item cut off, when any of it could not be
    // written.
    bool commitLater();

    // Items whose commit succeeded but which are not in their file after
    // all, since the last call: lost with a later failed write, or with a
    // file that reported an error as it was closed (any item kept in it
    // since it was opened may be lost then).
    int takeLostItems() { return std::exchange(m_lostItems, 0); }
    // How many of the items lost since the last call were marked damaged.
    int takeLostDamaged() { return std::exchange(m_lostDamaged, 0); }

    // The item last committed was read from damaged data: when it is lost
    // after all, it counts among the lost damaged ones too.
    void lastItemDamaged();

    // Cuts off an item not committed; the file stays open.
    void discard();

    // Cuts off an item not committed and closes the file; false when the
    // file reported an error as it was closed.
    bool close();

private:
    void flush();
    bool writeAll(QByteArrayView bytes);
    // The bytes written at offset, up to the first failed write.
    qint64 writeAt(QByteArrayView bytes, qint64 offset);
    // The item in hand, held whole, and the closing after it, over the
    // closing the file ends in; false, with the file as it was or given up,
    // when it could not be written whole: cut back to the closing, put back
    // whole, as after a failed write (recover()).
    bool writeOverClosing();
    // Writes bytes, an item and the closing after it, at before, the
    // file's end before the item: over the closing it ends in, the bytes
    // past it first. How many bytes of that closing it overwrote go to
    // overwritten.
    bool writeItemOver(QByteArrayView bytes, qint64 before, qint64 &overwritten);
    bool truncateTo(qint64 length);
    // After a write that stopped short, whether the file holds all of its
    // bytes after all, or nothing after the start of an item, or is not
    // whole.
    enum class AfterFailedWrite { Written, CutBack, NotWhole };
    // The file is cut back; where that fails, the write is made once more,
    // and where that stops short too, the file is cut back once more, to
    // what that write left.
    template <class CutBack, class WriteAgain>
    AfterFailedWrite recover(CutBack cutBack, WriteAgain writeAgain);
    // A write of bytes, which went to the file from base, stopped short:
    // recovered with the file cut back to the start of the item the write
    // stopped in, and what it did not write as the write made once more.
    AfterFailedWrite afterFailedWrite(QByteArrayView bytes, qint64 base);
    // The item in hand has failed: cut off again.
    void failItemInHand();
    // The file could not be cut back: what waits fails, a file read whole
    // loses every item, and the file is closed for good.
    void giveUp();
    // A committed item is not in the file after all.
    void loseKept(bool damaged);
    bool closeFile();
    bool givenUp(const FileIdentity &dir, const QByteArray &fileName) const;
    // The key under which the items a file read whole took are kept
    // between its opens: its directory and name.
    using KeptKey = std::tuple<dev_t, ino_t, QByteArray>;
    KeptKey keptKey() const { return {m_dir.device, m_dir.inode, m_name}; }

    int m_fd = -1;
    FileIdentity m_dir;
    QByteArray m_name;
    qint64 m_length = 0;    // length as written so far
    bool m_regular = false;
    bool m_created = false;
    bool m_inItem = false;
    bool m_failed = false;  // the item in hand failed and was cut off
    int m_itemsKept = 0;    // committed into the open file since it was opened
    int m_damagedKept = 0;  // of those, marked damaged
    int m_lostItems = 0;
    int m_lostDamaged = 0;  // of those, marked damaged
    QByteArray m_closing;   // what the file ends in after every item
    bool m_closed = false;  // it ends in it now
    bool m_readWhole = false; // no item of it reads with a half one in it
    // Not yet written: the items committed later, then the item in hand.
    // Its first byte goes to the file at m_length.
    QByteArray m_buffer;
    // Where each item not yet wholly in the file starts in it: the waiting
    // ones, then the item in hand (unless it failed); and whether it was
    // marked damaged.
    struct Start {
        qint64 at;
        bool damaged = false;
    };
    std::vector<Start> m_starts;
    // The item that holds the byte at this offset (one starts at or before
    // it).
    std::vector<Start>::iterator itemAt(qint64 at);
    // Files that could not be cut back.
    std::vector<std::pair<FileIdentity, QByteArray>> m_givenUp;
    // The items earlier opens of a file read whole kept in it, by keptKey().
    struct Kept {
        int items = 0;
        int damaged = 0;
    };
    std::map<KeptKey, Kept> m_keptBefore;
};

// Appends one item's bytes to an output file through an appender that
// stays open for the next item; `created` says whether the file was made by
// this call. False when the bytes could not be appended whole (nothing of
// them stays).
bool AppendToOutputFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, quint32 creator, const QByteArray &bytes,
                        const QByteArray &header = QByteArray(), bool *created = nullptr,
                        const QByteArray &closing = QByteArray(), bool readWhole = false);

// The same through an appender of its own, closed again.
bool AppendToOutputFile(const OutputDirectory &dir, const QByteArray &fileName, quint32 fileType, quint32 creator,
                        const QByteArray &bytes, const QByteArray &header = QByteArray(), bool *created = nullptr,
                        const QByteArray &closing = QByteArray());
