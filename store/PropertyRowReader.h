#pragma once

#include "store/NodeHeap.h"
#include "store/PropRow.h"
#include "store/SubnodeList.h"

// Reads the property context or table context of a node's heap (one or more
// heap blocks) into rows of properties, with named property ids mapped
// through the store's name-to-id map.
namespace PropertyRowReader {

// A property context gives one row; a table context one row per table row,
// which go to the front of rows from the table's last row to its first.
// Returns false, rows unchanged, when the heap or a structure of the
// context cannot be read, and for a heap without its signature or of
// another kind than the one expected: what the caller reads is not there.
// A table without rows leaves rows unchanged and returns true.
template <class F>
bool read(const BlockReader<F> &reader, const BlockLocation<F> *dataBlock, const SubnodeList<F> &subnodes,
          ContextKind kind, PropRows &rows);

// The same from a heap already loaded (HeapReader::load), whose blocks
// the caller may have changed.
template <class F>
bool read(const BlockReader<F> &reader, const NodeHeap &heap, const SubnodeList<F> &subnodes, ContextKind kind,
          PropRows &rows);

} // namespace PropertyRowReader
