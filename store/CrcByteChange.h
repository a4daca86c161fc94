#pragma once

#include <QtGlobal>

// Where one changed byte lies in a block whose bytes fail the CRC its
// trailer records. The block CRC is linear, so the difference between the
// CRC of the bytes and the recorded one depends on the change alone: one
// changed byte leaves a difference that only a change of that byte, at that
// place, gives (or, where none does, the recorded CRC itself changed).
// Damage of more than one byte gives no answer, as it should: a change that
// cannot be placed is taken as reaching anywhere.
namespace CrcByteChange {

struct Change {
    enum Kind {
        None,       // the bytes have the recorded CRC
        Data,       // one byte of the data changed
        Recorded,   // one byte of the recorded CRC changed; the data is as written
        Unknown,    // more than one byte, or no single place explains it
    };
    Kind kind = Unknown;
    qint64 offset = 0;   // Data: the changed byte
    quint8 mask = 0;     // Data: what it was XORed with; byte ^ mask is what was written
};

// The change that one byte explains, for count bytes and the CRC their
// trailer records.
Change locate(const uchar *bytes, qint64 count, quint32 recorded);

} // namespace CrcByteChange
