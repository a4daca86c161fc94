#pragma once

#include "store/PropRow.h"
#include "store/TableLayout.h"

#include <algorithm>
#include <vector>

// What the property and table context readers keep of a property: how a
// value of each type is held, and the id a named property gets through the
// store's name-to-id map.
namespace PropertyValues {

enum class Storage {
    Inline,     // 4 bytes: the PC record's value field or the table cell
    Stored,     // through an HNID, or an inline table cell of 5 bytes or more
    NotStored,  // kept as id and type 0 without data
};

// The types the node readers keep (PtypInteger16/32, PtypBoolean inline;
// floating and 64-bit numbers, times, objects, strings, GUIDs, binaries and
// their multi-valued forms stored).
Storage storageOf(quint16 type);

// The types the single-block reader keeps: the same without
// PtypMultipleInteger64, and in ANSI stores without the UTF-16 string types.
Storage singleBlockStorageOf(quint16 type, bool unicode);

// Sets value.id from a stored property id. Ids from 0x8000 that the map
// knows become the LID of a numeric name, or for a string name -1
// (stringNameKeepsKey: the id itself), with value.named set; ids from 0x8000
// that it does not know stay as they are with value.unmappedNamed set.
void setId(PropValue &value, quint16 propId, const std::vector<NamedPropEntry> &map, bool stringNameKeepsKey);
// setId with the map of the reader's store, which also cuts the item being
// read where the value is there (cell, where given, exists) and its name
// may be wrong: an id the map does not know where the map may not be whole
// (namedPropMapPartial) or where it is one the map lost (namedPropMapLost);
// an id it knows whose entry is in doubt, or any id it knows where the map
// was read from damaged blocks and could not be checked
// (namedPropMapDamaged).
template <class Reader>
void setStoreId(PropValue &value, quint16 propId, const Reader &reader, bool stringNameKeepsKey,
                const TableLayout::Cell *cell)
{
    const auto &scan = reader.scan();
    setId(value, propId, scan.namedPropMap, stringNameKeepsKey);
    const auto &lost = scan.namedPropMapLost;
    const bool inDoubt
        = (value.unmappedNamed && (scan.namedPropMapPartial || std::binary_search(lost.begin(), lost.end(), qint32(propId))))
        || (value.named && (value.named->inDoubt || scan.namedPropMapDamaged));
    if (inDoubt && (!cell || cell->exists))
        reader.markCut();
}

// Fills what a value's record or cell gives by itself: an inline value, a
// type that is not kept, or a table cell of 5 bytes or more. False, with
// type set, when the value is still to be read through its HNID (raw).
bool fillDirect(PropValue &value, Storage storage, quint16 type, quint32 raw, const TableLayout::Cell *cell);

} // namespace PropertyValues
