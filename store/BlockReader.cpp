#include "store/BlockReader.h"

#include "store/PstFile.h"
#include "store/PstUtil.h"

#include <QSet>

#include <algorithm>

namespace {
// A data tree block: btype 1, then its level.
bool isDataTree(const QByteArray &b, int level)
{
    return b.size() >= 8 && uchar(b[0]) == 0x01 && uchar(b[1]) == level;
}

// Sizes buffer to size bytes for a read that overwrites them all. Its own
// memory is kept where no other holds it and it is not far larger than
// needed, so that a reader's buffer for blocks does not pin a large value.
void sizeForRead(QByteArray &buffer, qsizetype size)
{
    constexpr qsizetype kKeptSlack = 1 << 20;
    if (buffer.isDetached() && buffer.capacity() >= size && buffer.capacity() - size <= kKeptSlack)
        buffer.resize(size);
    else
        buffer = QByteArray(size, Qt::Uninitialized);
}
} // namespace

template <class F>
bool BlockReader<F>::readInto(quint64 offset, quint32 size, char *out) const
{
    // A block is always followed by its trailer, so it ends before the file does.
    if (m_fd < 0 || size == 0 || size > quint32(kMaxBlockDataSize))
        return false;
    if (offset >= m_fileSize || size >= m_fileSize - offset)
        return false;
    if (m_budget && !m_budget->take(size))
        return false;
    return ReadAt(m_fd, offset, out, qint64(size)) == qint64(size);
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
QByteArray BlockReader<F>::readRaw(const Location *block) const
{
    return block ? readRaw(block->offset, block->size) : QByteArray();
}

template <class F>
void BlockReader<F>::decodeBytes(char *bytes, qint64 count, Id bid) const
{
    if (m_scan.cryptMethod == 0 || count <= 0)
        return;
    // Heap-on-node blocks found already in the clear are left alone.
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    if (count >= 4 && p[2] == 0xEC && (p[3] == 0xBC || p[3] == 0x7C))
        return;
    PstUtil::DecodeBlock(reinterpret_cast<quint8 *>(bytes), qint32(count), m_scan.cryptMethod, bid);
}

template <class F>
void BlockReader<F>::decode(QByteArray &bytes, Id bid) const
{
    if (m_scan.cryptMethod != 0 && !bytes.isEmpty())
        decodeBytes(bytes.data(), bytes.size(), bid);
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
    const qsizetype count = qMin<qsizetype>(PstBytes::u16(p + 2), (tree.size() - 8) / F::kIdSize);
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
                if (m_budget)
                    m_budget->markCut();
                return Walk::Stop;
            }
            collected.seenLeaves.insert(child->bid);
            collected.total += child->size;
            if (collected.total > kMaxDataSize)
                return Walk::TooLarge;
            collected.leaves.push_back(child);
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
    if (!isDataTree(tree, 1) && !isDataTree(tree, 2))
        return -1;
    Collected collected{leaves};
    if (collectChildren(tree, stopAtMissing, collected) == Walk::TooLarge)
        return -1;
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
    sizeForRead(first, qsizetype(size));
    if (!readInto(offset, size, first.data())) {
        buffer = QByteArray();
        return 0;
    }
    const bool treeShaped = mayBeTree && root.size() >= 2 && uchar(root[0]) == 0x01 && uchar(root[1]) >= 1
        && uchar(root[1]) <= 5;
    if (!treeShaped) {
        if (mayBeTree)
            buffer = std::move(root);
        if (decode)
            this->decode(buffer, bid);
        return qint32(buffer.size());
    }

    std::vector<const Location *> leaves;
    const qint64 total = collectLeaves(root, true, leaves);
    if (total <= 0) {
        buffer = QByteArray();
        return 0;
    }
    // Each data block read once into its place in the joined value.
    sizeForRead(buffer, qsizetype(total));
    qint64 filled = 0;
    for (const Location *leaf : leaves) {
        char *at = buffer.data() + filled;
        if (!readInto(leaf->offset, leaf->size, at))
            break;  // keep the data before the gap
        if (decode)
            decodeBytes(at, leaf->size, leaf->bid);
        filled += leaf->size;
    }
    if (filled == 0) {
        buffer = QByteArray();
        return 0;
    }
    buffer.resize(qsizetype(filled));
    return qint32(filled);
}

template <class F>
QByteArray BlockReader<F>::readData(const Location *block) const
{
    QByteArray out;
    if (block)
        readBlock(block->offset, block->size, out, true, true, block->bid);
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
    std::vector<const Location *> leaves;
    const qint64 total = rowSize > 0 ? collectLeaves(tree, false, leaves) : -1;
    if (total <= 0) {
        buffer = QByteArray();
        return 0;
    }
    // A row matrix never splits a row across blocks: the bytes after the last
    // whole row of each block are padding, which the next block overwrites.
    sizeForRead(buffer, qsizetype(total));
    qint64 filled = 0;
    for (const Location *leaf : leaves) {
        char *at = buffer.data() + filled;
        if (!readInto(leaf->offset, leaf->size, at))
            continue;
        decodeBytes(at, leaf->size, leaf->bid);
        filled += leaf->size / quint32(rowSize) * quint32(rowSize);
    }
    if (filled == 0) {
        buffer = QByteArray();
        return 0;
    }
    buffer.resize(qsizetype(filled));
    return qint32(filled);
}

template class BlockReader<Format2002>;
template class BlockReader<Format2003>;
