#pragma once

#include "store/ByteRange.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

// A BTree-on-heap: a header naming the root, index levels of (key, HID of
// the next level) records, and leaf records of key and data.
namespace BthReader {

struct Header {
    quint8 type = 0;         // 0xB5
    quint8 keySize = 0;      // cbKey
    quint8 entrySize = 0;    // cbEnt
    quint8 indexLevels = 0;  // bIdxLevels
    quint32 root = 0;        // hidRoot; 0 for an empty tree

    int leafRecordSize() const { return keySize + entrySize; }
};

// Index levels deeper than this are not walked.
constexpr int kMaxIndexLevels = 8;

// The header at p; false when fewer than 8 bytes are there.
bool readHeader(const uchar *p, qsizetype size, Header &header);

// The bytes of one HID, where they lie; false when it does not resolve.
using ResolveHid = std::function<bool(quint32 hid, ByteRange &range)>;

// Every whole leaf record of the tree in order, walking the index levels.
// A root that does not resolve fails; a lower index record that does not
// resolve, or names a HID met before, is left out with its subtree (whole,
// where given, then false). A root of 0 gives no records.
bool leafRecords(const Header &header, const ResolveHid &resolve, QByteArray &records, bool *whole = nullptr);

} // namespace BthReader
