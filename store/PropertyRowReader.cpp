#include "store/PropertyRowReader.h"

#include "store/ContextLayout.h"
#include "store/NodeHeap.h"
#include "store/PropertyValues.h"

#include <iterator>

namespace PropertyRowReader {

namespace {

template <class F>
class ContextReader {
public:
    ContextReader(const BlockReader<F> &reader, const SubnodeList<F> &subnodes)
        : m_reader(reader), m_subnodes(subnodes) {}

    bool read(const BlockLocation<F> *dataBlock, ContextKind kind, PropRows &rows)
    {
        if (!HeapReader::load(m_reader, dataBlock, m_loaded))
            return false;
        return readHeap(m_loaded, kind, rows);
    }

    bool read(const NodeHeap &heap, ContextKind kind, PropRows &rows) { return readHeap(heap, kind, rows); }

private:
    bool readHeap(const NodeHeap &heap, ContextKind kind, PropRows &rows)
    {
        m_heap = &heap;
        quint8 signature = 0;
        quint32 userRoot = 0;
        if (!m_heap->header(signature, userRoot) || signature != quint8(kind))
            return false;
        const ContextLayout::Resolve resolve = [this](quint32 hnid, qint32 rowSize, ByteRange &range) {
            return HeapReader::resolve(m_reader, m_subnodes, *m_heap, hnid, range, rowSize);
        };
        PropRows made;
        if (kind == ContextKind::Property) {
            QByteArray records;
            if (!ContextLayout::propertyRecords(resolve, userRoot, records))
                return false;
            made.push_back(ContextLayout::propertyRow(records, [&](quint16 id, quint16 type, quint32 value) {
                return this->value(id, type, value, nullptr);
            }));
        } else {
            ContextLayout::Table table;
            if (!ContextLayout::readTable(resolve, userRoot, table))
                return false;
            made = ContextLayout::tableRows(table, [&](const TableLayout::Column &c, const TableLayout::Cell &cell) {
                return this->value(c.id, c.type, cell.value, &cell);
            });
        }
        // The list grows at its front: the table's last row comes first.
        rows.insert(rows.begin(), std::make_move_iterator(made.rbegin()), std::make_move_iterator(made.rend()));
        return true;
    }

    // One property from a PC record's value field, or from a table cell (a
    // cell outside the matrix reads as 0). Nothing when a stored value's
    // HNID does not resolve. A value the item names that cannot be found
    // (in a cell that exists) cuts the item.
    std::optional<PropValue> value(quint16 id, quint16 type, quint32 raw, const TableLayout::Cell *cell) const
    {
        PropValue v;
        PropertyValues::setStoreId(v, id, m_reader, false, cell);
        if (PropertyValues::fillDirect(v, PropertyValues::storageOf(type), type, raw, cell))
            return v;
        const bool named = raw != 0 && (!cell || cell->exists);
        if (HeapReader::isSubnodeHnid(raw)) {
            // A value of any size: a data tree is read whole.
            const BlockLocation<F> *block = SubnodeTree::find(m_subnodes, raw);
            if (!block && named)
                m_reader.markCut();
            v.data = m_reader.readData(block);
            return v;
        }
        ByteRange range;
        if (!HeapReader::resolve(m_reader, m_subnodes, *m_heap, raw, range, 0)) {
            if (named)
                m_reader.markCut();
            return std::nullopt;
        }
        if (range.size() > 0)
            v.data = range.copy();
        return v;
    }

    const BlockReader<F> &m_reader;
    const SubnodeList<F> &m_subnodes;
    NodeHeap m_loaded;
    const NodeHeap *m_heap = &m_loaded;
};

} // namespace

template <class F>
bool read(const BlockReader<F> &reader, const BlockLocation<F> *dataBlock, const SubnodeList<F> &subnodes,
          ContextKind kind, PropRows &rows)
{
    return ContextReader<F>(reader, subnodes).read(dataBlock, kind, rows);
}

template <class F>
bool read(const BlockReader<F> &reader, const NodeHeap &heap, const SubnodeList<F> &subnodes, ContextKind kind,
          PropRows &rows)
{
    return ContextReader<F>(reader, subnodes).read(heap, kind, rows);
}

template bool read(const BlockReader<Format2002> &, const BlockLocation<Format2002> *,
                   const SubnodeList<Format2002> &, ContextKind, PropRows &);
template bool read(const BlockReader<Format2003> &, const BlockLocation<Format2003> *,
                   const SubnodeList<Format2003> &, ContextKind, PropRows &);
template bool read(const BlockReader<Format2002> &, const NodeHeap &, const SubnodeList<Format2002> &, ContextKind,
                   PropRows &);
template bool read(const BlockReader<Format2003> &, const NodeHeap &, const SubnodeList<Format2003> &, ContextKind,
                   PropRows &);

} // namespace PropertyRowReader
