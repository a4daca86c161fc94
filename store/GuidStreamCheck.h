#pragma once

#include "store/BlockReader.h"
#include "store/SubnodeList.h"

#include <vector>

// The GUID stream of a name-to-id map (property 0x0002 of node 0x61) has no
// second copy in the map. Where blocks of the map fail their CRC, what the
// damage may have changed of it comes from the CRCs: a block that one
// changed byte explains is read again as it was written, that byte put
// back, and the stream it then gives compared with the stream as read. Any
// other damage of a block the stream depends on may have changed all of it.
namespace GuidStreamCheck {

struct Doubt {
    bool all = false;                 // any GUID of the stream may have changed
    std::vector<quint32> indexes;     // else these GUID indexes (3 onwards) changed
};

// The map node's data block and subnode block, and its subnodes. Every read
// goes through reader, whose budget is probe: a read that notes the item cut
// there met a block that fails its CRC without an intact copy.
template <class F>
Doubt check(const BlockReader<F> &reader, ReadBudget &probe, const BlockLocation<F> *dataBlock,
            const BlockLocation<F> *subnodeBlock, const SubnodeList<F> &subnodes);

} // namespace GuidStreamCheck
