#include "store/PstStoreReader.h"

#include "store/NamedPropMap.h"
#include "store/PropertyRowReader.h"
#include "store/PstFile.h"
#include "store/PstUtil.h"
#include "store/SingleBlockRowReader.h"
#include "store/TableRowIds.h"
#include "store/WrittenMap.h"

#include <optional>

#include <unistd.h>

template <class F>
bool PstStoreReader<F>::OpenPstFile(const QString &path)
{
    ClosePstFile();
    quint64 size = 0;
    m_nPstFd = OpenRegularFileReadOnly(path, &size);
    if (m_nPstFd < 0)
        return false;
    m_nPstFileSize = size;
    return true;
}

template <class F>
void PstStoreReader<F>::ClosePstFile()
{
    if (m_nPstFd >= 0)
        ::close(m_nPstFd);
    m_nPstFd = -1;
    m_nPstFileSize = 0;
    m_readWindow.clear();
}

template <class F>
qint32 PstStoreReader<F>::ReadBlock(const PstScanData<F> &scan, quint64 offset, quint32 size, QByteArray &buffer,
                                    bool decode, bool expand, Id bid) const
{
    return blockReader(scan).readBlock(offset, size, buffer, decode, expand, bid);
}

template <class F>
SubnodeList<F> PstStoreReader<F>::ReadSubnodeList(const PstScanData<F> &scan, const Location *block) const
{
    return SubnodeTree::read(blockReader(scan), block);
}

template <class F>
qint32 PstStoreReader<F>::ReadSubnodeData(const PstScanData<F> &scan, const Location *dataBlock, QByteArray &buffer,
                                          qint32 rowSize) const
{
    return blockReader(scan).readSubnodeData(dataBlock, buffer, rowSize);
}

template <class F>
bool PstStoreReader<F>::LoadHeap(const PstScanData<F> &scan, const Location *dataBlock, NodeHeap &heap) const
{
    return HeapReader::load(blockReader(scan), dataBlock, heap);
}

template <class F>
bool PstStoreReader<F>::ResolveHnid(const PstScanData<F> &scan, const Subnodes &subnodes, const NodeHeap &heap,
                                    quint32 hnid, ByteRange &range, qint32 rowSize) const
{
    return HeapReader::resolve(blockReader(scan), subnodes, heap, hnid, range, rowSize);
}

template <class F>
bool PstStoreReader<F>::ReadPropertyRows(const PstScanData<F> &scan, const Location *dataBlock,
                                         const Subnodes &subnodes, ContextKind kind, PropRows &rows) const
{
    return PropertyRowReader::read(blockReader(scan), dataBlock, subnodes, kind, rows);
}

template <class F>
bool PstStoreReader<F>::ReadPropertyRowsSingleBlock(const PstScanData<F> &scan, const Location *block,
                                                    const Subnodes &subnodes, bool attachedMessage,
                                                    PropRows &rows) const
{
    return SingleBlockRowReader::read(blockReader(scan), block, subnodes, attachedMessage, rows);
}

template <class F>
bool PstStoreReader<F>::ReadTableRowIds(const PstScanData<F> &scan, const Location *dataBlock,
                                        std::vector<quint32> &ids, bool &whole) const
{
    return TableRowIds::read(blockReader(scan), dataBlock, ids, whole);
}

namespace {
// The last value of an id in a row.
const PropValue *lastOf(const PropRow &row, qint32 id)
{
    for (auto it = row.values.rbegin(); it != row.values.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}

qsizetype distinctKeys(const std::vector<NamedPropEntry> &map)
{
    qsizetype keys = 0;
    for (size_t i = 0; i < map.size(); ++i)
        keys += i == 0 || map[i].key != map[i - 1].key;
    return keys;
}

// A copy of the map read from damaged blocks, as its checks leave it.
struct CheckedMap {
    std::vector<NamedPropEntry> map;
    bool checked = false;    // there were buckets to check against
    bool complete = false;   // every record of either copy has its twin
    std::optional<std::vector<qint32>> lost;   // the ids its entry stream lost, where the buckets as written tell
};

// One reading of a copy's entry and string streams, checked against the
// buckets as read and as written.
struct Reading {
    QByteArray entries;
    QByteArray strings;
    NamedPropMap::Verification verification;
    qsizetype confirmed = 0;   // keys whose records have their twins
};
Reading readingOf(const QByteArray &entries, const QByteArray &strings, const PropRow &row,
                  const WrittenMap::Findings &written)
{
    Reading reading{entries, strings, NamedPropMap::verify(entries, strings, NamedPropMap::bucketsOf(row)), 0};
    for (const NamedPropMap::Buckets &buckets : written.buckets)
        reading.verification.add(NamedPropMap::verify(entries, strings, buckets));
    reading.confirmed = distinctKeys(NamedPropMap::build(entries, QByteArray(), QByteArray()))
        - qsizetype(reading.verification.doubtful.size());
    return reading;
}

// Checks each entry against its twin in the buckets (as read, and as
// written), in the streams as read or, where a byte put back moved them
// and their twins confirm more entries so, as written; and each GUID
// against its witnesses (wholeGuids: the GUID streams of the copies read
// whole).
CheckedMap checkDamaged(const QByteArray &entries, const QByteArray &strings, const QByteArray &guids,
                        const PropRow &row, const WrittenMap::Findings &written,
                        const std::vector<QByteArray> &wholeGuids)
{
    Reading reading = readingOf(entries, strings, row, written);
    if (!written.entries.bytes.isNull() || !written.strings.bytes.isNull()) {
        Reading moved = readingOf(written.entries.bytes.isNull() ? entries : written.entries.bytes,
                                  written.strings.bytes.isNull() ? strings : written.strings.bytes, row, written);
        if (moved.verification.checked && moved.confirmed > reading.confirmed)
            reading = std::move(moved);
    }
    const NamedPropMap::Verification &verification = reading.verification;
    CheckedMap out;
    out.checked = verification.checked;
    out.complete = verification.complete;
    // The LIDs witness a GUID only where their twins confirm them.
    const NamedPropMap::ConfirmedGuids confirmed
        = NamedPropMap::confirmGuids(guids, written.guids, written.guidsMoved, wholeGuids,
                                     out.checked ? reading.entries : QByteArray(), verification.doubtful);
    out.map = NamedPropMap::build(reading.entries, reading.strings, confirmed.stream);
    if (out.checked)
        NamedPropMap::markInDoubt(out.map, verification.doubtful, written.allGuids, written.guidIndexes, confirmed.indexes);
    if (written.written) {
        const auto againstWritten = NamedPropMap::verify(reading.entries, reading.strings, *written.written);
        if (againstWritten.checked)
            out.lost = againstWritten.unmatched;
    }
    return out;
}
} // namespace

// The map only ever gains entries, but the tree may hold several versions of
// node 0x61 in any order (old node entries and old copies of its block are
// found too), and a small store's map has few properties: every copy is read
// and the one the store's own index names is kept when it reads whole (or
// its buckets show which ids it lost, if any), else the one that knows the
// most ids.
//
// A copy read from damaged blocks is checked against its second copy of
// each entry, the hash buckets, and its GUID stream against the blocks'
// CRCs and the other copies read whole: only the entries these do not
// confirm are in doubt. Without buckets to check against, every entry is.
template <class F>
int PstStoreReader<F>::LoadNamedPropertyMap(PstScanData<F> &scan)
{
    // A map is read like an item: what cannot be read of it is noted.
    constexpr qint64 kMaxMapBytes = qint64(1) << 30;
    struct Copy {
        const FolderTreeNode<F> *node = nullptr;
        Subnodes subnodes;
        PropRow row;
        bool whole = false;
    };
    std::vector<Copy> copies;
    // The GUID streams of the copies read whole: each confirms the GUIDs a
    // damaged copy holds at the same places.
    std::vector<QByteArray> wholeGuids;
    qint32 status = 0;
    ReadBudget *const itemBudget = m_pReadBudget;
    while (const FolderTreeNode<F> *node = PstUtil::TakeUnvisitedNode(scan, kNameToIdMapNid, status)) {
        Copy copy{node, {}, {}, false};
        ReadBudget budget(kMaxMapBytes);
        m_pReadBudget = &budget;
        copy.subnodes = ReadSubnodeList(scan, node->subnodeBlock);
        PropRows rows;
        const bool read = ReadPropertyRows(scan, node->dataBlock, copy.subnodes, ContextKind::Property, rows) && !rows.empty();
        m_pReadBudget = itemBudget;
        if (read) {
            copy.row = std::move(rows.front());
            copy.whole = !budget.cut();
            const PropValue *guids = lastOf(copy.row, 0x0002);
            if (copy.whole && guids)
                wholeGuids.push_back(guids->data);
        }
        copies.push_back(std::move(copy));
    }

    std::optional<std::vector<NamedPropEntry>> best;
    qsizetype bestKeys = 0;
    typename F::Id bestBid = 0;
    bool bestNamed = false;
    bool bestWhole = false;
    bool bestComplete = false;
    bool bestChecked = false;
    std::optional<std::vector<qint32>> bestLost;
    for (const Copy &copy : copies) {
        const FolderTreeNode<F> *node = copy.node;
        const PropRow &row = copy.row;
        const PropValue *entries = lastOf(row, 0x0003);
        if (!entries)
            continue;
        const PropValue *strings = lastOf(row, 0x0004);
        const PropValue *guids = lastOf(row, 0x0002);
        const QByteArray stringStream = strings ? strings->data : QByteArray();
        const QByteArray guidStream = guids ? guids->data : QByteArray();
        // Block identifiers grow as a store writes: of two copies that know
        // as much, the later one is the newer. A copy the index names that
        // could not be read whole may know less than an older one.
        const typename F::Id bid = node->dataBlock->bid;
        const bool whole = copy.whole;
        bool complete = whole;
        bool checked = whole;
        // The ids its entry stream lost, where the buckets as written tell.
        std::optional<std::vector<qint32>> lost;
        std::vector<NamedPropEntry> map;
        if (whole) {
            map = NamedPropMap::build(entries->data, stringStream, guidStream);
        } else {
            ReadBudget probe(kMaxMapBytes);
            m_pReadBudget = &probe;
            const WrittenMap::Findings written = WrittenMap::read(blockReader(scan), probe, node->dataBlock,
                                                                  node->subnodeBlock, copy.subnodes);
            m_pReadBudget = itemBudget;
            CheckedMap checkedMap = checkDamaged(entries->data, stringStream, guidStream, row, written, wholeGuids);
            map = std::move(checkedMap.map);
            checked = checkedMap.checked;
            complete = checkedMap.complete;
            lost = std::move(checkedMap.lost);
        }
        const qsizetype keys = distinctKeys(map);
        const bool named = node->named != 0 && (complete || lost);
        if (!best || (named && !bestNamed)
            || (named == bestNamed && (keys > bestKeys || (keys == bestKeys && bid > bestBid)))) {
            best = std::move(map);
            bestKeys = keys;
            bestBid = bid;
            bestNamed = named;
            bestWhole = whole;
            bestComplete = complete;
            bestChecked = checked;
            bestLost = std::move(lost);
        }
    }
    m_bNameMapPending = 0;
    // Copies all taken by an earlier call leave its answer as it was.
    if (!copies.empty() || !scan.tree.findFirst(kNameToIdMapNid)) {
        scan.namedPropMapPartial = !best || (!bestComplete && !bestLost) || (scan.storeIndexRead && !bestNamed);
        scan.namedPropMapDamaged = best && !bestWhole && !bestChecked;
        scan.namedPropMapLost = bestLost && !bestComplete ? *bestLost : std::vector<qint32>();
    }
    if (!best)
        return 0;
    scan.namedPropMap = std::move(*best);
    return 1;
}

template class PstStoreReader<Format2002>;
template class PstStoreReader<Format2003>;
