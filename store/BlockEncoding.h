#pragma once

#include <QtGlobal>

// The two [MS-PST] block encodings ("crypt methods"). Both work in place and
// touch only the count bytes they are given; a count of 0 or less changes
// nothing.
namespace BlockEncoding {

enum Method : quint8 { None = 0, Permute = 1, Cyclic = 2 };

// Permutative encoding: one table lookup per byte.
void permuteDecode(quint8 *data, qint64 count);
void permuteEncode(quint8 *data, qint64 count);

// Cyclic encoding, keyed by the low 32 bits of the block identifier; decoding
// and encoding are the same operation.
void cyclic(quint8 *data, qint64 count, quint32 key);

// The same three without vector instructions: the paths processors without
// byte permutes take, kept callable to check the fast ones against.
void permuteDecodePortable(quint8 *data, qint64 count);
void permuteEncodePortable(quint8 *data, qint64 count);
void cyclicPortable(quint8 *data, qint64 count, quint32 key);
// Whether the processor permutes 64 bytes by a table in one step, which the
// fast paths use.
bool hasBytePermutes();

// The substitution tables (mpbbR, mpbbS, mpbbI of the format description):
// decodeTable is the inverse of encodeTable, mixTable is its own inverse.
const quint8 *encodeTable();
const quint8 *mixTable();
const quint8 *decodeTable();

} // namespace BlockEncoding
