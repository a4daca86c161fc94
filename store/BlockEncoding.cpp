/*
 * Applies the two block encodings in place over a byte range. The permutative encoding replaces
 * each byte through a fixed table or its inverse. The cyclic encoding sends each byte through
 * three tables, offset by the low and high bytes of a 16-bit running value; that value starts from
 * the folded key and grows by one per byte. Each public call first does whole 64-byte pieces with
 * AVX-512 byte permutes when the processor has them, then finishes the rest on the portable path,
 * which works eight bytes per word.
 */
#include "store/BlockEncoding.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace BlockEncoding {

namespace {

// This table must remain a permutation: the static_assert below rejects any repeated value, and
// the decode table is built by inverting it.
constexpr quint8 kEncodeR[256] = {
    0x41, 0x36, 0x13, 0x62, 0xA8, 0x21, 0x6E, 0xBB, 0xF4, 0x16, 0xCC, 0x04, 0x7F, 0x64, 0xE8, 0x5D,
    0x1E, 0xF2, 0xCB, 0x2A, 0x74, 0xC5, 0x5E, 0x35, 0xD2, 0x95, 0x47, 0x9E, 0x96, 0x2D, 0x9A, 0x88,
    0x4C, 0x7D, 0x84, 0x3F, 0xDB, 0xAC, 0x31, 0xB6, 0x48, 0x5F, 0xF6, 0xC4, 0xD8, 0x39, 0x8B, 0xE7,
    0x23, 0x3B, 0x38, 0x8E, 0xC8, 0xC1, 0xDF, 0x25, 0xB1, 0x20, 0xA5, 0x46, 0x60, 0x4E, 0x9C, 0xFB,
    0xAA, 0xD3, 0x56, 0x51, 0x45, 0x7C, 0x55, 0x00, 0x07, 0xC9, 0x2B, 0x9D, 0x85, 0x9B, 0x09, 0xA0,
    0x8F, 0xAD, 0xB3, 0x0F, 0x63, 0xAB, 0x89, 0x4B, 0xD7, 0xA7, 0x15, 0x5A, 0x71, 0x66, 0x42, 0xBF,
    0x26, 0x4A, 0x6B, 0x98, 0xFA, 0xEA, 0x77, 0x53, 0xB2, 0x70, 0x05, 0x2C, 0xFD, 0x59, 0x3A, 0x86,
    0x7E, 0xCE, 0x06, 0xEB, 0x82, 0x78, 0x57, 0xC7, 0x8D, 0x43, 0xAF, 0xB4, 0x1C, 0xD4, 0x5B, 0xCD,
    0xE2, 0xE9, 0x27, 0x4F, 0xC3, 0x08, 0x72, 0x80, 0xCF, 0xB0, 0xEF, 0xF5, 0x28, 0x6D, 0xBE, 0x30,
    0x4D, 0x34, 0x92, 0xD5, 0x0E, 0x3C, 0x22, 0x32, 0xE5, 0xE4, 0xF9, 0x9F, 0xC2, 0xD1, 0x0A, 0x81,
    0x12, 0xE1, 0xEE, 0x91, 0x83, 0x76, 0xE3, 0x97, 0xE6, 0x61, 0x8A, 0x17, 0x79, 0xA4, 0xB7, 0xDC,
    0x90, 0x7A, 0x5C, 0x8C, 0x02, 0xA6, 0xCA, 0x69, 0xDE, 0x50, 0x1A, 0x11, 0x93, 0xB9, 0x52, 0x87,
    0x58, 0xFC, 0xED, 0x1D, 0x37, 0x49, 0x1B, 0x6A, 0xE0, 0x29, 0x33, 0x99, 0xBD, 0x6C, 0xD9, 0x94,
    0xF3, 0x40, 0x54, 0x6F, 0xF0, 0xC6, 0x73, 0xB8, 0xD6, 0x3E, 0x65, 0x18, 0x44, 0x1F, 0xDD, 0x67,
    0x10, 0xF1, 0x0C, 0x19, 0xEC, 0xAE, 0x03, 0xA1, 0x14, 0x7B, 0xA9, 0x0B, 0xFF, 0xF8, 0xA3, 0xC0,
    0xA2, 0x01, 0xF7, 0x2E, 0xBC, 0x24, 0x68, 0x75, 0x0D, 0xFE, 0xBA, 0x2F, 0xB5, 0xD0, 0xDA, 0x3D,
};

constexpr quint8 kMixS[256] = {
    0x14, 0x53, 0x0F, 0x56, 0xB3, 0xC8, 0x7A, 0x9C, 0xEB, 0x65, 0x48, 0x17, 0x16, 0x15, 0x9F, 0x02,
    0xCC, 0x54, 0x7C, 0x83, 0x00, 0x0D, 0x0C, 0x0B, 0xA2, 0x62, 0xA8, 0x76, 0xDB, 0xD9, 0xED, 0xC7,
    0xC5, 0xA4, 0xDC, 0xAC, 0x85, 0x74, 0xD6, 0xD0, 0xA7, 0x9B, 0xAE, 0x9A, 0x96, 0x71, 0x66, 0xC3,
    0x63, 0x99, 0xB8, 0xDD, 0x73, 0x92, 0x8E, 0x84, 0x7D, 0xA5, 0x5E, 0xD1, 0x5D, 0x93, 0xB1, 0x57,
    0x51, 0x50, 0x80, 0x89, 0x52, 0x94, 0x4F, 0x4E, 0x0A, 0x6B, 0xBC, 0x8D, 0x7F, 0x6E, 0x47, 0x46,
    0x41, 0x40, 0x44, 0x01, 0x11, 0xCB, 0x03, 0x3F, 0xF7, 0xF4, 0xE1, 0xA9, 0x8F, 0x3C, 0x3A, 0xF9,
    0xFB, 0xF0, 0x19, 0x30, 0x82, 0x09, 0x2E, 0xC9, 0x9D, 0xA0, 0x86, 0x49, 0xEE, 0x6F, 0x4D, 0x6D,
    0xC4, 0x2D, 0x81, 0x34, 0x25, 0x87, 0x1B, 0x88, 0xAA, 0xFC, 0x06, 0xA1, 0x12, 0x38, 0xFD, 0x4C,
    0x42, 0x72, 0x64, 0x13, 0x37, 0x24, 0x6A, 0x75, 0x77, 0x43, 0xFF, 0xE6, 0xB4, 0x4B, 0x36, 0x5C,
    0xE4, 0xD8, 0x35, 0x3D, 0x45, 0xB9, 0x2C, 0xEC, 0xB7, 0x31, 0x2B, 0x29, 0x07, 0x68, 0xA3, 0x0E,
    0x69, 0x7B, 0x18, 0x9E, 0x21, 0x39, 0xBE, 0x28, 0x1A, 0x5B, 0x78, 0xF5, 0x23, 0xCA, 0x2A, 0xB0,
    0xAF, 0x3E, 0xFE, 0x04, 0x8C, 0xE7, 0xE5, 0x98, 0x32, 0x95, 0xD3, 0xF6, 0x4A, 0xE8, 0xA6, 0xEA,
    0xE9, 0xF3, 0xD5, 0x2F, 0x70, 0x20, 0xF2, 0x1F, 0x05, 0x67, 0xAD, 0x55, 0x10, 0xCE, 0xCD, 0xE3,
    0x27, 0x3B, 0xDA, 0xBA, 0xD7, 0xC2, 0x26, 0xD4, 0x91, 0x1D, 0xD2, 0x1C, 0x22, 0x33, 0xF8, 0xFA,
    0xF1, 0x5A, 0xEF, 0xCF, 0x90, 0xB6, 0x8B, 0xB5, 0xBD, 0xC0, 0xBF, 0x08, 0x97, 0x1E, 0x6C, 0xE2,
    0x61, 0xE0, 0xC6, 0xC1, 0x59, 0xAB, 0xBB, 0x58, 0xDE, 0x5F, 0xDF, 0x60, 0x79, 0x7E, 0xB2, 0x8A,
};

// The inverse of a substitution table that is a permutation.
constexpr std::array<quint8, 256> inverse(const quint8 (&table)[256])
{
    // The zero initialiser is needed for constexpr use; when the input is a permutation, every
    // entry is overwritten exactly once.
    std::array<quint8, 256> out{};
    for (int i = 0; i < 256; ++i)
        out[table[i]] = quint8(i);
    return out;
}

constexpr bool isPermutation(const quint8 (&table)[256])
{
    // A value seen twice fails the check; 256 entries with no repeats must cover all 256 byte
    // values.
    bool seen[256] = {};
    for (quint8 v : table) {
        if (seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}

// An edited table that repeats a byte stops the build, instead of producing a decode table with
// gaps.
static_assert(isPermutation(kEncodeR));
constexpr std::array<quint8, 256> kDecodeI = inverse(kEncodeR);

} // namespace

const quint8 *encodeTable() { return kEncodeR; }
const quint8 *mixTable() { return kMixS; }
const quint8 *decodeTable() { return kDecodeI.data(); }

namespace {

// Each byte of eight at a time through a table, the word loaded and stored
// whole. Byte k of the word stays byte k in either byte order.
inline quint64 substitute8(quint64 w, const quint8 *t)
{
    // Shifts act on values rather than memory. For k = 8, (w >> 8) & 0xFF is looked up and its
    // result is placed back at bits 8 to 15.
    quint64 r = 0;
    for (int k = 0; k < 64; k += 8)
        r |= quint64(t[(w >> k) & 0xFF]) << k;
    return r;
}

// The decode table over byte pairs: four lookups per word instead of eight.
struct PairTable {
    quint16 t[65536];
    PairTable()
    {
        // Entry i holds the decoded low byte of i in its low half and the decoded high byte in its
        // high half: i = 0x0102 gives kDecodeI[2] | kDecodeI[1] << 8.
        for (int i = 0; i < 65536; ++i)
            t[i] = quint16(kDecodeI[size_t(i & 0xFF)] | (kDecodeI[size_t(i >> 8)] << 8));
    }
};

const quint16 *pairDecodeTable()
{
    // The 128 KiB table is built on the first call; initialising a function-local static is
    // thread-safe.
    static const PairTable table;
    return table.t;
}

inline quint64 substitute16(quint64 w, const quint16 *t)
{
    quint64 r = 0;
    // Each 16-bit slice is looked up as a whole. Because the table keeps the low byte low, the
    // result equals eight single-byte decode lookups.
    for (int k = 0; k < 64; k += 16)
        r |= quint64(t[(w >> k) & 0xFFFF]) << k;
    return r;
}

template <class Word>
void substituteWords(quint8 *data, qint64 count, const quint8 *bytes, Word word)
{
    qint64 i = 0;
    // Whole words are handled first, using memcpy so data needs no alignment. The last count % 8
    // bytes are done one at a time: 21 bytes gives two words, then 5 single bytes.
    for (; i + 8 <= count; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        w = word(w);
        std::memcpy(data + i, &w, 8);
    }
    for (; i < count; ++i)
        data[i] = bytes[data[i]];
}

// One byte of the cyclic encoding; lo and hi are the bytes of the running
// value.
inline quint8 cyclicByte(quint8 b, quint8 lo, quint8 hi)
{
    // Apply this twice with the same lo and hi, and each step undoes its mirror: the inverse of R
    // cancels R, the offsets cancel, and S cancels itself because it is its own inverse. The byte
    // comes back, which is why decoding is the same operation as encoding.
    b = kEncodeR[quint8(b + lo)];
    b = kMixS[quint8(b + hi)];
    b = kDecodeI[quint8(b - hi)];
    return quint8(b - lo);
}

// Runs of up to 256 bytes share the running value's high byte.
void cyclicRuns(quint8 *data, qint64 count, quint16 w)
{
    while (count > 0) {
        const quint8 lo = quint8(w);
        const quint8 hi = quint8(w >> 8);
        // A run ends where lo would wrap. With lo = 0xF0, at most 16 bytes share hi; after that, w
        // has grown by 16 and its high byte by one.
        const qint64 run = qMin<qint64>(count, 256 - lo);
        for (qint64 k = 0; k < run; ++k)
            data[k] = cyclicByte(data[k], quint8(lo + k), hi);
        data += run;
        count -= run;
        // w wraps at 16 bits, so the offsets repeat after 65536 bytes.
        w = quint16(w + run);
    }
}

#if defined(__x86_64__)
#define TARNWICK_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// A 256-byte table in four registers; a lookup permutes by the low seven
// bits within each half and picks the half by the top bit.
struct WideTable {
    __m512i q[4];
};

TARNWICK_VBMI inline WideTable loadWide(const quint8 *t)
{
    WideTable w;
    for (int k = 0; k < 4; ++k)
        w.q[k] = _mm512_loadu_si512(t + 64 * k);
    return w;
}

TARNWICK_VBMI inline __m512i lookup(const WideTable &t, __m512i x)
{
    // Each permute takes its table entry from the 128 bytes in two registers, indexed by the low
    // seven bits. The top bit of x, taken by movepi8_mask, chooses the upper pair, so 0x85 yields
    // table[0x85].
    const __m512i low = _mm512_permutex2var_epi8(t.q[0], x, t.q[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.q[2], x, t.q[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// Whole 64-byte pieces; returns how many bytes it did.
TARNWICK_VBMI qint64 substituteWide(quint8 *data, qint64 count, const quint8 *table)
{
    const WideTable t = loadWide(table);
    qint64 i = 0;
    for (; i + 64 <= count; i += 64)
        _mm512_storeu_si512(data + i, lookup(t, _mm512_loadu_si512(data + i)));
    return i;
}

TARNWICK_VBMI qint64 cyclicWide(quint8 *data, qint64 count, quint16 &w)
{
    const WideTable r = loadWide(kEncodeR);
    const WideTable s = loadWide(kMixS);
    const WideTable inv = loadWide(kDecodeI.data());
    alignas(64) quint8 steps[64];
    // The lane offsets 0 to 63 are added to the base low byte, giving each lane the running value
    // it would have in cyclicRuns.
    for (int k = 0; k < 64; ++k)
        steps[k] = quint8(k);
    const __m512i step = _mm512_load_si512(steps);
    qint64 i = 0;
    // w is a reference and advances by 64 per piece, so the portable remainder continues from the
    // correct running value.
    for (; i + 64 <= count; i += 64, w = quint16(w + 64)) {
        // The running value's bytes for each of the 64: the high byte grows
        // by one where the low byte wrapped.
        const __m512i lo0 = _mm512_set1_epi8(char(quint8(w)));
        const __m512i lo = _mm512_add_epi8(lo0, step);
        const __m512i hi0 = _mm512_set1_epi8(char(quint8(w >> 8)));
        // A lane whose lo is below the base has wrapped past 255. With base 0xF0, lane 20 gives
        // 0x04, so that lane uses hi + 1.
        const __m512i hi = _mm512_mask_add_epi8(hi0, _mm512_cmplt_epu8_mask(lo, lo0), hi0, _mm512_set1_epi8(1));
        __m512i b = _mm512_loadu_si512(data + i);
        // Lane-wise byte adds and subtracts wrap modulo 256, matching the quint8 casts in
        // cyclicByte.
        b = lookup(r, _mm512_add_epi8(b, lo));
        b = lookup(s, _mm512_add_epi8(b, hi));
        b = lookup(inv, _mm512_sub_epi8(b, hi));
        _mm512_storeu_si512(data + i, _mm512_sub_epi8(b, lo));
    }
    return i;
}
#endif

} // namespace

bool hasBytePermutes()
{
#if defined(__x86_64__)
    // This is checked once. All three features are needed: F for the 512-bit loads and stores, BW
    // for the byte masks, adds and blends, and VBMI for the byte permutes.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

void permuteDecodePortable(quint8 *data, qint64 count)
{
    const quint16 *pairs = pairDecodeTable();
    substituteWords(data, count, kDecodeI.data(), [pairs](quint64 w) { return substitute16(w, pairs); });
}

void permuteEncodePortable(quint8 *data, qint64 count)
{
    substituteWords(data, count, kEncodeR, [](quint64 w) { return substitute8(w, kEncodeR); });
}

void cyclicPortable(quint8 *data, qint64 count, quint32 key)
{
    // This uses the same 16-bit fold as cyclic: key 0x00010002 gives 0x0003.
    if (count > 0)
        cyclicRuns(data, count, quint16(key ^ (key >> 16)));
}

namespace {
// Whole 64-byte pieces through the byte permutes where there are any (wide
// returns the bytes it did), the rest through the portable path.
template <class Wide, class Rest>
void widePiecesFirst(quint8 *data, qint64 count, Wide wide, Rest rest)
{
    if (count <= 0)
        return;
    // With fewer than 64 bytes or no byte permutes, everything goes to rest. Otherwise wide stops
    // at the last whole piece, so 200 bytes are split into 192 wide and 8 portable.
    if (hasBytePermutes() && count >= 64) {
        const qint64 done = wide(data, count);
        data += done;
        count -= done;
    }
    rest(data, count);
}

#if !defined(__x86_64__)
// Never called: no processor here has the byte permutes.
qint64 substituteWide(quint8 *, qint64, const quint8 *) { return 0; }
qint64 cyclicWide(quint8 *, qint64, quint16 &) { return 0; }
#endif
} // namespace

void permuteDecode(quint8 *data, qint64 count)
{
    // The wide path uses the single-byte inverse table; the portable rest uses the pair table
    // built from it.
    widePiecesFirst(data, count, [](quint8 *p, qint64 n) { return substituteWide(p, n, kDecodeI.data()); },
                    permuteDecodePortable);
}

void permuteEncode(quint8 *data, qint64 count)
{
    widePiecesFirst(data, count, [](quint8 *p, qint64 n) { return substituteWide(p, n, kEncodeR); },
                    permuteEncodePortable);
}

void cyclic(quint8 *data, qint64 count, quint32 key)
{
    // Both lambdas capture w by reference, so the portable tail starts at the running value
    // cyclicWide left behind.
    quint16 w = quint16(key ^ (key >> 16));
    widePiecesFirst(data, count, [&w](quint8 *p, qint64 n) { return cyclicWide(p, n, w); },
                    [&w](quint8 *p, qint64 n) {
                        if (n > 0)
                            cyclicRuns(p, n, w);
                    });
}

} // namespace BlockEncoding
