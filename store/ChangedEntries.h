#pragma once

#include "store/ScanFindings.h"

#include <vector>

class PstFile;

// The entries of node leaf pages whose failing CRC one changed byte in the
// entry's slot explains (NodePageDamage), as read and as written. A parent
// naming the node itself is 0 in both, as in the links the tree is built
// from.
template <class F>
struct ChangedEntries {
    // pages: places of node leaf pages whose CRC fails.
    static std::vector<ChangedEntry<F>> read(const PstFile &file, const std::vector<quint64> &pages);
};

extern template struct ChangedEntries<Format2002>;
extern template struct ChangedEntries<Format2003>;
