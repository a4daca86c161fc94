#pragma once

#include "store/ByteRange.h"
#include "store/NodeHeap.h"
#include "store/PropRow.h"
#include "store/SubnodeList.h"

#include <QString>

// Reads a scanned store by identifier: blocks, subnode trees, heap
// allocations, property and table contexts, and the name-to-id map. The
// walkers (CImportMails2002/2003) and the item reader build on it. It owns
// the open PST file; the scan results come in with every call.
//
// Failures are reported by results only: 0, false, null or empty buffers.
template <class F>
class PstStoreReader {
public:
    using Id = typename F::Id;
    using Location = BlockLocation<F>;
    using Subnodes = SubnodeList<F>;

    // Node 0x61 holds the name-to-id map.
    static constexpr quint32 kNameToIdMapNid = 0x61;

    PstStoreReader() = default;
    ~PstStoreReader() { ClosePstFile(); }
    PstStoreReader(const PstStoreReader &) = delete;
    PstStoreReader &operator=(const PstStoreReader &) = delete;

    // Opens a regular file read-only and takes its size; closes any file
    // opened before.
    bool OpenPstFile(const QString &path);
    void ClosePstFile();
    bool IsPstFileOpen() const { return m_nPstFd >= 0; }
    quint64 PstFileSize() const { return m_nPstFileSize; }

    // --- Blocks and subnodes -------------------------------------------

    // One block of size bytes at offset (it must end before the end of the
    // file), decoded when asked; with expand, a data tree (XBLOCK, XXBLOCK)
    // is joined from its data blocks up to the first one missing. Returns the
    // length; buffer holds the bytes, or is null when the result is 0.
    qint32 ReadBlock(const PstScanData<F> &scan, quint64 offset, quint32 size, QByteArray &buffer,
                     bool decode, bool expand, Id bid) const;

    // The flattened subnode tree under a subnode block (SLBLOCK or SIBLOCK),
    // nested trees spliced in after their entry. Empty for null.
    Subnodes ReadSubnodeList(const PstScanData<F> &scan, const Location *block) const;

    // The data block of a subnode (the node's own entry first) and the
    // nested tree of a subnode (an attachment object's own subnodes).
    static const Location *FindSubnodeBlock(const Subnodes &subnodes, quint32 nid)
    {
        return SubnodeTree::find(subnodes, nid);
    }
    static Subnodes NestedSubnodes(const Subnodes &subnodes, quint32 nid) { return SubnodeTree::nested(subnodes, nid); }

    // The data of a subnode: a data block whole, or the whole rows (rowSize
    // > 0) of each data block of its XBLOCK or XXBLOCK. Returns the length;
    // the buffer is set only when it is not 0.
    qint32 ReadSubnodeData(const PstScanData<F> &scan, const Location *dataBlock, QByteArray &buffer,
                           qint32 rowSize) const;

    // --- Heap-on-node --------------------------------------------------

    // The heap of a node's data block; false when there is none.
    bool LoadHeap(const PstScanData<F> &scan, const Location *dataBlock, NodeHeap &heap) const;
    // Allocation bounds of a HID's low 16 bits in one heap block.
    static bool GetHeapAllocBounds(const uchar *data, quint32 length, quint32 pageMapOffset, quint16 hid,
                                   quint16 &start, quint16 &end)
    {
        return HeapReader::allocBounds(data, length, pageMapOffset, hid, start, end);
    }
    // The bytes of an HNID in a node's heap or subnodes; false when unset.
    bool ResolveHnid(const PstScanData<F> &scan, const Subnodes &subnodes, const NodeHeap &heap, quint32 hnid,
                     ByteRange &range, qint32 rowSize) const;

    // --- Property and table contexts -----------------------------------

    // The property context (one row) or table context (its rows, last
    // first) of a node, put at the front of rows. False, rows unchanged,
    // when it cannot be read or its heap is not of the kind asked for;
    // true, rows unchanged, for a table without rows.
    bool ReadPropertyRows(const PstScanData<F> &scan, const Location *dataBlock, const Subnodes &subnodes,
                          ContextKind kind, PropRows &rows) const;

    // The context of a heap of exactly one block (attachment objects), rows
    // appended in table order. See SingleBlockRowReader for object values.
    bool ReadPropertyRowsSingleBlock(const PstScanData<F> &scan, const Location *block, const Subnodes &subnodes,
                                     bool attachedMessage, PropRows &rows) const;

    // The row identifiers of a node's table context (the items a folder's
    // contents table lists), from its heap alone: its row index, not its
    // rows. False when the node holds no readable table context; whole:
    // no part of its row index was left out.
    bool ReadTableRowIds(const PstScanData<F> &scan, const Location *dataBlock, std::vector<quint32> &ids,
                         bool &whole) const;

    // --- Name-to-id map ------------------------------------------------

    // Takes every copy of node 0x61 not tried yet and stores, in
    // scan.namedPropMap, the map of the copy the store's index names when
    // it reads whole, else of the copy that knows the most property ids (of
    // equal ones, the copy whose data block was written last); a copy
    // reads as a map when its property context has the entry stream. Sets
    // scan.namedPropMapPartial when the map taken may not be whole, and
    // scan.namedPropMapDamaged when it was not read whole. Returns
    // 1 when a copy read as a map (the map may still be empty), else 0, and
    // clears the pending flag, as no copy is left. Call it while the map is
    // empty and NameMapPending() holds.
    int LoadNamedPropertyMap(PstScanData<F> &scan);
    bool NameMapPending() const { return m_bNameMapPending != 0; }
    void SetNameMapPending(bool pending) { m_bNameMapPending = pending ? 1 : 0; }

    // The budget every read takes its bytes from while it is set (one
    // item's reads); null reads without one.
    void SetReadBudget(ReadBudget *budget) { m_pReadBudget = budget; }

protected:
    BlockReader<F> blockReader(const PstScanData<F> &scan) const
    {
        return {m_nPstFd, m_nPstFileSize, scan, m_pReadBudget, &m_readWindow, &m_spareValue};
    }

    int m_nPstFd = -1;
    quint64 m_nPstFileSize = 0;
    quint8 m_bNameMapPending = 0;
    ReadBudget *m_pReadBudget = nullptr;
    // Reads of the open file go through it; only one thread reads at a time.
    mutable ReadWindow m_readWindow;
    // The room of the last large value read (BlockReader::takeSpare).
    mutable QByteArray m_spareValue;
};

using PstStoreReader2002 = PstStoreReader<Format2002>;
using PstStoreReader2003 = PstStoreReader<Format2003>;

extern template class PstStoreReader<Format2002>;
extern template class PstStoreReader<Format2003>;
