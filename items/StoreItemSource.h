#pragma once

#include "store/PstStoreReader.h"
#include "store/ScanRecords.h"
#include "store/SubnodeList.h"

#include <optional>

// What message assembly reads of a scanned store, over its readers.
template <class F>
struct StoreItemSource {
    using Format = F;
    using Block = BlockLocation<F>;
    using Subnodes = SubnodeList<F>;

    const PstStoreReader<F> &reader;
    const PstScanData<F> &scan;

    Subnodes ReadSubnodes(const Block *block) const { return reader.ReadSubnodeList(scan, block); }
    const Block *FindSubnode(const Subnodes &list, quint32 nid) const { return SubnodeTree::find<F>(list, nid); }
    Subnodes NestedSubnodes(const Subnodes &list, quint32 nid) const { return SubnodeTree::nested<F>(list, nid); }

    std::optional<PropRows> ReadRows(const Block *block, const Subnodes &list, ContextKind kind) const
    {
        PropRows rows;
        if (!reader.ReadPropertyRows(scan, block, list, kind, rows))
            return std::nullopt;
        return rows;
    }

    std::optional<PropRows> ReadRowsSingleBlock(const Block *block, const Subnodes &list, bool attachedMessage) const
    {
        PropRows rows;
        if (!reader.ReadPropertyRowsSingleBlock(scan, block, list, attachedMessage, rows))
            return std::nullopt;
        return rows;
    }
};
