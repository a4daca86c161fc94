#include "tests/support/LtpBuilder.h"

#include "store/PstCrc.h"
#include "store/PstFormat.h"

#include <QList>
#include <QtEndian>

#include <algorithm>

namespace LtpBytes {

QByteArray u16(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray u32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray u64(quint64 v)
{
    QByteArray b(8, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray utf16(const QString &text)
{
    QByteArray b;
    for (const QChar c : text)
        b += u16(c.unicode());
    return b;
}

} // namespace LtpBytes

using namespace LtpBytes;

// --- Heap ---------------------------------------------------------------

HeapBuilder::HeapBuilder(quint8 clientSignature, int maxBlockSize)
    : m_clientSignature(clientSignature), m_maxBlockSize(maxBlockSize)
{
}

int HeapBuilder::headerSize(size_t blockIndex) const
{
    // HNHDR; HNBITMAPHDR on block 8 and every 128th after; else HNPAGEHDR.
    if (blockIndex == 0)
        return 12;
    if (blockIndex >= 8 && (blockIndex - 8) % 128 == 0)
        return 66;
    return 2;
}

int HeapBuilder::blockSize(size_t blockIndex, int extraAllocations, int extraBytes) const
{
    int used = headerSize(blockIndex) + extraBytes + m_freeBytes;
    const auto &allocs = m_blocks[blockIndex];
    for (const QByteArray &a : allocs)
        used += int(a.size());
    used += used % 2;
    return used + 4 + 2 * (int(allocs.size()) + extraAllocations + 1);
}

void HeapBuilder::startBlock()
{
    m_blocks.emplace_back();
}

quint32 HeapBuilder::allocate(const QByteArray &bytes)
{
    if (m_blocks.empty()
        || (!m_blocks.back().empty() && blockSize(m_blocks.size() - 1, 1, int(bytes.size())) > m_maxBlockSize))
        startBlock();
    m_blocks.back().push_back(bytes);
    return quint32((m_blocks.size() - 1) << 16) | quint32(m_blocks.back().size() << 5);
}

void HeapBuilder::fill(quint32 hid, const QByteArray &bytes)
{
    QByteArray &a = m_blocks.at(hid >> 16).at(((hid >> 5) & 0x7FF) - 1);
    Q_ASSERT(a.size() == bytes.size());
    a = bytes;
}

std::vector<QByteArray> HeapBuilder::blocks() const
{
    std::vector<QByteArray> out;
    const size_t count = qMax<size_t>(m_blocks.size(), 1);
    for (size_t i = 0; i < count; ++i) {
        const std::vector<QByteArray> allocs = i < m_blocks.size() ? m_blocks[i] : std::vector<QByteArray>();
        QByteArray b(headerSize(i), '\0');
        QList<quint16> offsets{quint16(b.size())};
        for (const QByteArray &a : allocs) {
            b += a;
            offsets << quint16(b.size());
        }
        b += QByteArray(m_freeBytes, '\0');
        if (b.size() % 2)
            b += '\0';
        const quint16 pageMap = quint16(b.size());
        qToLittleEndian(pageMap, b.data());
        if (i == 0) {
            b[2] = char(0xEC);
            b[3] = char(m_clientSignature);
            qToLittleEndian(m_userRoot, b.data() + 4);
        }
        b += u16(quint16(allocs.size())) + u16(0);
        for (quint16 o : offsets)
            b += u16(o);
        out.push_back(b);
    }
    return out;
}

quint32 AddBth(HeapBuilder &heap, quint8 keySize, quint8 entrySize, const std::vector<QByteArray> &records,
               int recordsPerNode, quint32 headerHid)
{
    struct Node {
        QByteArray firstKey;
        quint32 hid;
    };
    std::vector<Node> level;
    const int leafRecord = keySize + entrySize;
    const int perLeaf = recordsPerNode > 0 ? recordsPerNode : HeapBuilder::kMaxAllocation / leafRecord;
    for (size_t i = 0; i < records.size(); i += size_t(perLeaf)) {
        QByteArray leaf;
        for (size_t k = i; k < qMin(records.size(), i + size_t(perLeaf)); ++k)
            leaf += records[k];
        level.push_back({records[i].left(keySize), heap.allocate(leaf)});
    }
    quint8 indexLevels = 0;
    const int perIndex = recordsPerNode > 0 ? recordsPerNode : HeapBuilder::kMaxAllocation / (keySize + 4);
    while (level.size() > 1) {
        std::vector<Node> up;
        for (size_t i = 0; i < level.size(); i += size_t(perIndex)) {
            QByteArray index;
            for (size_t k = i; k < qMin(level.size(), i + size_t(perIndex)); ++k)
                index += level[k].firstKey + u32(level[k].hid);
            up.push_back({level[i].firstKey, heap.allocate(index)});
        }
        level = std::move(up);
        ++indexLevels;
    }
    QByteArray header;
    header += char(0xB5);
    header += char(keySize);
    header += char(entrySize);
    header += char(indexLevels);
    header += u32(level.empty() ? 0 : level.front().hid);
    if (!headerHid)
        return heap.allocate(header);
    heap.fill(headerHid, header);
    return headerHid;
}

// --- Property context ---------------------------------------------------

namespace {

bool isInline(quint16 type)
{
    return type == PropType::Int16 || type == PropType::Int32 || type == PropType::Boolean;
}

// A subnode identifier of the LTP kind (low five bits 0x1F).
quint32 ltpNid(quint32 index) { return (index << 5) | 0x1F; }

QByteArray fitted(QByteArray bytes, int size)
{
    bytes.resize(size, '\0');
    return bytes;
}

} // namespace

PcBuilder::PcBuilder() = default;

PcBuilder &PcBuilder::add(quint16 id, quint16 type, const QByteArray &value)
{
    m_properties.push_back({id, type, value, false, 0, false, 0});
    return *this;
}

PcBuilder &PcBuilder::add(quint16 id, quint16 type, const char16_t *text)
{
    return add(id, type, utf16(QString::fromUtf16(text)));
}

PcBuilder &PcBuilder::add(quint16 id, quint16 type, const char *text)
{
    return add(id, type, QByteArray(text));
}

PcBuilder &PcBuilder::addInt(quint16 id, quint16 type, quint32 value)
{
    return add(id, type, u32(value));
}

PcBuilder &PcBuilder::addInSubnode(quint16 id, quint16 type, const QByteArray &value, int chunkSize, int repeat)
{
    m_properties.push_back({id, type, value, false, 0, true, chunkSize, repeat});
    return *this;
}

PcBuilder &PcBuilder::addRaw(quint16 id, quint16 type, quint32 valueField)
{
    m_properties.push_back({id, type, QByteArray(), true, valueField, false, 0});
    return *this;
}

PcBuilder &PcBuilder::addSubnode(quint32 nid, NodeContent content)
{
    m_subnodes.push_back({nid, std::move(content)});
    return *this;
}

PcBuilder &PcBuilder::setRecordsPerNode(int n)
{
    m_recordsPerNode = n;
    return *this;
}

PcBuilder &PcBuilder::setFreeHeapBytes(int n)
{
    m_freeHeapBytes = n;
    return *this;
}

PcBuilder &PcBuilder::setMaxHeapBlockSize(int n)
{
    m_maxHeapBlockSize = n;
    return *this;
}

NodeContent PcBuilder::build() const
{
    HeapBuilder heap(0xBC, m_maxHeapBlockSize);
    heap.setFreeBytes(m_freeHeapBytes);
    const quint32 header = heap.allocate(QByteArray(kBthHeaderSize, '\0'));
    NodeContent node;
    std::vector<Property> sorted = m_properties;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Property &a, const Property &b) { return a.id < b.id; });
    std::vector<QByteArray> records;
    quint32 nextSubnode = 1;
    for (const Property &p : sorted) {
        quint32 field = p.field;
        if (p.raw) {
        } else if (isInline(p.type)) {
            field = qFromLittleEndian<quint32>(fitted(p.value, 4).constData());
        } else if (p.inSubnode || p.value.size() > HeapBuilder::kMaxAllocation) {
            field = ltpNid(nextSubnode++);
            NodeContent data;
            data.data = p.value;
            data.chunkSize = p.chunkSize;
            data.repeat = p.repeat;
            node.subnodes.push_back({field, data});
        } else if (!p.value.isNull()) {
            field = heap.allocate(p.value);
        } else {
            field = 0;
        }
        records.push_back(u16(p.id) + u16(p.type) + u32(field));
    }
    heap.setUserRoot(AddBth(heap, 2, 6, records, m_recordsPerNode, header));
    node.heapBlocks = heap.blocks();
    node.subnodes.insert(node.subnodes.end(), m_subnodes.begin(), m_subnodes.end());
    return node;
}

// --- Table context ------------------------------------------------------

namespace {

// Cell size of a fixed-size type; 0 for types kept through an HNID.
int fixedSize(quint16 type)
{
    switch (type) {
    case PropType::Boolean:
        return 1;
    case PropType::Int16:
        return 2;
    case PropType::Int32: case PropType::Float: case PropType::Error:
        return 4;
    case PropType::Double: case PropType::Currency: case PropType::Int64: case PropType::Time:
        return 8;
    default:
        return 0;
    }
}

} // namespace

template <class F>
TcBuilder<F> &TcBuilder<F>::addColumn(quint16 id, quint16 type)
{
    const int size = fixedSize(type);
    m_columns.push_back({id, type, size ? size : 4, 0});
    return *this;
}

template <class F>
TcBuilder<F> &TcBuilder<F>::addRow(const std::vector<QByteArray> &values)
{
    m_rows.push_back(values);
    return *this;
}

template <class F>
TcBuilder<F> &TcBuilder<F>::setMatrixInSubnode(int rowsPerBlock)
{
    m_matrixRowsPerBlock = rowsPerBlock;
    return *this;
}

template <class F>
TcBuilder<F> &TcBuilder<F>::setRowIndexRecordsPerNode(int n)
{
    m_rowIndexPerNode = n;
    return *this;
}

template <class F>
TcBuilder<F> &TcBuilder<F>::setExtraRowIndexRecords(int n)
{
    m_extraRowIndexRecords = n;
    return *this;
}

template <class F>
TcBuilder<F> &TcBuilder<F>::setRowIds(std::vector<quint32> ids)
{
    m_rowIds = std::move(ids);
    return *this;
}

template <class F>
TcBuilder<F> &TcBuilder<F>::addSubnode(quint32 nid, NodeContent content)
{
    m_subnodes.push_back({nid, std::move(content)});
    return *this;
}

template <class F>
std::vector<typename TcBuilder<F>::Column> TcBuilder<F>::layout() const
{
    // The row's identifier and version first, as Outlook lays them out (some
    // readers take the identifier from the row's first cell), then cells by
    // size, largest first, then the cell existence bitmap.
    std::vector<Column> columns = m_columns;
    int offset = 0;
    for (quint16 id : {quint16(0x67F2), quint16(0x67F3)}) {
        for (Column &c : columns) {
            if (c.id == id && c.size == 4) {
                c.offset = offset;
                offset += 4;
            }
        }
    }
    const auto leading = [](const Column &c) { return (c.id == 0x67F2 || c.id == 0x67F3) && c.size == 4; };
    for (int size : {8, 4, 2, 1}) {
        for (Column &c : columns) {
            if (c.size == size && !leading(c)) {
                c.offset = offset;
                offset += size;
            }
        }
    }
    return columns;
}

template <class F>
int TcBuilder<F>::rowSize() const
{
    int end = 0;
    for (const Column &c : m_columns)
        end += c.size;
    return end + (int(m_columns.size()) + 7) / 8;
}

template <class F>
NodeContent TcBuilder<F>::build() const
{
    HeapBuilder heap(0x7C);
    NodeContent node;
    const std::vector<Column> columns = layout();
    const quint32 rowIndexHeader = heap.allocate(QByteArray(kBthHeaderSize, '\0'));
    const quint32 infoHid = heap.allocate(QByteArray(22 + 8 * int(columns.size()), '\0'));
    const int size = rowSize();
    const int bitmapAt = size - (int(columns.size()) + 7) / 8;
    quint32 nextSubnode = 1;

    QByteArray matrix;
    for (const std::vector<QByteArray> &values : m_rows) {
        QByteArray row(size, '\0');
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column &c = columns[i];
            const QByteArray value = i < values.size() ? values[i] : QByteArray();
            if (value.isNull())
                continue;
            QByteArray cell;
            if (fixedSize(c.type)) {
                cell = fitted(value, c.size);
            } else if (value.size() > HeapBuilder::kMaxAllocation) {
                const quint32 nid = ltpNid(nextSubnode++);
                NodeContent data;
                data.data = value;
                node.subnodes.push_back({nid, data});
                cell = u32(nid);
            } else {
                cell = u32(heap.allocate(value));
            }
            row.replace(c.offset, c.size, cell);
            row[bitmapAt + int(i) / 8] = char(uchar(row[bitmapAt + int(i) / 8]) | (0x80 >> (i % 8)));
        }
        matrix += row;
    }

    std::vector<QByteArray> rowIndex;
    const int rowCount = int(m_rows.size()) + m_extraRowIndexRecords;
    for (int i = 0; i < rowCount; ++i) {
        const quint32 id = size_t(i) < m_rowIds.size() ? m_rowIds[size_t(i)] : quint32(i + 1);
        rowIndex.push_back(u32(id) + (F::kUnicode ? u32(quint32(i)) : u16(quint16(i))));
    }
    const quint32 rowIndexHid = AddBth(heap, 4, F::kUnicode ? 4 : 2, rowIndex, m_rowIndexPerNode, rowIndexHeader);

    quint32 rowsHnid = 0;
    const int maxBlock = 8192 - F::kBlockTrailerSize;
    if (m_matrixRowsPerBlock > 0 || matrix.size() > HeapBuilder::kMaxAllocation) {
        rowsHnid = ltpNid(nextSubnode++);
        NodeContent data;
        if (m_matrixRowsPerBlock > 0) {
            data.data = matrix;
            data.chunkSize = m_matrixRowsPerBlock * size;
        } else {
            // As Outlook writes it: every block but the last filled to the
            // full block size, the bytes after its last whole row padding.
            const qsizetype perBlock = maxBlock / size * size;
            for (qsizetype at = 0; at < matrix.size(); at += perBlock) {
                data.data += matrix.mid(at, perBlock);
                if (at + perBlock < matrix.size())
                    data.data += QByteArray(maxBlock - perBlock, '\0');
            }
            data.chunkSize = maxBlock;
        }
        node.subnodes.push_back({rowsHnid, data});
    } else if (!matrix.isEmpty()) {
        rowsHnid = heap.allocate(matrix);
    }

    // TCINFO: bType, cCols, the ends of the 4/8-byte, 2-byte and 1-byte
    // cells and of the bitmap, the row index, the matrix, hidIndex, the columns.
    int end4 = 0;
    int end2 = 0;
    int end1 = 0;
    for (const Column &c : columns)
        (c.size >= 4 ? end4 : c.size == 2 ? end2 : end1) += c.size;
    end2 += end4;
    end1 += end2;
    QByteArray info;
    info += char(0x7C);
    info += char(columns.size());
    for (int e : {end4, end2, end1, size})
        info += u16(quint16(e));
    info += u32(rowIndexHid) + u32(rowsHnid) + u32(0);
    for (const Column &c : columns) {
        info += u32((quint32(c.id) << 16) | c.type) + u16(quint16(c.offset));
        info += char(c.size);
        info += char(quint8(&c - columns.data()));
    }
    heap.fill(infoHid, info);
    heap.setUserRoot(infoHid);
    node.heapBlocks = heap.blocks();
    node.subnodes.insert(node.subnodes.end(), m_subnodes.begin(), m_subnodes.end());
    return node;
}

template class TcBuilder<Format2002>;
template class TcBuilder<Format2003>;

// --- Name-to-id map -----------------------------------------------------

NameMapBuilder &NameMapBuilder::addRecord(quint32 propertyId, quint16 guidWord, quint16 index)
{
    m_entries += u32(propertyId) + u16(guidWord) + u16(index);
    return *this;
}

NameMapBuilder &NameMapBuilder::addNumeric(quint16 index, quint32 lid, quint16 guidIndex)
{
    return addRecord(lid, quint16(guidIndex << 1), index);
}

NameMapBuilder &NameMapBuilder::addString(quint16 index, const QString &name, quint16 guidIndex)
{
    const quint32 offset = quint32(m_strings.size());
    const QByteArray text = utf16(name);
    m_strings += u32(quint32(text.size())) + text;
    while (m_strings.size() % 4)
        m_strings += '\0';
    return addRecord(offset, quint16((guidIndex << 1) | 1), index);
}

quint16 NameMapBuilder::addGuid(const QUuid &guid)
{
    m_guids += u32(guid.data1) + u16(guid.data2) + u16(guid.data3)
        + QByteArray(reinterpret_cast<const char *>(guid.data4), 8);
    return quint16(2 + m_guids.size() / 16);
}

NameMapBuilder &NameMapBuilder::setStringStream(const QByteArray &bytes)
{
    m_strings = bytes;
    return *this;
}

NameMapBuilder &NameMapBuilder::setBucketCount(int n)
{
    m_bucketCount = n;
    return *this;
}

NameMapBuilder &NameMapBuilder::setStringBucketsByOffset()
{
    m_stringBucketsByOffset = true;
    return *this;
}

NameMapBuilder &NameMapBuilder::setEntryStreamInSubnode()
{
    m_entriesInSubnode = true;
    return *this;
}

NameMapBuilder &NameMapBuilder::setFreeHeapBytes(int n)
{
    m_freeHeapBytes = n;
    return *this;
}

PcBuilder NameMapBuilder::pc() const
{
    // The buckets: a record's hash is its LID, or the CRC of its name (the
    // UTF-16LE bytes after the length), XOR its N-and-wGuid word; the
    // bucket record holds that LID or CRC.
    std::vector<QByteArray> buckets(size_t(qMax(m_bucketCount, 0)));
    const auto *strings = reinterpret_cast<const uchar *>(m_strings.constData());
    for (qsizetype at = 0; at + 8 <= m_entries.size() && m_bucketCount > 0; at += 8) {
        const auto *r = reinterpret_cast<const uchar *>(m_entries.constData()) + at;
        const quint32 id = qFromLittleEndian<quint32>(r);
        quint32 hash = id;
        const quint16 word = qFromLittleEndian<quint16>(r + 4);
        if (word == 0)
            continue;
        if (word & 1) {
            if (quint64(id) + 4 > quint64(m_strings.size()))
                continue;
            const quint32 length = qFromLittleEndian<quint32>(strings + id);
            if (quint64(id) + 4 + length > quint64(m_strings.size()))
                continue;
            hash = PstCrc::compute(0, strings + id + 4, length);
        }
        const quint32 placedBy = m_stringBucketsByOffset ? id : hash;
        buckets[(placedBy ^ word) % quint32(m_bucketCount)] += u32(hash) + QByteArray(reinterpret_cast<const char *>(r + 4), 4);
    }
    PcBuilder pc;
    pc.setFreeHeapBytes(m_freeHeapBytes);
    pc.addInt(0x0001, PropType::Int32, quint32(m_bucketCount));
    pc.add(0x0002, PropType::Binary, m_guids.isNull() ? QByteArray("") : m_guids);
    if (m_entriesInSubnode)
        pc.addInSubnode(0x0003, PropType::Binary, m_entries);
    else
        pc.add(0x0003, PropType::Binary, m_entries.isNull() ? QByteArray("") : m_entries);
    pc.add(0x0004, PropType::Binary, m_strings.isNull() ? QByteArray("") : m_strings);
    for (int i = 0; i < m_bucketCount; ++i)
        pc.add(quint16(0x1000 + i), PropType::Binary, buckets[size_t(i)].isNull() ? QByteArray("") : buckets[size_t(i)]);
    return pc;
}
