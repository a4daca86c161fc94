/*
 * Reads the properties of an item whose heap fits in one block into rows. read() loads and decodes
 * the block, checks its heap bytes, then turns either property records into one row or a table
 * into one row per table row. ContextLayout calls back here to resolve heap identifiers to byte
 * ranges inside the block and to build each value. A value is taken directly when it fits its raw
 * field, else from a subnode or a heap allocation, and one the item names but that cannot be found
 * marks the reader cut. Rows are appended only when the whole read succeeds.
 */
#include "store/SingleBlockRowReader.h"

#include "store/ContextLayout.h"
#include "store/NodeHeap.h"
#include "store/PropertyValues.h"

namespace SingleBlockRowReader {

// Returns 0 with start and end set when allocEntries accepts position ibHnpm + hid / 16 + 2 within
// blockSize bytes, else -1; for hid 0x40 that position is ibHnpm + 6.
int allocBounds(const uchar *data, quint32 ibHnpm, quint32 hid, quint16 *start, quint16 *end, quint32 blockSize)
{
    if (!data || !start || !end || hid == 0)
        return -1;
    return HeapReader::allocEntries(data, blockSize, quint64(ibHnpm) + hid / 16 + 2, *start, *end) ? 0 : -1;
}

namespace {

constexpr quint16 kPtypObject = 0x000D;

template <class F>
class BlockContextReader {
public:
    BlockContextReader(const BlockReader<F> &reader, const SubnodeList<F> &subnodes, bool attachedMessage)
        : m_reader(reader), m_subnodes(subnodes), m_attachedMessage(attachedMessage) {}

    bool read(const BlockLocation<F> *block, PropRows &rows)
    {
        // Blocks too small for a heap, or read as fewer than 8 bytes, are rejected before any of
        // their bytes are used.
        if (!block || block->size < HeapReader::kMinHeapBlockSize
            || m_reader.readBlock(block->offset, block->size, m_block, false, false, block->bid) < 8)
            return false;
        m_reader.decodeHeap(m_block, block->bid);
        const uchar *p = bytes();
        // The first two bytes give the page map offset, which bounds every allocation used below.
        m_pageMap = PstBytes::u16(p);
        // Byte 2 must be 0xEC, or the block is not read at all.
        if (p[2] != 0xEC)
            return false;
        const quint32 userRoot = PstBytes::u16(p + 4);
        // Resolves a structure's identifier to its bytes, limited to the area before the page map;
        // the second argument is unused.
        const ContextLayout::Resolve resolve = [this](quint32 hid, qint32, ByteRange &range) {
            quint16 start = 0;
            quint16 end = 0;
            if (!structureBounds(quint16(hid), start, end))
                return false;
            range.set(bytes() + start, bytes() + end);
            return true;
        };
        PropRows made;
        // Byte 3 picks the layout: 0xBC gives property records read into a single row, 0x7C a
        // table read into one row per table row, and any other value fails.
        if (p[3] == 0xBC) {
            QByteArray records;
            if (!ContextLayout::propertyRecords(resolve, userRoot, records))
                return false;
            made.push_back(ContextLayout::propertyRow(records, [&](quint16 id, quint16 type, quint32 value) {
                return this->value(id, type, value, nullptr);
            }));
        } else if (p[3] == 0x7C) {
            ContextLayout::Table table;
            // A table with no columns or no rows counts as a failure, not an empty result.
            if (!ContextLayout::readTable(resolve, userRoot, table) || table.info.columns.empty() || table.rows < 1)
                return false;
            // A cell outside the matrix drops its column.
            made = ContextLayout::tableRows(table, [&](const TableLayout::Column &c, const TableLayout::Cell &cell) {
                return cell.inside ? this->value(c.id, c.type, cell.value, &cell) : std::nullopt;
            });
        } else {
            return false;
        }
        // Rows are built in made and moved over only on success, so a failed read leaves rows
        // unchanged.
        rows.insert(rows.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
        return true;
    }

private:
    const uchar *bytes() const { return reinterpret_cast<const uchar *>(m_block.constData()); }

    bool bounds(quint32 hid, quint16 &start, quint16 &end) const
    {
        // An identifier with any of its low 5 bits set is rejected as a heap allocation.
        return (hid & 0x1F) == 0
            && allocBounds(bytes(), m_pageMap, hid, &start, &end, quint32(m_block.size())) == 0;
    }

    // The context's own structures lie before the page map.
    bool structureBounds(quint16 hid, quint16 &start, quint16 &end) const
    {
        return bounds(hid, start, end) && start <= end && end <= m_pageMap;
    }

    std::optional<PropValue> value(quint16 id, quint16 type, quint32 raw, const TableLayout::Cell *cell) const
    {
        PropValue v;
        PropertyValues::setStoreId(v, id, m_reader, true, cell);
        // fillDirect takes values held in raw itself; only the others go on to a subnode or heap
        // lookup.
        if (PropertyValues::fillDirect(v, PropertyValues::singleBlockStorageOf(type, F::kUnicode), type, raw, cell))
            return v;
        // A value the item names that cannot be found (in a cell that
        // exists) cuts the item.
        const bool named = raw != 0 && (!cell || cell->exists);
        // A raw value with any of its low 4 bits set is looked up as a subnode; its data is read
        // even when the lookup failed, with the null block passed on.
        if ((raw & 0xF) != 0) {
            const BlockLocation<F> *block = SubnodeTree::find(m_subnodes, raw);
            if (!block && named)
                m_reader.markCut();
            v.data = m_reader.readData(block);
            return v;
        }
        quint16 start = 0;
        quint16 end = 0;
        // A heap identifier must fit in 16 bits and its allocation must lie wholly before the page
        // map.
        const bool found = raw != 0 && (raw >> 16) == 0 && bounds(raw, start, end) && start < m_pageMap
            && end <= m_pageMap && end >= start;
        if (!found && named)
            m_reader.markCut();
        // An empty allocation is left out too, but it is no loss.
        if (!found || end == start)
            return std::nullopt;
        v.data = m_block.mid(start, end - start);
        if (type == kPtypObject) {
            // An attached message: the object's subnode nid and size. Any
            // other object of the heap is not kept.
            const bool message = m_attachedMessage && v.data.size() >= 4
                && SubnodeTree::find(m_subnodes, PstBytes::u32(bytes() + start));
            if (!message)
                v.data = QByteArray("");
        }
        return v;
    }

    const BlockReader<F> &m_reader;
    const SubnodeList<F> &m_subnodes;
    const bool m_attachedMessage;
    QByteArray m_block;
    quint32 m_pageMap = 0;
};

} // namespace

template <class F>
bool read(const BlockReader<F> &reader, const BlockLocation<F> *block, const SubnodeList<F> &subnodes,
          bool attachedMessage, PropRows &rows)
{
    // A fresh reader per call, since it holds the decoded block and its page map offset.
    return BlockContextReader<F>(reader, subnodes, attachedMessage).read(block, rows);
}

template bool read(const BlockReader<Format2002> &, const BlockLocation<Format2002> *,
                   const SubnodeList<Format2002> &, bool, PropRows &);
template bool read(const BlockReader<Format2003> &, const BlockLocation<Format2003> *,
                   const SubnodeList<Format2003> &, bool, PropRows &);

} // namespace SingleBlockRowReader
