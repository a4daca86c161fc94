#pragma once

#include "store/NamedPropEntry.h"
#include "store/PropRow.h"

#include <QByteArray>

#include <vector>

// The name-to-id map of a store (node 0x61): which name each property id
// from 0x8000 stands for.
namespace NamedPropMap {

// Builds the map from the node's streams: the entry stream (0x0003, NAMEID
// records of 8 bytes), the string stream (0x0004) and the GUID stream
// (0x0002). Records are read up to the first whose N-and-wGuid word is 0.
// Sorted by key; of several records with one key the later comes first.
std::vector<NamedPropEntry> build(const QByteArray &entryStream, const QByteArray &stringStream,
                                  const QByteArray &guidStream);

// The hash buckets of a map (properties 0x1000 + i of node 0x61, i below
// the bucket count, property 0x0001): each entry's record a second time, in
// the bucket its hash selects ((the LID, or the CRC of a string name, XOR
// the N-and-wGuid word) modulo the bucket count); a string name's record
// holds that CRC in place of the name's offset. (Every sample store places
// a string name so; a writer that hashes the entry stream's record instead
// puts it where its offset XOR the word selects.)
struct Buckets {
    quint32 count = 0;
    std::vector<QByteArray> records;   // by bucket; empty where the map holds none
};

// The buckets of a map's property context.
Buckets bucketsOf(const PropRow &row);

struct Verification {
    bool checked = false;            // there were buckets to check against
    bool complete = false;           // every record of either copy has its twin: no id was lost
    std::vector<qint32> doubtful;    // the keys of records no twin confirms, ascending
    // The keys of bucket records no record took, ascending: where the
    // buckets are as written, the ids the entry stream may have lost.
    std::vector<qint32> unmatched;

    // Joins the verification against other buckets: a record either
    // confirms is confirmed.
    void add(const Verification &other);
};

// For a map read from damaged blocks: compares each record of the entry
// stream with its twin in the buckets. A twin agrees on the name (LID or
// name CRC) and the N-and-wGuid word, and on the property index unless the
// record's own index is its place in the stream, as stores number them
// (one store's writer gives some twins another index). A string name's
// twin is looked for in both buckets a writer may have put it in.
Verification verify(const QByteArray &entryStream, const QByteArray &stringStream, const Buckets &buckets);

// The GUIDs of a stream read from damaged blocks that a second witness
// confirms: the stream to build the map from and the GUID indexes (3
// onwards, ascending) confirmed. A copy of the map read whole (copies:
// their GUID streams) that holds a GUID at the same index confirms it, as
// a store only ever appends to its GUID stream: the GUID as read, or as
// written (asWritten: the stream with a byte put back, null where none
// changes it), which the stream then takes. A GUID the byte put back makes
// a set that numbers its LIDs in a range of its own is confirmed as
// written where its entries are numbered so (the entry stream's records,
// those of the doubtful keys aside). Where the byte moved the stream
// (moved: it was none of the stream's bytes), the stream as written is
// taken whole, and each of its GUIDs confirmed so.
struct ConfirmedGuids {
    QByteArray stream;
    std::vector<quint32> indexes;
};
ConfirmedGuids confirmGuids(const QByteArray &asRead, const QByteArray &asWritten, bool moved,
                            const std::vector<QByteArray> &copies, const QByteArray &entryStream,
                            const std::vector<qint32> &doubtful);

// Marks inDoubt the entries of these keys (ascending), and those whose
// property set is a GUID of the stream (GUID index 3 onwards) not among
// the confirmed ones (ascending): every one of them (allGuids), else those
// of these GUID indexes.
void markInDoubt(std::vector<NamedPropEntry> &map, const std::vector<qint32> &keys, bool allGuids,
                 const std::vector<quint32> &guidIndexes, const std::vector<quint32> &confirmed);

// The entry of a key (0x8000 + index), or null.
const NamedPropEntry *find(const std::vector<NamedPropEntry> &map, qint32 key);

// The property set of a GUID index: 1 PS_MAPI, 2 PS_PUBLIC_STRINGS, 3 and
// above the GUID stream's entries; null when there is none.
QUuid propertySet(quint32 guidIndex, const QByteArray &guidStream);

// In how many of its 16 bytes a GUID differs from the nearest of the
// commonly used property sets (PS_MAPI, PSETID_Appointment, PSETID_Common
// ...): 0 for one of them. A few bytes changed make one of them another, or
// a GUID near one; a set of a store's own lies far from all of them.
int bytesFromWellKnownSet(const QUuid &set);

// UTF-16LE to 8 bits: the low byte of each code unit up to the first zero.
QByteArray narrowUtf16(const uchar *bytes, qint32 count);

} // namespace NamedPropMap
