#pragma once

#include "store/NamedPropEntry.h"

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// One property as the property and table context readers hand it out.
struct PropValue {
    qint32 id = 0;      // property id; a named property's LID, or -1 for a string name
    qint32 type = 0;    // property type of a stored value; 0 for a type that is not stored
    QByteArray data;    // the value's bytes; null when the property has no value

    // The map entry when the stored id was a named property id the map knows;
    // it lives as long as the store's map.
    const NamedPropEntry *named = nullptr;

    // Set when the stored id is 0x8000 or above and the map does not know it:
    // the id is then the raw store id and must not be read as a LID.
    bool unmappedNamed = false;

    qint32 length() const { return qint32(data.size()); }
    const char *name() const
    {
        return named && named->kind == NamedPropEntry::String && !named->name.isNull()
            ? named->name.constData() : nullptr;
    }
};

// One row: the single row of a property context, or one table row.
struct PropRow {
    qint32 rowCount = 0;             // rows of the context this row came from
    std::vector<PropValue> values;   // one per column or property, dropped ones left out

    qint32 count() const { return qint32(values.size()); }
};

// Rows in list order (the first element is the head of the list).
using PropRows = std::vector<PropRow>;

// What a heap-on-node holds, as its client signature says.
enum class ContextKind : quint8 {
    Property = 0xBC,
    Table = 0x7C,
};
