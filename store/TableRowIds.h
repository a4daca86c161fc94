#pragma once

#include "store/BlockReader.h"

#include <vector>

// The row identifiers of a table context (the items a folder's contents
// table lists) from its row index alone. The heap's blocks are read as the
// row index needs them, not all of them: a contents table keeps its rows'
// texts in the heap too, many times the row index's size.
namespace TableRowIds {

// Appends the identifiers in the row index's order; false when the node's
// data holds no readable table context. whole: none of the row index's
// parts was left out.
template <class F>
bool read(const BlockReader<F> &reader, const BlockLocation<F> *dataBlock, std::vector<quint32> &ids, bool &whole);

} // namespace TableRowIds
