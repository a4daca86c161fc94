#include "store/PstFormatProbe.h"

#include "store/PstFile.h"
#include "store/PstFormat.h"
#include "store/StoreGlobals.h"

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
            if (unicodeHit(w))
                ++counts.unicode;
            else if (ansiHit(w))
                ++counts.ansi;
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
    uchar header[12];
    if (!file.open(path) || !file.readFully(0, header, sizeof header) || std::memcmp(header, "!BDN", 4) != 0)
        return 0;
    const quint16 version = PstBytes::u16(header + 10);
    if (version == 14 || version == 15)
        return 1;
    return version >= 23 ? 2 : 0;
}
