// tarnwick-make-store NODES OUT.pst [ansi] [index]: writes a synthetic store
// of about NODES nodes for the benchmark: folders of 1,000 messages each
// under a root folder, every message with a permuted property-context block
// and a subnode block, identifiers ascending in file order as real stores
// allocate them; with "index", also the store's own block and node B-trees
// and a header that names them.

#include "tests/support/PstImageBuilder.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// The first bytes of a property context's heap: signature 0xEC, client 0xBC,
// user root 0x20, then a BTH header of key size 2.
QByteArray propertyContext(quint64 salt)
{
    QByteArray b(96, '\0');
    const uchar head[16] = {0x40, 0x00, 0xEC, 0xBC, 0x20, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0xB5, 0x02, 0x06, 0x00};
    std::memcpy(b.data(), head, 16);
    for (int i = 16; i < b.size(); ++i)
        b[i] = char((salt * 2654435761u + quint64(i) * 40503u) >> 7);
    return b;
}

template <class F>
int make(long nodes, const char *out, bool withIndex)
{
    using Id = typename F::Id;
    PstImageBuilder<F> b;
    std::vector<NbtEntry<Id>> entries;
    const auto addNode = [&](Id nid, Id data, Id sub, quint32 parent) {
        b.addNode(nid, data, sub, parent);
        entries.push_back({nid, data, sub, parent});
    };
    b.setCryptMethod(1);
    const quint32 root = 0x122;
    Id rootBlock = b.newDataBid();
    b.addBlock(rootBlock, propertyContext(0));
    addNode(root, rootBlock, 0, root);
    long made = 1;
    quint32 folderIndex = 0x400;
    quint32 messageIndex = 0x10000;
    while (made < nodes) {
        const quint32 folder = (folderIndex++ << 5) | 0x02;
        const Id fb = b.newDataBid();
        b.addBlock(fb, propertyContext(folder));
        addNode(folder, fb, 0, root);
        ++made;
        for (int m = 0; m < 1000 && made < nodes; ++m, ++made) {
            const quint32 message = (messageIndex++ << 5) | 0x04;
            const Id db = b.newDataBid();
            b.addBlock(db, propertyContext(message));
            const Id sb = b.newInternalBid();
            b.addSubnodeBlock(sb, {{0x692, b.newDataBid(), 0}});
            addNode(message, db, sb, folder);
        }
    }
    if (withIndex)
        b.addIndex(b.writtenBlocks(), entries);
    if (!b.writeTo(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "tarnwick-make-store: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarnwick-make-store NODES OUT.pst [ansi] [index]\n");
        return 2;
    }
    const long nodes = std::strtol(argv[1], nullptr, 10);
    bool ansi = false;
    bool withIndex = false;
    for (int i = 3; i < argc; ++i) {
        ansi = ansi || std::strcmp(argv[i], "ansi") == 0;
        withIndex = withIndex || std::strcmp(argv[i], "index") == 0;
    }
    return ansi ? make<Format2002>(nodes, argv[2], withIndex) : make<Format2003>(nodes, argv[2], withIndex);
}
