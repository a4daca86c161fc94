#pragma once

#include "store/BlockReader.h"
#include "store/NamedPropMap.h"
#include "store/SubnodeList.h"

#include <optional>
#include <vector>

// A name-to-id map read from blocks that fail their CRC, as it was written,
// where that can be told: a block whose failing CRC one changed byte
// explains (CrcByteChange) is read again with that byte put back.
//
// The GUID stream has no second copy in the map: what changed of it is
// found only so, and any other damage to a block it depends on may have
// changed all of it. A byte put back is a guess (two changed bytes may give
// the CRC of one elsewhere): a GUID it leaves as it is read is confirmed
// only where a second witness agrees, its being one of the commonly used
// property sets, or so far from all of them that no few changed bytes made
// it of one (a set of the store's own, which no reader gives meaning, and
// which is in doubt only where a change brings it near one). The hash
// buckets as written give the entries as read more twins to agree with
// where the byte was one of the buckets (of a record, or of their
// structure: a page-map entry, the bucket count); an entry as read agrees
// with a twin only where it is as written, whatever byte was put back. The
// GUID stream as written is kept for a second witness to confirm, and the
// entry and string streams as written where the byte was one of where they
// lie.
namespace WrittenMap {

// A stream as written, where a byte put back changes where it lies or ends
// (its record in the property context, its page-map bounds) and none of
// its bytes: its records or names as read, where they were written, for
// their twins to confirm. Null where no byte does so, or where bytes put
// back in two blocks give two (twoWays).
struct MovedStream {
    QByteArray bytes;
    bool twoWays = false;
};

struct Findings {
    bool allGuids = false;               // any GUID of the stream may have changed
    // Else these GUID indexes (3 onwards) may have: those the bytes put back
    // change (where the GUID as read or as written lies near a well-known
    // set), and those of a stream a byte was put back for that no
    // well-known set confirms yet lie near one.
    std::vector<quint32> guidIndexes;
    // The GUID stream as written, where a byte put back changes it; null
    // where none does, or where bytes put back in two blocks change it two
    // ways (then allGuids). A guess, as the byte is: it is taken only where
    // a second witness holds it (NamedPropMap::confirmGuids).
    QByteArray guids;
    // That byte was one of where the stream lies or ends (its record, its
    // page map), none of its bytes: the stream as written is the one to
    // read, and guidIndexes holds each of its GUIDs but the well-known sets.
    bool guidsMoved = false;
    // The entry and string streams, where a byte put back moved them.
    MovedStream entries;
    MovedStream strings;
    std::vector<NamedPropMap::Buckets> buckets;   // as written, for each heap block whose byte was put back
    // Every bucket as written, where that is known (no damage reaches them
    // but the byte put back): a bucket record that no entry takes then
    // names an id the entry stream lost.
    std::optional<NamedPropMap::Buckets> written;
};

// The map node's data block and subnode block, and its subnodes. Every read
// goes through reader, whose budget is probe: a read that notes the item cut
// there met a block that fails its CRC without an intact copy.
template <class F>
Findings read(const BlockReader<F> &reader, ReadBudget &probe, const BlockLocation<F> *dataBlock,
              const BlockLocation<F> *subnodeBlock, const SubnodeList<F> &subnodes);

} // namespace WrittenMap
