#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <vector>

// Builders of the LTP layer for synthetic stores: heap-on-node blocks with
// page maps, BTHs (with index levels on request), property contexts, table
// contexts and the name-to-id map. They make node contents; TestStore
// writes them into an image.
//
//     NodeContent pc = PcBuilder()
//         .add(0x0037, PropType::Unicode, u"Subject")
//         .addInt(0x0E07, PropType::Int32, 1)
//         .build();

namespace PropType {
enum : quint16 {
    Int16 = 0x0002, Int32 = 0x0003, Float = 0x0004, Double = 0x0005, Currency = 0x0006,
    Error = 0x000A, Boolean = 0x000B, Object = 0x000D, Int64 = 0x0014,
    String8 = 0x001E, Unicode = 0x001F, Time = 0x0040, Guid = 0x0048, Binary = 0x0102,
    MultiInt32 = 0x1003, MultiInt64 = 0x1014, MultiString8 = 0x101E, MultiUnicode = 0x101F,
    MultiBinary = 0x1102,
};
}

// Byte helpers for values.
namespace LtpBytes {
QByteArray u16(quint16 v);
QByteArray u32(quint32 v);
QByteArray u64(quint64 v);
QByteArray utf16(const QString &text);   // UTF-16LE without a terminator
}

struct SubnodeContent;

// What one node (or subnode) holds: a heap-on-node of one or more blocks,
// or plain data; and its own subnodes.
struct NodeContent {
    std::vector<QByteArray> heapBlocks;
    QByteArray data;             // when there are no heap blocks
    int chunkSize = 0;           // plain data split into blocks of this size; 0: as large as a block holds
    int repeat = 1;              // above 1: data in one block, which its XBLOCK names this many times
    std::vector<SubnodeContent> subnodes;
};

struct SubnodeContent {
    quint32 nid = 0;
    NodeContent content;
};

// A heap-on-node. Allocations fill a heap block until it has no room, then
// the next one begins.
class HeapBuilder {
public:
    // The largest allocation a heap holds.
    static constexpr int kMaxAllocation = 3580;

    explicit HeapBuilder(quint8 clientSignature, int maxBlockSize = 8176);

    // Adds an allocation and returns its HID.
    quint32 allocate(const QByteArray &bytes);
    // Replaces the bytes of an allocation by as many others (allocations
    // made early and filled once their content is known).
    void fill(quint32 hid, const QByteArray &bytes);
    // The next allocation goes to a new heap block.
    void startBlock();
    void setUserRoot(quint32 hid) { m_userRoot = hid; }
    // Free bytes (zeros) after the allocations of each block, before its
    // page map, as a heap that freed or moved allocations keeps them.
    void setFreeBytes(int n) { m_freeBytes = n; }

    std::vector<QByteArray> blocks() const;

private:
    int headerSize(size_t blockIndex) const;
    int blockSize(size_t blockIndex, int extraAllocations, int extraBytes) const;

    quint8 m_clientSignature;
    int m_maxBlockSize;
    int m_freeBytes = 0;
    quint32 m_userRoot = 0;
    std::vector<std::vector<QByteArray>> m_blocks;
};

// Writes a BTH of records (key, then data; sorted by key) into a heap and
// returns its header's HID: headerHid when given (an 8-byte allocation made
// before), else a new allocation. With recordsPerNode > 0 leaves and index
// nodes hold at most that many records, so larger trees get index levels.
quint32 AddBth(HeapBuilder &heap, quint8 keySize, quint8 entrySize, const std::vector<QByteArray> &records,
               int recordsPerNode = 0, quint32 headerHid = 0);
constexpr int kBthHeaderSize = 8;

// A property context, laid out as Outlook does: the BTH header is the first
// allocation (HID 0x20) and the user root.
class PcBuilder {
public:
    PcBuilder();

    // A value of any type: inline types (Int16, Int32, Boolean) take the
    // first four bytes as the value field; other values go to the heap, or to
    // a subnode when larger than a heap allocation.
    PcBuilder &add(quint16 id, quint16 type, const QByteArray &value);
    PcBuilder &add(quint16 id, quint16 type, const char16_t *text);   // UTF-16LE
    PcBuilder &add(quint16 id, quint16 type, const char *text);       // 8-bit
    PcBuilder &addInt(quint16 id, quint16 type, quint32 value);
    // A value kept in a subnode of its own, however small. With repeat
    // above 1 the value is one block that a hostile XBLOCK names repeat times.
    PcBuilder &addInSubnode(quint16 id, quint16 type, const QByteArray &value, int chunkSize = 0, int repeat = 1);
    // A record whose value field is given as is (an HNID for stored types).
    PcBuilder &addRaw(quint16 id, quint16 type, quint32 valueField);
    // A further subnode of the node (tables, attachment objects).
    PcBuilder &addSubnode(quint32 nid, NodeContent content);
    // Index levels in the property BTH.
    PcBuilder &setRecordsPerNode(int n);
    // Heap blocks no larger than this: spreads the heap over several blocks.
    PcBuilder &setMaxHeapBlockSize(int n);
    // Free bytes in each heap block (HeapBuilder::setFreeBytes).
    PcBuilder &setFreeHeapBytes(int n);

    NodeContent build() const;

private:
    struct Property {
        quint16 id;
        quint16 type;
        QByteArray value;
        bool raw;          // value field given
        quint32 field;
        bool inSubnode;
        int chunkSize;
        int repeat = 1;
    };
    std::vector<Property> m_properties;
    std::vector<SubnodeContent> m_subnodes;
    int m_recordsPerNode = 0;
    int m_maxHeapBlockSize = 8176;
    int m_freeHeapBytes = 0;
};

// A table context, laid out as Outlook does: the row index's BTH header is
// the first allocation (HID 0x20), TCINFO the second and the user root.
// Column sizes follow the type: 8 bytes for 64-bit
// numbers, floats and times, 4 for 32-bit values and HNIDs, 2 for Int16,
// 1 for Boolean.
template <class F>
class TcBuilder {
public:
    TcBuilder &addColumn(quint16 id, quint16 type);
    // One row, a value per column in column order. Fixed-size values fill
    // the cell (little-endian); stored types go to the heap or a subnode; a
    // null value leaves the cell empty (HNID 0, its existence bit clear).
    TcBuilder &addRow(const std::vector<QByteArray> &values);
    // The row matrix in a subnode, split into blocks of this many rows.
    TcBuilder &setMatrixInSubnode(int rowsPerBlock);
    // Index levels in the row index.
    TcBuilder &setRowIndexRecordsPerNode(int n);
    // Row index records beyond the rows of the matrix.
    TcBuilder &setExtraRowIndexRecords(int n);
    // The row identifiers of the row index, ascending, one per row (stores
    // name each row by its node); without them rows are numbered from 1.
    TcBuilder &setRowIds(std::vector<quint32> ids);
    TcBuilder &addSubnode(quint32 nid, NodeContent content);

    int rowSize() const;
    NodeContent build() const;

private:
    struct Column {
        quint16 id;
        quint16 type;
        int size;
        int offset;
    };
    std::vector<Column> layout() const;

    std::vector<Column> m_columns;
    std::vector<std::vector<QByteArray>> m_rows;
    std::vector<SubnodeContent> m_subnodes;
    int m_matrixRowsPerBlock = 0;
    int m_rowIndexPerNode = 0;
    int m_extraRowIndexRecords = 0;
    std::vector<quint32> m_rowIds;
};

// The name-to-id map of node 0x61: entry, string and GUID streams in a
// property context with enough hash buckets to be taken as the map.
class NameMapBuilder {
public:
    NameMapBuilder &addNumeric(quint16 index, quint32 lid, quint16 guidIndex = 1);
    NameMapBuilder &addString(quint16 index, const QString &name, quint16 guidIndex = 2);
    // A property set of the GUID stream; returns its GUID index (3 onwards).
    quint16 addGuid(const QUuid &guid);
    // Raw NAMEID record.
    NameMapBuilder &addRecord(quint32 propertyId, quint16 guidWord, quint16 index);
    NameMapBuilder &setStringStream(const QByteArray &bytes);
    // Hash buckets: each record again in the bucket its hash selects, a
    // string name by its CRC (as every sample store's writer places it).
    // 0: no buckets.
    NameMapBuilder &setBucketCount(int n);
    // A string name's bucket record where its string offset selects the
    // bucket, as a writer that hashes the entry stream's record places it.
    NameMapBuilder &setStringBucketsByOffset();
    // The entry stream in a subnode of its own, as a large map keeps it.
    NameMapBuilder &setEntryStreamInSubnode();
    NameMapBuilder &setFreeHeapBytes(int n);

    QByteArray entryStream() const { return m_entries; }
    QByteArray stringStream() const { return m_strings; }
    QByteArray guidStream() const { return m_guids; }
    PcBuilder pc() const;
    NodeContent build() const { return pc().build(); }

private:
    QByteArray m_entries;
    QByteArray m_strings;
    QByteArray m_guids;
    int m_bucketCount = 251;
    bool m_entriesInSubnode = false;
    bool m_stringBucketsByOffset = false;
    int m_freeHeapBytes = 0;
};
