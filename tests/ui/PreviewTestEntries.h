#pragma once

#include "browse/FolderRecords.h"

#include <QString>

#include <deque>

// Texts and nodes for hand-made list entries, in the form the writers keep
// them: UTF-16LE in a Unicode store, 8-bit in an ANSI store.
template <class F>
QByteArray Stored(const QString &text)
{
    if constexpr (F::kUnicode)
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    else
        return text.toLatin1();
}

// Nodes that entries point at; they live as long as the holder.
template <class F>
class TestNodes
{
public:
    const FolderTreeNode<F> *node(quint64 nid)
    {
        FolderTreeNode<F> &node = m_nodes.emplace_back();
        node.nid = typename F::Id(nid);
        return &node;
    }

private:
    std::deque<FolderTreeNode<F>> m_nodes;
};
