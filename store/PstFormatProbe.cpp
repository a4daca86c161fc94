#include "store/PstFormatProbe.h"

#include "store/PstCrc.h"
#include "store/PstFile.h"
#include "store/PstFormat.h"
#include "store/StoreGlobals.h"
#include "store/StoreHeader.h"

#include <cstring>
#include <vector>

namespace {
// A 32-byte window holds a Unicode page's counts at 8, or an ANSI page's at 0.
bool unicodeHit(const uchar *b)
{
    return IsNbtLeafPageTail<Format2003>(b + 8);
}

bool ansiHit(const uchar *b)
{
    return IsNbtLeafPageTail<Format2002>(b);
}

// How far before the end of its trailer a block can start.
constexpr quint64 kReach = quint64(kMaxBlockDataSize) + 64 + 16;

// Whether the bytes from tail up to tailEnd lie in the data of a block of
// format F whose CRC holds, its trailer within reach after them: they are
// that block's data (a store kept as an attachment), no page of the
// file's. bytes holds have bytes of the file from base on.
template <class F>
bool InBlockThatHolds(const uchar *bytes, quint64 base, quint64 have, quint64 tail, quint64 tailEnd)
{
    constexpr quint64 kTrailer = F::kBlockTrailerSize;
    const quint64 first = (tailEnd + kTrailer + 15) / 16 * 16;
    for (quint64 end = first; end <= base + have && end <= tail + kReach; end += 16) {
        const BlockTrailer<typename F::Id> t = F::readTrailer(bytes + (end - kTrailer - base));
        const quint64 dataEnd = end - kTrailer;
        if (t.bid == 0 || t.crc == 0 || t.byteCount == 0 || t.byteCount > kMaxBlockDataSize
            || dataEnd < quint64(t.byteCount) + 64)
            continue;
        const quint64 start = (dataEnd - t.byteCount) / 64 * 64;
        if (start < base || start > tail || start + t.byteCount < tailEnd)
            continue;
        if (PstCrc::holds(PstCrc::compute(0, bytes + (start - base), t.byteCount), t.crc))
            return true;
    }
    return false;
}

// Whether a page tail from tail up to tailEnd lies in the data of a block
// of either format whose CRC holds.
bool TailInBlock(const PstFile &file, quint64 tail, quint64 tailEnd)
{
    const quint64 base = tail > kReach ? (tail - kReach) / 64 * 64 : 0;
    const quint64 want = tailEnd + kReach + 16 - base;
    std::vector<uchar> bytes(want);
    const qint64 got = file.readAt(base, bytes.data(), qint64(want));
    if (got <= 0)
        return false;
    return InBlockThatHolds<Format2002>(bytes.data(), base, quint64(got), tail, tailEnd)
        || InBlockThatHolds<Format2003>(bytes.data(), base, quint64(got), tail, tailEnd);
}
} // namespace

PageTrailerCounts CountPageTrailers(const PstFile &file, quint64 startOffset, int maxHits)
{
    // Pieces that stay in cache between the read and the test.
    constexpr quint64 kChunk = 256 << 10;
    PageTrailerCounts counts;
    std::vector<uchar> buffer(kChunk + 32);
    const quint64 size = file.size();
    quint64 pos = startOffset;
    while (pos <= size && counts.ansi + counts.unicode < maxHits) {
        // Windows of 32 bytes at pos, pos + 16, ...; zeros past the end.
        const quint64 windows = qMin<quint64>(kChunk / 16, (size - pos) / 16 + 1);
        const qint64 want = qint64(windows * 16 + 16);
        const qint64 got = file.readAt(pos, buffer.data(), want);
        std::memset(buffer.data() + got, 0, size_t(want - got));
        for (quint64 i = 0; i < windows && counts.ansi + counts.unicode < maxHits; ++i, pos += 16) {
            if (g_bAbortProcess.load(std::memory_order_relaxed))
                return counts;
            const uchar *w = buffer.data() + i * 16;
            // A Unicode page's counts stand 8 bytes into the window, its
            // types after them; an ANSI page's counts start it.
            if (unicodeHit(w)) {
                if (!TailInBlock(file, pos + 8, pos + 32))
                    ++counts.unicode;
            } else if (ansiHit(w)) {
                if (!TailInBlock(file, pos, pos + 16))
                    ++counts.ansi;
            }
        }
    }
    return counts;
}

int DetectPstFormat(const QString &path, quint64 startOffset)
{
    PstFile file;
    if (!file.open(path))
        return 2;
    const PageTrailerCounts counts = CountPageTrailers(file, startOffset, 6);
    return counts.ansi > counts.unicode ? 1 : 2;
}

int PstFormatOfHeader(const QString &path)
{
    PstFile file;
    if (!file.open(path))
        return 0;
    if (StoreHeader<Format2002>::read(file))
        return 1;
    return StoreHeader<Format2003>::read(file) ? 2 : 0;
}
