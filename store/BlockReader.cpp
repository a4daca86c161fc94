#include "store/BlockReader.h"

#include "store/PstFile.h"
#include "store/PstUtil.h"
#include "store/StoreGlobals.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <sys/uio.h>

namespace {

// Sizes buffer to size bytes for a read that overwrites them all. Its own
// memory is kept where no other holds it and it is not far larger than
// needed, so that a reader's buffer for blocks does not pin a large value.
void sizeForRead(QByteArray &buffer, qsizetype size)
{
    constexpr qsizetype kKeptSlack = 1 << 20;
    if (buffer.isDetached() && buffer.capacity() >= size && buffer.capacity() - size <= kKeptSlack) {
        buffer.resize(size);
        return;
    }
    // Let go of the old memory before taking the new.
    buffer = QByteArray();
    buffer = QByteArray(size, Qt::Uninitialized);
}
// Whether a block of size bytes at offset can be read at all: a block is
// always followed by its trailer, so it ends before the file does.
bool BlockInFile(int fd, quint64 fileSize, quint64 offset, quint32 size)
{
    return fd >= 0 && size != 0 && size <= quint32(kMaxBlockDataSize) && offset < fileSize
        && size < fileSize - offset;
}

// What ReadLeaves placed: the bytes of the value up to the end of the last
// leaf read, and how many of them were read (the others are zeros).
struct LeavesRead {
    qint64 length = 0;
    qint64 read = 0;
};

// Reads the leaves of a data tree one after another into out, each at its
// place in the value and decoded by decode. Leaves that follow one another
// in the file (the bytes between them, a trailer and padding, at most
// kMaxGap) are read with one call, the bytes between them into a scratch
// piece. After such a read fails or falls short, each leaf it did not bring
// is read on its own: a bad sector between two leaves costs nothing, one in
// a leaf costs that leaf alone, whose place stays zeros. Ends before a leaf
// that does not lie in the file or fit the budget, and before one still to
// be read once a stop is asked for, taking from the budget what one read
// per leaf would.
template <class Location, class Decode>
LeavesRead ReadLeaves(int fd, quint64 fileSize, ReadBudget *budget, const std::vector<const Location *> &leaves,
                      char *out, Decode decode)
{
    constexpr int kMaxPieces = 1024;
    constexpr quint64 kMaxGap = 4096;
    char between[kMaxGap];
    std::array<iovec, kMaxPieces> pieces;
    LeavesRead result;
    qint64 placed = 0;
    size_t next = 0;
    bool stop = false;
    while (next < leaves.size() && !stop && !StopRequested()) {
        const quint64 start = leaves[next]->offset;
        quint64 at = start;
        qint64 runBytes = 0;
        int count = 0;
        size_t end = next;
        for (; end < leaves.size() && count + 2 <= kMaxPieces; ++end) {
            const Location *leaf = leaves[end];
            if (!BlockInFile(fd, fileSize, leaf->offset, leaf->size)
                || (budget && !budget->fits(runBytes + qint64(leaf->size)))) {
                stop = true;
                break;
            }
            if (end > next && (leaf->offset < at || leaf->offset - at > kMaxGap))
                break;
            if (leaf->offset > at)
                pieces[size_t(count++)] = {between, size_t(leaf->offset - at)};
            pieces[size_t(count++)] = {out + placed + runBytes, size_t(leaf->size)};
            runBytes += leaf->size;
            at = leaf->offset + leaf->size;
        }
        if (end == next)
            break;
        const qint64 got = ReadPiecesAt(fd, start, pieces.data(), count);
        for (size_t k = next; k < end; ++k) {
            const Location *leaf = leaves[k];
            char *place = out + placed;
            const bool inRun = qint64(leaf->offset - start + leaf->size) <= got;
            if (!inRun && StopRequested()) {
                stop = true;
                break;
            }
            if (budget)
                budget->take(leaf->size);
            const bool read = inRun || ReadAt(fd, leaf->offset, place, qint64(leaf->size)) == qint64(leaf->size);
            placed += leaf->size;
            if (read) {
                decode(place, leaf);
                result.read += leaf->size;
                result.length = placed;
            } else {
                std::memset(place, 0, leaf->size);
            }
        }
        next = end;
    }
    return result;
}

} // namespace

template <class F>
bool BlockReader<F>::readInto(quint64 offset, quint32 size, char *out) const
{
    // A block that cannot be read whole takes with it what the item holds
    // there.
    if (!BlockInFile(m_fd, m_fileSize, offset, size)) {
        markCut();
        return false;
    }
    if (m_budget && !m_budget->take(size))
        return false;
    const qint64 got = m_window ? m_window->read(m_fd, offset, out, qint64(size)) : ReadAt(m_fd, offset, out, qint64(size));
    if (got != qint64(size)) {
        markCut();
        return false;
    }
    return true;
}

template <class F>
QByteArray BlockReader<F>::readRaw(quint64 offset, quint32 size) const
{
    if (size == 0 || size > quint32(kMaxBlockDataSize))
        return {};
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    return readInto(offset, size, out.data()) ? out : QByteArray();
}

template <class F>
const BlockLocation<F> *BlockReader<F>::intactCopy(const Location *block) const
{
    const BlockIndex<F> &blocks = m_scan.blocks;
    if (!block || !blocks.crcFails(block->offset, block->size))
        return block;
    for (const Location *copy = blocks.find(block->bid); copy; copy = copy->nextCopy()) {
        if (copy->size == block->size && blocks.crcProves(copy->offset, copy->size))
            return copy;
    }
    markCut();
    return block;
}

template <class F>
QByteArray BlockReader<F>::readRaw(const Location *block) const
{
    block = intactCopy(block);
    return block ? readRaw(block->offset, block->size) : QByteArray();
}

template <class F>
bool BlockReader<F>::isDataTree(const QByteArray &bytes, int level)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    return bytes.size() >= 8 && p[0] == 0x01 && p[1] == level;
}

template <class F>
bool BlockReader<F>::isDataTree(const QByteArray &bytes)
{
    return isDataTree(bytes, 1) || isDataTree(bytes, 2);
}

template <class F>
qsizetype BlockReader<F>::treeEntries(const QByteArray &tree) const
{
    const qsizetype stated = PstBytes::u16(reinterpret_cast<const uchar *>(tree.constData()) + 2);
    const qsizetype held = (tree.size() - 8) / F::kIdSize;
    // A tree of no entries, or of more than its block holds, is damaged.
    if (stated == 0 || stated > held)
        markCut();
    return qMin(stated, held);
}

template <class F>
void BlockReader<F>::decodeBytes(char *bytes, qint64 count, Id bid) const
{
    if (m_scan.cryptMethod == 0 || count <= 0)
        return;
    PstUtil::DecodeBlock(reinterpret_cast<quint8 *>(bytes), qint32(count), m_scan.cryptMethod, bid);
}

template <class F>
void BlockReader<F>::decode(QByteArray &bytes, Id bid) const
{
    // data() would copy bytes another array shares, for nothing to decode.
    if (m_scan.cryptMethod != 0 && !bytes.isEmpty())
        decodeBytes(bytes.data(), bytes.size(), bid);
}

template <class F>
void BlockReader<F>::decodeHeap(QByteArray &bytes, Id bid) const
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() >= 4 && p[2] == 0xEC && (p[3] == 0xBC || p[3] == 0x7C))
        return;
    decode(bytes, bid);
}

template <class F>
void BlockReader<F>::markCut() const
{
    if (m_budget)
        m_budget->markCut();
}

template <class F>
void BlockReader<F>::checkTreeRead(const QByteArray &tree, qint64 bytesRead) const
{
    if (tree.size() >= 8 && bytesRead < qint64(PstBytes::u32(reinterpret_cast<const uchar *>(tree.constData()) + 4)))
        markCut();
}

template <class F>
struct BlockReader<F>::Collected {
    std::vector<const Location *> &leaves;
    qint64 total = 0;
    std::vector<const Location *> seenBranches = {};
    QSet<Id> seenLeaves = {};
};

template <class F>
typename BlockReader<F>::Walk
BlockReader<F>::collectChildren(const QByteArray &tree, bool stopAtMissing, Collected &collected) const
{
    const auto *p = reinterpret_cast<const uchar *>(tree.constData());
    const int level = p[1];
    const qsizetype count = treeEntries(tree);
    for (qsizetype i = 0; i < count; ++i) {
        const Location *child = find(F::readId(p + 8 + i * F::kIdSize));
        if (level == 1) {
            // Children of an XBLOCK are data blocks.
            if (!child || IsInternalBid(child->bid)) {
                if (stopAtMissing)
                    return Walk::Stop;
                continue;
            }
            if (collected.seenLeaves.contains(child->bid)) {
                markCut();
                return Walk::Stop;
            }
            collected.seenLeaves.insert(child->bid);
            collected.total += child->size;
            if (collected.total > kMaxDataSize)
                return Walk::TooLarge;
            collected.leaves.push_back(intactCopy(child));
            continue;
        }
        // Children of an XXBLOCK are XBLOCKs, each taken once.
        QByteArray branch;
        auto &seen = collected.seenBranches;
        if (child && IsInternalBid(child->bid) && std::find(seen.begin(), seen.end(), child) == seen.end())
            branch = readRaw(child);
        if (!isDataTree(branch, 1)) {
            if (stopAtMissing)
                return Walk::Stop;
            continue;
        }
        seen.push_back(child);
        const Walk w = collectChildren(branch, stopAtMissing, collected);
        if (w != Walk::Go)
            return w;
    }
    return Walk::Go;
}

template <class F>
qint64 BlockReader<F>::collectLeaves(const QByteArray &tree, bool stopAtMissing,
                                     std::vector<const Location *> &leaves) const
{
    if (!isDataTree(tree))
        return -1;
    Collected collected{leaves};
    if (collectChildren(tree, stopAtMissing, collected) == Walk::TooLarge)
        return -1;
    // The tree's byte count is the sum of its data blocks': a block missing,
    // or another one named in its place, leaves the value not the item's.
    if (collected.total != qint64(PstBytes::u32(reinterpret_cast<const uchar *>(tree.constData()) + 4)))
        markCut();
    // A value that does not fit the item's budget is left out whole.
    if (m_budget && !m_budget->fits(collected.total))
        return -1;
    return collected.total;
}

template <class F>
qint32 BlockReader<F>::readBlock(quint64 offset, quint32 size, QByteArray &buffer, bool decode, bool expand, Id bid) const
{
    const bool mayBeTree = expand && IsInternalBid(bid);
    // A block that is its own result is read straight into the buffer.
    QByteArray root;
    QByteArray &first = mayBeTree ? root : buffer;
    if (size == 0 || size > quint32(kMaxBlockDataSize)) {
        buffer = QByteArray();
        return 0;
    }
    if (m_scan.blocks.crcFails(offset, size)) {
        const Location asked{Id(bid & ~Id(1)), typename F::Offset(offset), size, 0};
        offset = intactCopy(&asked)->offset;
    }
    sizeForRead(first, qsizetype(size));
    if (!readInto(offset, size, first.data())) {
        buffer = QByteArray();
        return 0;
    }
    if (!mayBeTree) {
        if (decode)
            this->decode(buffer, bid);
        return qint32(buffer.size());
    }
    // An internal block is never content: one whose header does not read as
    // a data tree is a damaged tree, and the value is lost.
    if (!isDataTree(root)) {
        markCut();
        buffer = QByteArray();
        return 0;
    }

    std::vector<const Location *> leaves;
    const qint64 total = collectLeaves(root, true, leaves);
    if (total <= 0) {
        checkTreeRead(root, 0);
        buffer = QByteArray();
        return 0;
    }
    // Each data block read into its place in the joined value; one that
    // cannot be read leaves zeros there, and the value ends after the last
    // one read.
    sizeForRead(buffer, qsizetype(total));
    const LeavesRead got = ReadLeaves(m_fd, m_fileSize, m_budget, leaves, buffer.data(),
                                      [this, decode](char *at, const Location *leaf) {
                                          if (decode)
                                              decodeBytes(at, leaf->size, leaf->bid);
                                      });
    checkTreeRead(root, got.read);
    if (got.length == 0) {
        buffer = QByteArray();
        return 0;
    }
    buffer.resize(qsizetype(got.length));
    return qint32(got.length);
}

template <class F>
QByteArray BlockReader<F>::readData(const Location *block) const
{
    if (!block)
        return QByteArray();
    // Only a data tree can be large; a single block leaves the spare alone.
    QByteArray out;
    QByteArray spare = takeSpare();
    if (IsInternalBid(block->bid))
        out = std::move(spare);
    readBlock(block->offset, block->size, out, true, true, block->bid);
    if (!spare.isNull())
        keepSpare(spare);
    else
        keepSpare(out);
    return out;
}

template <class F>
qint32 BlockReader<F>::readSubnodeData(const Location *block, QByteArray &buffer, qint32 rowSize) const
{
    if (!block) {
        buffer = QByteArray();
        return 0;
    }
    if (!IsInternalBid(block->bid))
        return readBlock(block->offset, block->size, buffer, true, true, block->bid);
    const QByteArray tree = readRaw(block);
    if (!tree.isNull() && !isDataTree(tree))
        markCut();
    if (rowSize <= 0 || !isDataTree(tree)) {
        buffer = QByteArray();
        return 0;
    }
    std::vector<const Location *> leaves;
    const qint64 total = collectLeaves(tree, false, leaves);
    if (total <= 0) {
        checkTreeRead(tree, 0);
        buffer = QByteArray();
        return 0;
    }
    // A row matrix never splits a row across blocks: the bytes after the last
    // whole row of each block are padding, which the next block overwrites.
    sizeForRead(buffer, qsizetype(total));
    qint64 filled = 0;
    qint64 read = 0;
    for (const Location *leaf : leaves) {
        // A stop reads no more of a tree over a bad stretch.
        if (StopRequested())
            break;
        char *at = buffer.data() + filled;
        if (!readInto(leaf->offset, leaf->size, at))
            continue;
        decodeBytes(at, leaf->size, leaf->bid);
        read += leaf->size;
        filled += leaf->size / quint32(rowSize) * quint32(rowSize);
    }
    checkTreeRead(tree, read);
    if (filled == 0) {
        buffer = QByteArray();
        return 0;
    }
    buffer.resize(qsizetype(filled));
    return qint32(filled);
}

template class BlockReader<Format2002>;
template class BlockReader<Format2003>;
