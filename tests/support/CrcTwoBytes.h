#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// Two changed bytes of a block whose CRC is that of one changed byte
// elsewhere: CrcByteChange places the damage there. The block CRC is
// linear, so what it places depends on the places and changes alone, not
// on the block's bytes.
namespace CrcTwoBytes {

struct Pair {
    qsizetype first = 0;
    quint8 firstMask = 0;    // what the byte is XORed with
    qsizetype second = 0;
    quint8 secondMask = 0;
    qsizetype placed = 0;    // the one byte CrcByteChange names instead
};

// Two bytes of [from, to) of a block of size bytes whose change
// CrcByteChange places as a change of one byte of elsewhere; null where no
// pair does.
std::optional<Pair> find(qsizetype size, qsizetype from, qsizetype to, const std::vector<qsizetype> &elsewhere);

} // namespace CrcTwoBytes
