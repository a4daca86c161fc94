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
} // namespace

template <class F>
QByteArray BlockReader<F>::readRaw(quint64 offset, quint32 size) const
{
    // A block is always followed by its trailer, so it ends before the file does.
    if (m_fd < 0 || size == 0 || size > quint32(kMaxBlockDataSize))
        return {};
    if (offset >= m_fileSize || size >= m_fileSize - offset)
        return {};
    if (m_budget && !m_budget->take(size))
        return {};
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    return ReadAt(m_fd, offset, out.data(), qint64(size)) == qint64(size) ? out : QByteArray();
}

template <class F>
QByteArray BlockReader<F>::readRaw(const Location *block) const
{
    return block ? readRaw(block->offset, block->size) : QByteArray();
}

template <class F>
void BlockReader<F>::decode(QByteArray &bytes, Id bid) const
{
    if (m_scan.cryptMethod == 0 || bytes.isEmpty())
        return;
    // Heap-on-node blocks found already in the clear are left alone.
    if (bytes.size() >= 4 && uchar(bytes[2]) == 0xEC && (uchar(bytes[3]) == 0xBC || uchar(bytes[3]) == 0x7C))
        return;
    PstUtil::DecodeBlock(reinterpret_cast<quint8 *>(bytes.data()), qint32(bytes.size()), m_scan.cryptMethod, bid);
}

template <class F>
struct BlockReader<F>::Collected {
    std::vector<const Location *> &leaves;
    qint64 total = 0;
    std::vector<const Location *> seenBranches;
    QSet<Id> seenLeaves;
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
bool BlockReader<F>::collectLeaves(const QByteArray &tree, bool stopAtMissing,
                                   std::vector<const Location *> &leaves) const
{
    if (!isDataTree(tree, 1) && !isDataTree(tree, 2))
        return false;
    Collected collected{leaves};
    if (collectChildren(tree, stopAtMissing, collected) == Walk::TooLarge)
        return false;
    // A value that does not fit the item's budget is left out whole.
    return !m_budget || m_budget->fits(collected.total);
}

template <class F>
qint32 BlockReader<F>::readBlock(quint64 offset, quint32 size, QByteArray &buffer, bool decode, bool expand, Id bid) const
{
    buffer = QByteArray();
    QByteArray raw = readRaw(offset, size);
    if (raw.isNull())
        return 0;
    const bool treeShaped = expand && IsInternalBid(bid) && raw.size() >= 2 && uchar(raw[0]) == 0x01
        && uchar(raw[1]) >= 1 && uchar(raw[1]) <= 5;
    if (!treeShaped) {
        if (decode)
            this->decode(raw, bid);
        buffer = raw;
        return qint32(buffer.size());
    }

    std::vector<const Location *> leaves;
    if (!collectLeaves(raw, true, leaves))
        return 0;
    qint64 total = 0;
    for (const Location *leaf : leaves)
        total += leaf->size;
    QByteArray out;
    out.reserve(qsizetype(total));
    for (const Location *leaf : leaves) {
        QByteArray part = readRaw(leaf);
        if (part.isNull())
            break;  // keep the data before the gap
        if (decode)
            this->decode(part, leaf->bid);
        out.append(part);
    }
    if (out.isEmpty())
        return 0;
    buffer = out;
    return qint32(buffer.size());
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
    buffer = QByteArray();
    if (!block)
        return 0;
    if (!IsInternalBid(block->bid)) {
        buffer = readData(block);
        return qint32(buffer.size());
    }
    const QByteArray tree = readRaw(block);
    std::vector<const Location *> leaves;
    if (rowSize <= 0 || !collectLeaves(tree, false, leaves))
        return 0;
    // A row matrix never splits a row across blocks: the bytes after the last
    // whole row of each block are padding.
    QByteArray out;
    for (const Location *leaf : leaves) {
        QByteArray part = readRaw(leaf);
        if (part.isNull())
            continue;
        decode(part, leaf->bid);
        const qsizetype whole = part.size() / rowSize * rowSize;
        out.append(part.constData(), whole);
    }
    if (out.isEmpty())
        return 0;
    buffer = out;
    return qint32(buffer.size());
}

template class BlockReader<Format2002>;
template class BlockReader<Format2003>;
