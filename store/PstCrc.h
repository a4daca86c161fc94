#pragma once

#include <QtGlobal>

// The [MS-PST] CRC of blocks and pages is the reflected CRC-32 (polynomial
// 0xEDB88320) run from a given start value without the pre- and post-inversion
// of zlib's crc32(). compute() runs zlib; the scan's running values use
// carry-less multiplication where the processor has it, else tables derived
// from zlib's.
namespace PstCrc {

// CRC of count bytes, starting from start (0 for a block or page).
quint32 compute(quint32 start, const void *bytes, qint64 count);

// Whether bytes whose CRC is computed are as written where their trailer
// or header records recorded: the two are equal, or differ in one byte of
// the recorded CRC alone, which is then what changed (a change of the
// bytes gives that with odds near 2^-22). Checked wherever a recorded CRC
// is, so one damaged byte of a CRC field counts nothing.
constexpr bool holds(quint32 computed, quint32 recorded)
{
    const quint32 d = computed ^ recorded;
    return (d & 0xFFu) == d || (d & 0xFF00u) == d || (d & 0xFF0000u) == d || (d & 0xFF000000u) == d;
}

// The same CRC for short runs, where zlib's per-call cost is too high, and
// for the paths without carry-less multiplication: eight bytes per step
// through tables derived at start-up from zlib's own CRC table. Same results
// as compute().
quint32 update(quint32 crc, const uchar *bytes, qint64 count);

// The running register at the end of each of chunks 64-byte pieces of bytes,
// from crc: out[i] covers the pieces 0..i. Where the processor multiplies
// without carries, each piece is reduced on its own with that and the pieces
// are chained by shift64(), which keeps the serial part to four lookups per
// piece; elsewhere it runs update() piece by piece.
void prefix64(quint32 crc, const uchar *bytes, qint64 chunks, quint32 *out);
// The same, always through update(); for checking the fast path.
void prefix64Portable(quint32 crc, const uchar *bytes, qint64 chunks, quint32 *out);
bool hasCarrylessMultiply();

// The CRC of count bytes (count <= kMaxShift) that start on a 64-byte
// boundary of a stream, from the running registers of the stream before
// them (before) and at their last 64-byte boundary (atLastBoundary); tail
// holds the count % 64 bytes after that boundary. The 64 bytes that end
// where the range ends must be readable, also where they begin in front of
// the range.
quint32 rangeCrc(quint32 before, quint32 atLastBoundary, const uchar *tail, quint32 count);
quint32 rangeCrcPortable(quint32 before, quint32 atLastBoundary, const uchar *tail, quint32 count);

// The register after feeding count zero bytes into it: what a CRC value
// becomes when count bytes are appended behind the data it covers. With
// prefix values P(n) of one byte stream, the CRC of the bytes [a, b) is
// P(b) ^ shift(P(a), b - a). count must lie in 0..kMaxShift.
quint32 shift(quint32 crc, int count);
constexpr int kMaxShift = 8192;

// shift() for counts that are multiples of 64 (count / 64 in 0..128), four
// table lookups: the tables are zlib's shift operators applied to every byte
// value at start-up. The paths without carry-less multiplication use it for
// the part of a range up to its last 64-byte boundary.
quint32 shift64(quint32 crc, int sixtyFours);
constexpr int kMaxShift64 = kMaxShift / 64;

} // namespace PstCrc
