#pragma once

#include "items/ItemRead.h"
#include "items/PstItem.h"
#include "store/PstStoreReader.h"
#include "store/ScanRecords.h"

#include <memory>

// Reads decoded items from a scanned store through its readers: the message
// assembly of the walkers (CImportMails2002/2003) and the preview loaders.
template <class F>
class PstItemReader {
public:
    explicit PstItemReader(PstStoreReader<F> &reader) : m_reader(reader) {}

    // The item of a node, or null when the node has no data block or its
    // properties cannot be read: whole, or only its row fields. Sets the
    // flags below for this item and m_pCurrentNode to the node.
    std::unique_ptr<PstItem> ReadMessage(PstScanData<F> &scan, const FolderTreeNode<F> *node,
                                         ItemRead what = ItemRead::Whole);

    // The recipient table's first To (Cc) row is complete: address type,
    // display name and an address.
    bool m_bToRecipientSeen = false;
    bool m_bCcRecipientSeen = false;
    // An attachment of the item held a message.
    bool m_bEmbeddedMessage = false;
    // The node being decoded.
    const FolderTreeNode<F> *m_pCurrentNode = nullptr;
    // The item could not be read whole: its reads would have gone past
    // m_nMaxItemBytes and what did not fit was left out, a block of it could
    // not be read or was damaged, or something it names (a value, a table,
    // an attachment) is missing. What was read is still the item.
    bool m_bItemCut = false;
    // The node is a message that did not come back whole: its property
    // context could not be read (no item), the item is cut, or it has no
    // message class. Unless a copy of it is written, it is a loss.
    bool m_bMessageDamaged = false;

    // The bytes read for one item, all its bodies and attachments: far above
    // any real item, it bounds what a hostile file can make of one.
    static constexpr qint64 kMaxItemBytes = qint64(1) << 30;
    qint64 m_nMaxItemBytes = kMaxItemBytes;

private:
    PstStoreReader<F> &m_reader;
};

extern template class PstItemReader<Format2002>;
extern template class PstItemReader<Format2003>;
