#pragma once

#include "store/ByteRange.h"
#include "store/PropRow.h"
#include "store/TableLayout.h"

#include <functional>
#include <optional>

// The structures of a property context and a table context on a heap,
// read through a function that resolves heap ids, and the rows made of them.
// The two context readers differ in how they resolve ids and keep values.
namespace ContextLayout {

// Resolves an HNID; rowSize > 0 when the bytes are a row matrix.
using Resolve = std::function<bool(quint32 hnid, qint32 rowSize, ByteRange &range)>;

// The 8-byte records (wPropId, wPropType, dwValueHnid) of the property
// context whose BTH header is at userRoot, from every index level.
bool propertyRecords(const Resolve &resolve, quint32 userRoot, QByteArray &records);

struct Table {
    TableLayout::TableInfo info;
    qint64 rowCount = 0;   // row index records
    qint64 rows = 0;       // rows that can be read from the matrix
    QByteArray matrix;
};

// The table context whose TCINFO is at userRoot. True with rowCount 0 for a
// table without rows (its matrix is then not read).
bool readTable(const Resolve &resolve, quint32 userRoot, Table &table);

// The row identifiers (dwRowID: the items of a folder's contents table) of
// the table context whose TCINFO is at userRoot, in the row index's order,
// from the row index alone: the row matrix is not read. whole: no part of
// the row index was left out.
bool rowIds(const Resolve &resolve, quint32 userRoot, std::vector<quint32> &ids, bool &whole);

// One property from its id, type and PC record value; nothing drops it.
using RecordValue = std::function<std::optional<PropValue>(quint16 id, quint16 type, quint32 value)>;
// One property from a table cell; nothing drops it.
using CellValue = std::function<std::optional<PropValue>(const TableLayout::Column &, const TableLayout::Cell &)>;

PropRow propertyRow(const QByteArray &records, const RecordValue &value);
// The readable rows in table order.
PropRows tableRows(const Table &table, const CellValue &value);

} // namespace ContextLayout
