#pragma once

#include <QtGlobal>

// Where one changed byte lies in a block whose bytes fail the CRC its
// trailer records. The block CRC is linear, so the difference between the
// CRC of the bytes and the recorded one depends on the change alone: one
// changed byte leaves a difference that only a change of that byte, at that
// place, gives (or, where none does, the recorded CRC itself changed); one
// changed byte is always placed, and placed right.
//
// Damage of more than one byte mostly gives no answer (Unknown), and a
// change that cannot be placed is taken as reaching anywhere. But the
// difference it leaves is any 32-bit value, and about one in 2,000 of them
// is that of one byte of an 8 KiB block: then another byte is named, with
// a change that was never made. A placed byte is the likeliest explanation,
// not proof: what it says is as written, a caller takes as such only where
// a second witness agrees (a twin record, a known value).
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
