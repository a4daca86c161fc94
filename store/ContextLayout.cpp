#include "store/ContextLayout.h"

#include "store/BthReader.h"
#include "store/PstFormat.h"

namespace ContextLayout {

namespace {
// The leaf records of the BTH whose header is at headerHid.
bool readBth(const Resolve &resolve, quint32 headerHid, quint8 keySize, BthReader::Header &header, QByteArray &records,
             bool *whole = nullptr)
{
    ByteRange range;
    if (!resolve(headerHid, 0, range) || !BthReader::readHeader(range.begin, range.size(), header)
        || header.type != 0xB5 || header.keySize != keySize)
        return false;
    return BthReader::leafRecords(header, [&resolve](quint32 hid, ByteRange &range) {
        return resolve(hid, 0, range);
    }, records, whole);
}
} // namespace

bool propertyRecords(const Resolve &resolve, quint32 userRoot, QByteArray &records)
{
    BthReader::Header header;
    return readBth(resolve, userRoot, 2, header, records) && header.entrySize == 6 && header.root != 0;
}

bool readTable(const Resolve &resolve, quint32 userRoot, Table &table)
{
    ByteRange info;
    if (!resolve(userRoot, 0, info) || !TableLayout::readInfo(info.begin, info.size(), table.info))
        return false;
    BthReader::Header header;
    QByteArray rowIndex;
    if (!readBth(resolve, table.info.hidRowIndex, 4, header, rowIndex))
        return false;
    table.rowCount = rowIndex.size() / header.leafRecordSize();
    if (table.rowCount < 1 || table.info.rowSize == 0)
        return true;
    ByteRange matrix;
    if (!resolve(table.info.hnidRows, table.info.rowSize, matrix))
        return false;
    table.matrix = matrix.take();
    table.rows = TableLayout::readableRows(table.rowCount, table.matrix.size(), table.info.rowSize,
                                           qsizetype(table.info.columns.size()));
    return true;
}

bool rowIds(const Resolve &resolve, quint32 userRoot, std::vector<quint32> &ids, bool &whole)
{
    whole = false;
    ByteRange info;
    TableLayout::TableInfo table;
    if (!resolve(userRoot, 0, info) || !TableLayout::readInfo(info.begin, info.size(), table))
        return false;
    BthReader::Header header;
    QByteArray rowIndex;
    if (!readBth(resolve, table.hidRowIndex, 4, header, rowIndex, &whole))
        return false;
    const qsizetype record = header.leafRecordSize();
    const auto *p = reinterpret_cast<const uchar *>(rowIndex.constData());
    ids.reserve(ids.size() + size_t(rowIndex.size() / record));
    for (qsizetype at = 0; at + record <= rowIndex.size(); at += record)
        ids.push_back(PstBytes::u32(p + at));
    return true;
}

PropRow propertyRow(const QByteArray &records, const RecordValue &value)
{
    PropRow row;
    row.rowCount = 1;
    const auto *p = reinterpret_cast<const uchar *>(records.constData());
    row.values.reserve(size_t(records.size() / 8));
    for (qsizetype at = 0; at + 8 <= records.size(); at += 8) {
        if (auto v = value(PstBytes::u16(p + at), PstBytes::u16(p + at + 2), PstBytes::u32(p + at + 4)))
            row.values.push_back(std::move(*v));
    }
    return row;
}

PropRows tableRows(const Table &table, const CellValue &value)
{
    PropRows rows;
    rows.reserve(size_t(table.rows));
    for (qint64 r = 0; r < table.rows; ++r) {
        PropRow &row = rows.emplace_back();
        row.rowCount = qint32(table.rows);
        row.values.reserve(table.info.columns.size());
        for (const TableLayout::Column &column : table.info.columns) {
            const TableLayout::Cell cell = TableLayout::readCell(table.matrix, r * table.info.rowSize, table.info, column);
            if (auto v = value(column, cell))
                row.values.push_back(std::move(*v));
        }
    }
    return rows;
}

} // namespace ContextLayout
