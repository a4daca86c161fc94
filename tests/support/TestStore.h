#pragma once

#include "store/PstStoreReader.h"
#include "tests/support/LtpBuilder.h"
#include "tests/support/PstImageBuilder.h"

#include <QTemporaryDir>

#include <vector>

// A synthetic store for reader tests: node contents are written into an
// image, which open() saves to a private file; the scan result is built
// from the blocks and nodes written (as a scan of the image would find
// them) and the reader opened on the file.
template <class F>
class TestStore {
public:
    using Id = typename F::Id;

    // The most data bytes a block holds.
    static constexpr int kMaxBlockData = 8192 - F::kBlockTrailerSize;

    struct Blocks {
        Id data = 0;       // data block, or the XBLOCK over several
        Id subnodes = 0;   // SLBLOCK, 0 when there are no subnodes
    };

    PstImageBuilder<F> image;
    PstScanData<F> scan;
    PstStoreReader<F> reader;

    // Writes heap blocks (an XBLOCK over several) or plain data, and the
    // subnode tree.
    Blocks write(const NodeContent &content);
    // Plain data: one block, or an XBLOCK over blocks of chunkSize bytes.
    // With repeat above 1: one block, named repeat times by its XBLOCK.
    Id writeData(const QByteArray &data, int chunkSize = 0, int repeat = 1);

    // A node of the tree (and of the image's node pages). parentNid names a
    // node added before; others are top level.
    void addNode(Id nid, Blocks blocks, quint32 parentNid = 0);

    // Saves the image and opens it; call once, after writing everything.
    bool open();
    QString path() const { return m_dir.path() + QStringLiteral("/store.pst"); }

    const BlockLocation<F> *block(Id bid) const { return scan.blocks.find(bid); }
    typename PstStoreReader<F>::Subnodes subnodes(Blocks blocks) const;
    // ReadPropertyRows on a node written by write(); false when it fails.
    bool rows(Blocks blocks, PropRows &out, ContextKind kind = ContextKind::Property) const;

private:
    struct PendingNode {
        Id nid;
        Blocks blocks;
        quint32 parentNid;
    };
    QTemporaryDir m_dir;
    std::vector<PendingNode> m_nodes;
};

// The first value of an id in a row, or null.
const PropValue *FindValue(const PropRow &row, qint32 id);

// Buffers from the readers end with one zero byte after their data.
bool ZeroTerminated(const QByteArray &bytes);

extern template class TestStore<Format2002>;
extern template class TestStore<Format2003>;
