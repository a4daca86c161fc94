#pragma once

#include "items/PstItem.h"
#include "store/ScanRecords.h"

#include <memory>
#include <utility>
#include <vector>

// What reading one item found besides the item.
struct ItemReadFlags {
    // The item could not be read whole (PstItemReader::m_bItemCut).
    bool itemCut = false;
    // The node is a message that did not come back whole: no item, or one
    // cut short (PstItemReader::m_bMessageDamaged).
    bool damagedMessage = false;
    // The item is larger than this reader reads (a worker's reader): the
    // walk reads it again with its own.
    bool tooLarge = false;
};

// How a walk or a preview load reads the store: the item of a node and the
// name-to-id map. The walkers read the scanned file through the store
// readers; the tests give the walk items of their own.
template <class F>
class NodeReader {
public:
    virtual ~NodeReader() = default;

    // Size of the open file; 0 when no file is read.
    virtual quint64 fileSize() const = 0;

    // Loads the store's name-to-id map from the next copy of its node that
    // no earlier call took; clears pending when no copy is left.
    virtual void LoadNamedPropertyMap(PstScanData<F> &data, bool &pending) = 0;

    // The decoded item of a node, or null.
    virtual std::unique_ptr<PstItem> ReadMessage(PstScanData<F> &data, const FolderTreeNode<F> &node,
                                                 ItemReadFlags &flags) = 0;

    // The row identifiers of a table node (a folder's contents table: the
    // items it lists); false when it cannot be read. whole: no part of its
    // row index was left out.
    virtual bool ReadTableRowIds(PstScanData<F> &, const FolderTreeNode<F> &, std::vector<quint32> &, bool &whole)
    {
        whole = false;
        return false;
    }

    // The message class of each row of a table node (a folder's contents
    // table: its items' classes) with the row's identifier; false when it
    // cannot be read.
    virtual bool ReadTableClasses(PstScanData<F> &, const FolderTreeNode<F> &,
                                  std::vector<std::pair<quint32, QByteArray>> &)
    {
        return false;
    }

    // A reader of its own for a thread that reads items beside this one,
    // with the name-to-id map loaded already; null when items cannot be
    // read on other threads.
    virtual std::unique_ptr<NodeReader<F>> forWorker() { return nullptr; }
};
