#include "engine/StoreCodePage.h"

#include "store/NodeTypes.h"
#include "store/StoreGlobals.h"

#include <QHash>
#include <QSet>

template <class F>
quint32 StoreCodePage(PstScanData<F> &data, NodeReader<F> &reader)
{
    QHash<quint32, int> votes;
    quint32 best = 1252;
    int sampled = 0;
    QSet<quint64> seen;
    for (const FolderTreeNode<F> *node = data.firstTopLevel(); node && sampled < kStoreCodePageSample;
         node = FolderTree<F>::preorderNext(node)) {
        if (g_bAbortProcess.load(std::memory_order_relaxed))
            break;
        const quint64 nid = quint64(node->nid);
        if (NodeTypes::typeOf(nid) != NodeTypes::kNormalMessage || seen.contains(nid))
            continue;
        seen.insert(nid);
        ItemReadFlags flags;
        const std::unique_ptr<PstItem> item = reader.ReadMessage(data, *node, flags);
        if (!item || item->folder)
            continue;
        ++sampled;
        // The first page to reach the most votes wins a tie.
        const int count = ++votes[item->codePage];
        if (count > votes.value(best))
            best = item->codePage;
    }
    return best;
}

template quint32 StoreCodePage<Format2002>(PstScanData<Format2002> &, NodeReader<Format2002> &);
template quint32 StoreCodePage<Format2003>(PstScanData<Format2003> &, NodeReader<Format2003> &);
