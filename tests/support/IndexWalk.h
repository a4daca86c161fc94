#pragma once

#include <QByteArray>

#include <vector>

// The store's own index of a PST image, read from its bytes alone, apart
// from the store code the tests check: the header's roots, the B-tree pages
// below them (every level, each page once) and their entries. Nothing is
// checked beyond what the walk needs to stay in the image: damaged or cut
// images give what can be reached.
struct IndexWalk {
    struct Block {
        quint64 bid = 0;
        quint64 offset = 0;
        quint16 size = 0;
        quint64 crcField = 0;   // where the block's trailer holds its CRC
    };
    struct Node {
        quint32 nid = 0;
        quint64 bidData = 0;
        quint64 bidSub = 0;
        quint32 parent = 0;
        quint64 leaf = 0;       // offset of the leaf page naming it
    };

    bool unicode = false;
    std::vector<Block> blocks;          // in file order
    std::vector<Node> nodes;            // in key order
    std::vector<quint64> nodeLeaves;    // node B-tree leaf pages, in key order

    static IndexWalk of(const QByteArray &image);

    const Block *block(quint64 bid) const;
    const Node *node(quint32 nid) const;
};
