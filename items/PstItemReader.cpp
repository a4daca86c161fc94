#include "items/PstItemReader.h"

#include "items/MessageAssembler.h"
#include "items/StoreItemSource.h"
#include "store/NodeTypes.h"

#include <QScopeGuard>

namespace {

// Tables and their indexes (hierarchy, contents, recipient, attachment ...
// tables: node types 0x0A to 0x13) hold rows about other items, not an item;
// read as one they would give a copy of some row's item without its body.
bool IsTableNode(quint64 nid)
{
    const quint32 type = NodeTypes::typeOf(nid);
    return type >= 0x0A && type <= 0x13;
}

// Messages of a folder's contents (normal messages); not the folder's
// associated contents (views, rules, forms), which are never written.
bool IsMessageNode(quint64 nid)
{
    return NodeTypes::typeOf(nid) == NodeTypes::kNormalMessage;
}

} // namespace

template <class F>
std::unique_ptr<PstItem> PstItemReader<F>::ReadMessage(PstScanData<F> &scan, const FolderTreeNode<F> *node,
                                                      ItemRead what)
{
    m_pCurrentNode = node;
    m_bToRecipientSeen = m_bCcRecipientSeen = m_bEmbeddedMessage = m_bItemCut = m_bMessageDamaged = false;
    if (!node || IsTableNode(quint64(node->nid)))
        return nullptr;
    StoreItemSource<F> source{m_reader, scan};
    MessageAssembler<StoreItemSource<F>> assembler(source);
    ReadBudget budget(m_nMaxItemBytes);
    m_reader.SetReadBudget(&budget);
    const auto noBudget = qScopeGuard([this] { m_reader.SetReadBudget(nullptr); });
    std::unique_ptr<PstItem> item = assembler.ReadMessage(node->dataBlock, node->subnodeBlock, what);
    m_bItemCut = budget.cut() || assembler.m_bItemCut;
    // A message always has its class: one without cannot be told what it is.
    m_bMessageDamaged = IsMessageNode(quint64(node->nid)) && (!item || m_bItemCut || item->messageClass.isNull());
    m_bToRecipientSeen = assembler.m_bToRecipientSeen;
    m_bCcRecipientSeen = assembler.m_bCcRecipientSeen;
    m_bEmbeddedMessage = assembler.m_bEmbeddedMessage;
    return item;
}

template class PstItemReader<Format2002>;
template class PstItemReader<Format2003>;
