#pragma once

#include "store/ReadBudget.h"
#include "store/ReadWindow.h"
#include "store/ScanRecords.h"

#include <QByteArray>

#include <utility>
#include <vector>

// Reads data blocks of an open PST file through the scan's block index:
// one block as stored or decoded, and data trees (XBLOCK, XXBLOCK) joined
// into one buffer. Reads are positioned (pread), so nested reads need no
// care for the descriptor's position. A short read fails the read.
//
// Every buffer handed out is a QByteArray, which keeps one zero byte after
// its data; a null buffer means nothing was read.
template <class F>
class BlockReader {
public:
    using Id = typename F::Id;
    using Location = BlockLocation<F>;

    // Data trees and values larger than this are refused, not wrapped.
    static constexpr qint64 kMaxDataSize = qint64(512) * 1024 * 1024;

    // With a budget, every read takes its bytes from it (ReadBudget); with a
    // window, single blocks are read through it; with a spare, large data
    // is read into the room of a read before (takeSpare).
    BlockReader(int fd, quint64 fileSize, const PstScanData<F> &scan, ReadBudget *budget = nullptr,
                ReadWindow *window = nullptr, QByteArray *spare = nullptr)
        : m_fd(fd), m_fileSize(fileSize), m_scan(scan), m_budget(budget), m_window(window), m_spare(spare) {}

    // A buffer to read a value into: the last large value read, which shares
    // its bytes with the item that holds it until that item is released.
    // Only a buffer no item holds any more is read into again (implicit
    // sharing copies otherwise), so an item stays valid however long it
    // lives and on whichever thread.
    QByteArray takeSpare() const { return m_spare ? std::exchange(*m_spare, QByteArray()) : QByteArray(); }
    void keepSpare(const QByteArray &value) const
    {
        if (m_spare && value.size() >= kMinSpare && value.size() <= kMaxSpare)
            *m_spare = value;
    }
    // Values kept for the next read: large enough to be worth it, small
    // enough that the room kept between reads is no burden.
    static constexpr qsizetype kMinSpare = 64 * 1024;
    static constexpr qsizetype kMaxSpare = 64 * 1024 * 1024;

    const PstScanData<F> &scan() const { return m_scan; }
    const Location *find(Id bid) const { return m_scan.blocks.find(bid); }

    // size bytes at offset as stored; null unless 1 <= size <= the largest
    // block, the block ends before the end of the file and every byte was read.
    QByteArray readRaw(quint64 offset, quint32 size) const;
    // A block as stored, or an intact copy of it (intactCopy).
    QByteArray readRaw(const Location *block) const;

    // Removes the store's block encoding in place.
    void decode(QByteArray &bytes, Id bid) const;
    // The same for a block read as a heap-on-node, which is left alone when
    // it already begins like one (found in the clear). Data of any other
    // kind is always decoded: its encoded bytes may begin that way by chance.
    void decodeHeap(QByteArray &bytes, Id bid) const;

    // Marks the item being read cut (ReadBudget) when the blocks read of a
    // data tree (XBLOCK, XXBLOCK) add up to fewer bytes than the tree says
    // it holds: a block missing or short.
    void checkTreeRead(const QByteArray &tree, qint64 bytesRead) const;
    // Marks the item being read cut: something it names cannot be read.
    void markCut() const;

    // Whether bytes read as a data tree block: btype 1 and the level (1
    // XBLOCK, 2 XXBLOCK; either without one).
    static bool isDataTree(const QByteArray &bytes, int level);
    static bool isDataTree(const QByteArray &bytes);
    // The entries of a data tree block that lie in it; the item is cut
    // when the block states none, or more than it holds.
    qsizetype treeEntries(const QByteArray &tree) const;

    // One block, decoded when asked; with expand, a data tree block (internal
    // identifier, btype 1, level 1 or 2) becomes the concatenation of its
    // data blocks, each read straight into place, up to the first one the
    // index or the file lacks. One whose bytes cannot be read leaves zeros
    // in its place, and the value ends after the last one read (the item is
    // cut either way). An internal block that is
    // no data tree is never taken as data: 0, and the item is cut. A block
    // that cannot be read whole cuts the item too. Every block is read from
    // an intact copy where its own data fails its CRC (intactCopy). Returns
    // the length; buffer holds the bytes, or is null when the result is 0.
    // A buffer that shares its bytes with no other and has room of about the
    // size needed is read into again instead of allocating anew.
    qint32 readBlock(quint64 offset, quint32 size, QByteArray &buffer, bool decode, bool expand, Id bid) const;

    // The whole data of a block: decoded, data trees expanded, read into
    // the spare where there is one. Null when nothing was read.
    QByteArray readData(const Location *block) const;

    // The data of a subnode. A plain data block is read whole. An XBLOCK or
    // XXBLOCK is joined from the whole rows of each of its data blocks
    // (rowSize > 0); missing or empty children are skipped, and a stop reads
    // no more of them (the item is then cut). With rowSize 0 or less an
    // internal block gives 0 (read it with readData instead). An internal
    // block that is no data tree gives 0 and cuts the item.
    qint32 readSubnodeData(const Location *block, QByteArray &buffer, qint32 rowSize) const;

private:
    // The copy of a block to read: the block itself where its data does not
    // fail the CRC its trailer records, else a copy of the same identifier
    // and size whose data proves itself (BlockIndex::crcProves: a trailer
    // whose CRC is 0 proves nothing); with none, the block itself, and the
    // item is cut (its bytes are still read).
    const Location *intactCopy(const Location *block) const;

    // readRaw() into memory the caller holds: false, with nothing read,
    // where readRaw() would give null.
    bool readInto(quint64 offset, quint32 size, char *out) const;
    void decodeBytes(char *bytes, qint64 count, Id bid) const;

    // The data blocks of a data tree in order. stopAtMissing: a missing or
    // malformed child ends the list (else it is skipped). A data block named
    // a second time ends the list: a block is never part of one stream twice.
    // Returns the sum of their sizes; -1 when the root is not a data tree of
    // level 1 or 2, or the data would be larger than kMaxDataSize or the
    // budget.
    qint64 collectLeaves(const QByteArray &tree, bool stopAtMissing,
                         std::vector<const Location *> &leaves) const;
    enum class Walk { Go, Stop, TooLarge };
    struct Collected;
    Walk collectChildren(const QByteArray &tree, bool stopAtMissing, Collected &collected) const;

    int m_fd;
    quint64 m_fileSize;
    const PstScanData<F> &m_scan;
    ReadBudget *m_budget;
    ReadWindow *m_window;
    QByteArray *m_spare;
};

// Block identifiers with bit 1 set name internal blocks (data and subnode trees).
template <class Id>
constexpr bool IsInternalBid(Id bid) { return (bid & 2) != 0; }

extern template class BlockReader<Format2002>;
extern template class BlockReader<Format2003>;
