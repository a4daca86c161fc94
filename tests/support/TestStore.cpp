#include "tests/support/TestStore.h"

#include <algorithm>

template <class F>
typename F::Id TestStore<F>::writeData(const QByteArray &data, int chunkSize, int repeat)
{
    if (repeat > 1) {
        const Id block = image.newDataBid();
        image.addBlock(block, data);
        const Id tree = image.newInternalBid();
        image.addXBlock(tree, std::vector<Id>(size_t(repeat), block), quint32(data.size()) * quint32(repeat));
        return tree;
    }
    const int chunk = chunkSize > 0 ? chunkSize : kMaxBlockData;
    if (data.size() <= chunk) {
        const Id bid = image.newDataBid();
        image.addBlock(bid, data);
        return bid;
    }
    std::vector<Id> children;
    for (qsizetype at = 0; at < data.size(); at += chunk) {
        children.push_back(image.newDataBid());
        image.addBlock(children.back(), data.mid(at, chunk));
    }
    const Id tree = image.newInternalBid();
    image.addXBlock(tree, children, quint32(data.size()));
    return tree;
}

template <class F>
typename TestStore<F>::Blocks TestStore<F>::write(const NodeContent &content)
{
    Blocks blocks;
    if (content.heapBlocks.size() == 1) {
        blocks.data = writeData(content.heapBlocks.front());
    } else if (!content.heapBlocks.empty()) {
        std::vector<Id> children;
        quint32 total = 0;
        for (const QByteArray &b : content.heapBlocks) {
            children.push_back(writeData(b));
            total += quint32(b.size());
        }
        blocks.data = image.newInternalBid();
        image.addXBlock(blocks.data, children, total);
    } else {
        blocks.data = writeData(content.data, content.chunkSize, content.repeat);
    }
    if (!content.subnodes.empty()) {
        std::vector<typename PstImageBuilder<F>::SubnodeEntry> entries;
        for (const SubnodeContent &s : content.subnodes) {
            const Blocks b = write(s.content);
            entries.push_back({s.nid, b.data, b.subnodes});
        }
        // Stores keep a subnode block's entries sorted by identifier.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto &a, const auto &b) { return quint32(a.nid) < quint32(b.nid); });
        blocks.subnodes = image.newInternalBid();
        image.addSubnodeBlock(blocks.subnodes, entries);
    }
    return blocks;
}

template <class F>
void TestStore<F>::addNode(Id nid, Blocks blocks, quint32 parentNid)
{
    m_nodes.push_back({nid, blocks, parentNid});
    image.addNode(nid, blocks.data, blocks.subnodes, parentNid);
}

template <class F>
bool TestStore<F>::open()
{
    if (!m_dir.isValid() || !image.writeTo(path()))
        return false;
    scan.clear();
    scan.blocks = image.blockIndex();
    scan.cryptMethod = image.cryptMethod();
    for (const PendingNode &n : m_nodes) {
        const BlockLocation<F> *data = scan.blocks.find(n.blocks.data);
        if (!data)
            continue;
        auto *node = scan.tree.makeNode(n.nid, n.parentNid, data, scan.blocks.find(n.blocks.subnodes));
        scan.tree.attach(node, n.parentNid ? scan.tree.findFirst(n.parentNid) : nullptr);
    }
    return reader.OpenPstFile(path());
}

template <class F>
typename PstStoreReader<F>::Subnodes TestStore<F>::subnodes(Blocks blocks) const
{
    return reader.ReadSubnodeList(scan, block(blocks.subnodes));
}

template <class F>
bool TestStore<F>::rows(Blocks blocks, PropRows &out, ContextKind kind) const
{
    return reader.ReadPropertyRows(scan, block(blocks.data), subnodes(blocks), kind, out);
}

const PropValue *FindValue(const PropRow &row, qint32 id)
{
    for (const PropValue &v : row.values)
        if (v.id == id)
            return &v;
    return nullptr;
}

bool ZeroTerminated(const QByteArray &bytes)
{
    return !bytes.isNull() && bytes.constData()[bytes.size()] == '\0';
}

template class TestStore<Format2002>;
template class TestStore<Format2003>;
