#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// The layout of a table context: TCINFO with its column descriptors, and
// the cells of the row matrix.
namespace TableLayout {

struct Column {
    quint16 id = 0;      // wPropId (high half of the tag)
    quint16 type = 0;    // wPropType (low half of the tag)
    quint16 offset = 0;  // ibData
    quint8 size = 0;     // cbData
    quint8 bit = 0;      // iBit: the cell's bit in the cell existence bitmap
};

struct TableInfo {
    quint16 rowSize = 0;        // TCI_bm: the row's bytes with its cell existence bitmap
    quint16 bitmapOffset = 0;   // TCI_1b: where the row's cell existence bitmap begins
    quint32 hidRowIndex = 0;
    quint32 hnidRows = 0;
    std::vector<Column> columns;
};

// TCINFO at p: bType 0x7C and its 22 fixed bytes; the column descriptors
// that lie inside the bytes given (at most cCols).
bool readInfo(const uchar *p, qsizetype size, TableInfo &info);

// One cell: its first (up to) 4 bytes as a little-endian value, zero-extended;
// a cell of 5 bytes or more also its bytes. A cell is read only when it lies
// inside the matrix (inside false otherwise).
struct Cell {
    bool inside = false;
    // The row's cell existence bitmap has the cell's bit set: a cell that
    // does not exist may hold anything.
    bool exists = false;
    quint32 value = 0;
    QByteArray bytes;
};
Cell readCell(const QByteArray &matrix, qint64 rowStart, const TableInfo &info, const Column &column);

// The rows that can be read: at most rowCount, only rows that lie wholly
// inside the matrix, and no more than kMaxCells cells in all.
constexpr qint64 kMaxCells = qint64(4) * 1024 * 1024;
qint64 readableRows(qint64 rowCount, qint64 matrixSize, quint16 rowSize, qsizetype columns);

} // namespace TableLayout
