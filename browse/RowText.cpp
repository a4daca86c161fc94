/*
 * Builds the blocks behind RowText: a quint32 length, the bytes, then one zero byte. A block lives
 * either in a heap allocation the text owns, with its address tagged in the lowest bit, or in a
 * piece of a RowTextStore that owns it. Fill writes both kinds the same way, so size() and
 * constData() read them alike. release() frees only tagged blocks, so a store text is dropped at
 * no cost but must not outlive its store.
 */
#include "browse/RowText.h"

#include <cstring>
#include <limits>

namespace {

// Blocks start at multiples of the length field's alignment.
constexpr qsizetype kAlign = alignof(quint32);

qsizetype Aligned(qsizetype size)
{
    // Rounds up to a multiple of kAlign. With kAlign 4, a 5-byte text needs 4 + 5 + 1 = 10 bytes
    // and takes 12, so the next block in a store starts aligned and its lowest address bit stays
    // clear for kOwned.
    return (size + kAlign - 1) / kAlign * kAlign;
}

constexpr qsizetype kLargestPiece = 64 * 1024;

} // namespace

void RowText::Fill(char *block, QByteArrayView bytes)
{
    const quint32 length = quint32(bytes.size());
    std::memcpy(block, &length, kHeader);
    if (!bytes.isEmpty())
        std::memcpy(block + kHeader, bytes.data(), size_t(bytes.size()));
    // The zero byte is written even for an empty text, so constData() always ends in one.
    block[kHeader + bytes.size()] = '\0';
}

RowText::RowText(QByteArrayView bytes)
{
    if (bytes.isNull())
        return;
    // Texts come from property values, whose lengths are 32-bit.
    Q_ASSERT(bytes.size() <= qsizetype(std::numeric_limits<quint32>::max()));
    auto owned = std::make_unique_for_overwrite<char[]>(size_t(Aligned(BlockSize(bytes.size()))));
    Fill(owned.get(), bytes);
    // The allocation is aligned at least for quint32, so its lowest bit is free to mark the block
    // as owned.
    m_block = reinterpret_cast<quintptr>(owned.release()) | kOwned;
}

RowText::RowText(const QByteArray &bytes) : RowText(bytes.isNull() ? QByteArrayView() : QByteArrayView(bytes))
{
}

RowText &RowText::operator=(const RowText &other)
{
    // The copy constructor makes an owned block even when other's block is in a store, and the
    // move then takes it over.
    if (this != &other)
        *this = RowText(other);
    return *this;
}

RowText &RowText::operator=(RowText &&other) noexcept
{
    if (this != &other) {
        release();
        m_block = std::exchange(other.m_block, 0);
    }
    return *this;
}

RowText::~RowText()
{
    release();
}

void RowText::release()
{
    if (m_block & kOwned) {
        // Back in an owner that frees it.
        const std::unique_ptr<char[]> owned(const_cast<char *>(block()));
    }
    m_block = 0;
}

qsizetype RowText::size() const
{
    if (isNull())
        return 0;
    quint32 length;
    std::memcpy(&length, block(), kHeader);
    return qsizetype(length);
}

RowText RowTextStore::keep(QByteArrayView bytes)
{
    if (bytes.isNull())
        return {};
    const qsizetype need = Aligned(RowText::BlockSize(bytes.size()));
    if (need > m_left) {
        // A text longer than the pieces grow to takes a piece of its own.
        const qsizetype piece = qMax(need, m_nextPiece);
        m_pieces.push_back(std::make_unique_for_overwrite<char[]>(size_t(piece)));
        m_free = m_pieces.back().get();
        m_left = piece;
        // Pieces grow 256, 512, 1024 and so on up to 64 KiB, so a folder with few rows wastes
        // little.
        m_nextPiece = qMin(m_nextPiece * 2, kLargestPiece);
    }
    char *block = m_free;
    RowText::Fill(block, bytes);
    m_free += need;
    m_left -= need;
    return RowText(RowText::InStore{}, block);
}
