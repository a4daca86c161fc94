/*
 * Decodes a table context's TCINFO into a TableInfo, then reads single cells of the row matrix
 * with it. readableRows bounds how many rows a caller walks. readCell checks each cell against the
 * matrix, so a short matrix gives cells marked not inside instead of reads past its end.
 */
#include "store/TableLayout.h"

#include "store/PstFormat.h"

namespace TableLayout {

bool readInfo(const uchar *p, qsizetype size, TableInfo &info)
{
    constexpr int kFixed = 22;
    constexpr int kColumnSize = 8;
    if (!p || size < kFixed || p[0] != 0x7C)
        return false;
    info.bitmapOffset = PstBytes::u16(p + 6);
    info.rowSize = PstBytes::u16(p + 8);
    info.hidRowIndex = PstBytes::u32(p + 10);
    info.hnidRows = PstBytes::u32(p + 14);
    // cCols counts only as far as the given bytes reach: with size 38 and cCols 5, (38 - 22) / 8
    // gives 2 columns.
    const qsizetype count = qMin<qsizetype>(p[1], (size - kFixed) / kColumnSize);
    info.columns.clear();
    info.columns.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const uchar *d = p + kFixed + i * kColumnSize;
        const quint32 tag = PstBytes::u32(d);
        info.columns.push_back({quint16(tag >> 16), quint16(tag), PstBytes::u16(d + 4), d[6], d[7]});
    }
    return true;
}

Cell readCell(const QByteArray &matrix, qint64 rowStart, const TableInfo &info, const Column &column)
{
    Cell cell;
    const qint64 start = rowStart + column.offset;
    if (rowStart < 0 || start + column.size > matrix.size())
        return cell;
    cell.inside = true;
    const auto *row = reinterpret_cast<const uchar *>(matrix.constData()) + rowStart;
    // Bits are numbered from the high bit of each bitmap byte: bit 10 is byte 1, mask 0x80 >> 2 =
    // 0x20.
    const qint64 bitmapByte = qint64(info.bitmapOffset) + column.bit / 8;
    cell.exists = bitmapByte < info.rowSize && rowStart + bitmapByte < matrix.size()
        && (row[bitmapByte] & (0x80 >> (column.bit % 8))) != 0;
    const auto *p = row + column.offset;
    if (column.size >= 5)
        cell.bytes = QByteArray(reinterpret_cast<const char *>(p), column.size);
    // The value is built from the highest byte down, so the bytes 01 02 give 0x0201.
    for (int i = qMin<int>(column.size, 4) - 1; i >= 0; --i)
        cell.value = (cell.value << 8) | p[i];
    return cell;
}

qint64 readableRows(qint64 rowCount, qint64 matrixSize, quint16 rowSize, qsizetype columns)
{
    if (rowCount <= 0 || rowSize == 0)
        return 0;
    qint64 rows = qMin(rowCount, matrixSize / rowSize);
    if (columns > 0)
        rows = qMin(rows, kMaxCells / columns);
    return rows;
}

} // namespace TableLayout
