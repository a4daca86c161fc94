#pragma once

#include <QByteArray>
#include <QUuid>
#include <QtGlobal>

// One entry of a store's name-to-id map (node 0x61): the property id the store
// uses for a named property and the name it stands for.
struct NamedPropEntry {
    enum Kind : qint32 { Numeric = 1, String = 2 };

    quint32 guidWord = 0;   // N (bit 0) and the GUID index (bits 1-15) of the record
    qint32 kind = 0;        // Numeric or String
    qint32 key = 0;         // 0x8000 + property index: the id the store uses
    quint32 lid = 0;        // Numeric: the LID
    QByteArray name;        // String: the 8-bit name, null when none was taken
    QUuid propertySet;      // the property set the GUID index names; null when unknown
    // Read from damaged blocks, and its second copy does not confirm it (or
    // its property set may have changed): a property of this id may be
    // misread.
    bool inDoubt = false;
};
