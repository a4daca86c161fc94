#include "store/PstCrc.h"

#include <QtEndian>

#include <zlib.h>

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNWICK_CLMUL 1
#endif

namespace PstCrc {

quint32 compute(quint32 start, const void *bytes, qint64 count)
{
    // zlib inverts the value on the way in and out; undo both.
    uLong crc = ~start & 0xFFFFFFFFu;
    const auto *p = static_cast<const Bytef *>(bytes);
    while (count > 0) {
        const uInt n = uInt(qMin<qint64>(count, 1 << 30));
        crc = crc32(crc, p, n);
        p += n;
        count -= n;
    }
    return quint32(~crc);
}

namespace {
// Slicing tables: row 0 is zlib's table, row k feeds k more zero bytes.
struct SliceTables {
    quint32 t[8][256];
    SliceTables()
    {
        const z_crc_t *base = get_crc_table();
        for (int i = 0; i < 256; ++i)
            t[0][i] = quint32(base[i]);
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const SliceTables &sliceTables()
{
    static const SliceTables tables;
    return tables;
}

// crc32_combine_op(s, 0, op(n)) multiplies s by x^(8n): n zero bytes.
const std::array<uLong, kMaxShift + 1> &shiftOperators()
{
    static const auto table = [] {
        std::array<uLong, kMaxShift + 1> t{};
        for (int n = 0; n <= kMaxShift; ++n)
            t[size_t(n)] = crc32_combine_gen(n);
        return t;
    }();
    return table;
}
// Per multiple of 64 bytes: the shift of each byte value in each of the
// four byte positions of the register.
struct ShiftTables {
    quint32 t[kMaxShift64 + 1][4][256];
    ShiftTables()
    {
        // The shift is linear: each entry is the XOR of the shifts of its bits.
        for (int n = 0; n <= kMaxShift64; ++n) {
            const uLong op = crc32_combine_gen(n * 64);
            for (int j = 0; j < 4; ++j) {
                quint32 *row = t[n][j];
                row[0] = 0;
                for (int bit = 0; bit < 8; ++bit)
                    row[1 << bit] = quint32(crc32_combine_op(uLong(1) << (8 * j + bit), 0, op));
                for (int v = 3; v < 256; ++v)
                    if (v & (v - 1))
                        row[v] = row[v & (v - 1)] ^ row[v & -v];
            }
        }
    }
};

const ShiftTables &shiftTables()
{
    static const ShiftTables tables;
    return tables;
}

} // namespace

quint32 shift64(quint32 crc, int sixtyFours)
{
    Q_ASSERT(sixtyFours >= 0 && sixtyFours <= kMaxShift64);
    const auto &t = shiftTables().t[sixtyFours];
    return t[0][crc & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[2][(crc >> 16) & 0xFF] ^ t[3][crc >> 24];
}

quint32 update(quint32 crc, const uchar *p, qint64 count)
{
    const auto &t = sliceTables().t;
    while (count >= 8) {
        const quint32 lo = crc ^ qFromLittleEndian<quint32>(p);
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        count -= 8;
    }
    while (count-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

void prefix64Portable(quint32 crc, const uchar *bytes, qint64 chunks, quint32 *out)
{
    for (qint64 i = 0; i < chunks; ++i) {
        crc = update(crc, bytes + i * 64, 64);
        out[i] = crc;
    }
}

quint32 rangeCrcPortable(quint32 before, quint32 atLastBoundary, const uchar *tail, quint32 count)
{
    return update(atLastBoundary ^ shift64(before, int(count / 64)), tail, count % 64);
}

#ifdef TARNWICK_CLMUL
namespace {

// x^n mod P in the register's bit order (x^0 in bit 31), times x: the
// folding factors of the carry-less reduction are these 33-bit values.
constexpr quint64 foldFactor(int n)
{
    quint32 r = 0x80000000u;
    for (int i = 0; i < n; ++i)
        r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
    return quint64(r) << 1;
}

// The 33-bit polynomial and floor(x^64 / P), both bit-reversed, for the
// final Barrett reduction.
constexpr quint64 kPoly = 0x1DB710641ull;
constexpr quint64 barrettQuotient()
{
    // Long division of x^64 by P (0x104C11DB7, highest term first).
    unsigned __int128 rest = (unsigned __int128)1 << 64;
    quint64 q = 0;
    for (int d = 64; d >= 32; --d) {
        if ((rest >> d) & 1) {
            q |= quint64(1) << (d - 32);
            rest ^= (unsigned __int128)0x104C11DB7ull << (d - 32);
        }
    }
    quint64 reversed = 0;
    for (int i = 0; i <= 32; ++i)
        reversed |= ((q >> i) & 1) << (32 - i);
    return reversed;
}

// Folds one 16-byte lane forward over 128 bits and adds the next lane.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i lane, __m128i factors, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, factors, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, factors, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Barrett reduction of a 64-bit remainder (low qword) to the register.
__attribute__((target("pclmul,sse4.1"))) inline quint32 reduce(__m128i x)
{
    const __m128i barrett = _mm_set_epi64x(qint64(barrettQuotient()), qint64(kPoly));
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return quint32(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// 64 bytes from register 0 folded to the 64-bit remainder reduce() takes:
// the four lanes folded into one, then to 64 bits and to 32 bits plus 32
// zero bits.
__attribute__((target("pclmul,sse4.1"))) inline __m128i foldPiece(const uchar *p, const uchar *mask = nullptr)
{
    const __m128i foldBy128 = _mm_set_epi64x(qint64(foldFactor(96)), qint64(foldFactor(160)));
    const __m128i last = _mm_set_epi64x(0, qint64(foldFactor(64)));
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    const auto lane = [&](int at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        return mask ? _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + at))) : v;
    };
    __m128i x = lane(0);
    x = fold16(x, foldBy128, lane(16));
    x = fold16(x, foldBy128, lane(32));
    x = fold16(x, foldBy128, lane(48));
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, foldBy128, 0x10));
    return _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), last, 0x00));
}

__attribute__((target("pclmul,sse4.1"))) inline quint32 pieceCrc(const uchar *p) { return reduce(foldPiece(p)); }

__attribute__((target("pclmul,sse4.1"))) void prefix64Clmul(quint32 crc, const uchar *bytes, qint64 chunks,
                                                           quint32 *out)
{
    // The register after a piece is the piece's own CRC plus the register
    // before it moved on by 64 bytes; only the latter is serial.
    const auto &t = shiftTables().t[1];
    for (qint64 i = 0; i < chunks; ++i) {
        const quint32 own = pieceCrc(bytes + i * 64);
        crc = own ^ t[0][crc & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[2][(crc >> 16) & 0xFF] ^ t[3][crc >> 24];
        out[i] = crc;
    }
}

// The register after n zero bytes, as one carry-less product reduced by
// Barrett: factors[n] is foldFactor(8 * n).
struct ZeroShiftFactors {
    quint64 factors[kMaxShift + 1];
    ZeroShiftFactors()
    {
        quint32 r = 0x80000000u;
        for (int bit = 0; bit <= 8 * kMaxShift; ++bit) {
            if (bit % 8 == 0)
                factors[bit / 8] = quint64(r) << 1;
            r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
        }
    }
};

const ZeroShiftFactors &zeroShiftFactors()
{
    static const ZeroShiftFactors table;
    return table;
}

// A register moved on by count zero bytes, as a remainder for reduce().
__attribute__((target("pclmul,sse4.1"))) inline __m128i shiftUnreduced(quint32 crc, int count)
{
    const __m128i factor = _mm_cvtsi64_si128(qint64(zeroShiftFactors().factors[count]));
    return _mm_clmulepi64_si128(_mm_cvtsi32_si128(int(crc)), factor, 0x00);
}

__attribute__((target("pclmul,sse4.1"))) quint32 rangeCrcClmul(quint32 before, quint32 atLastBoundary,
                                                              const uchar *tail, quint32 count)
{
    // The CRC is the register before moved over all count bytes, plus the
    // register at the boundary moved over the tail, plus the tail's own CRC
    // from register 0; reduction is linear, so the three are reduced once.
    const int rest = int(count % 64);
    __m128i x = _mm_xor_si128(shiftUnreduced(before, int(count)), shiftUnreduced(atLastBoundary, rest));
    if (rest != 0) {
        // The 64 bytes that end with the tail, those in front of it masked
        // to zeros, which leave a CRC from register 0 unchanged.
        alignas(16) static constexpr std::array<uchar, 128> kMask = [] {
            std::array<uchar, 128> m{};
            for (int i = 64; i < 128; ++i)
                m[size_t(i)] = 0xFF;
            return m;
        }();
        x = _mm_xor_si128(x, foldPiece(tail + rest - 64, kMask.data() + rest));
    }
    return reduce(x);
}

} // namespace

quint32 rangeCrc(quint32 before, quint32 atLastBoundary, const uchar *tail, quint32 count)
{
    Q_ASSERT(count <= quint32(kMaxShift));
    if (hasCarrylessMultiply())
        return rangeCrcClmul(before, atLastBoundary, tail, count);
    return rangeCrcPortable(before, atLastBoundary, tail, count);
}

bool hasCarrylessMultiply()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

void prefix64(quint32 crc, const uchar *bytes, qint64 chunks, quint32 *out)
{
    if (hasCarrylessMultiply())
        prefix64Clmul(crc, bytes, chunks, out);
    else
        prefix64Portable(crc, bytes, chunks, out);
}
#else
bool hasCarrylessMultiply() { return false; }

quint32 rangeCrc(quint32 before, quint32 atLastBoundary, const uchar *tail, quint32 count)
{
    return rangeCrcPortable(before, atLastBoundary, tail, count);
}

void prefix64(quint32 crc, const uchar *bytes, qint64 chunks, quint32 *out)
{
    prefix64Portable(crc, bytes, chunks, out);
}
#endif

quint32 shift(quint32 crc, int count)
{
    Q_ASSERT(count >= 0 && count <= kMaxShift);
    return quint32(crc32_combine_op(crc, 0, shiftOperators()[size_t(count)]));
}

} // namespace PstCrc
