#include "tests/support/RepeatedBlockStore.h"

namespace RepeatedBlockStore {

QByteArray blockBytes()
{
    QByteArray bytes(kBlockSize, Qt::Uninitialized);
    for (int i = 0; i < kBlockSize; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

template <class F>
void write(TestStore<F> &s, int attachments, int repeat)
{
    s.addNode(0x21, s.write(PcBuilder().add(0x3001, PropType::String8, "Store").build()));
    s.addNode(0x122, s.write(PcBuilder().add(0x3001, PropType::Unicode, u"Root").addInt(0x3602, PropType::Int32, 1)
                                 .build()));
    s.addNode(0x61, s.write(NameMapBuilder().addNumeric(0, 0x8205).build()), 0x122);

    TcBuilder<F> table;
    table.addColumn(0x0E20, PropType::Int32).addColumn(0x3705, PropType::Int32).addColumn(0x67F2, PropType::Int32);
    PcBuilder message;
    message.add(0x001A, PropType::String8, "IPM.Note")
        .add(0x0037, PropType::Unicode, u"Repeated blocks")
        .add(0x1000, PropType::String8, "body");
    for (int i = 0; i < attachments; ++i) {
        const quint32 objectNid = kFirstObjectNid + quint32(i) * 0x20;
        table.addRow({LtpBytes::u32(quint32(kBlockSize)), LtpBytes::u32(1), LtpBytes::u32(objectNid)});
        PcBuilder object;
        object.addInt(0x3705, PropType::Int32, 1)
            .add(0x3704, PropType::String8, QStringLiteral("part%1.bin").arg(i).toLatin1().constData())
            .addInSubnode(0x3701, PropType::Binary, blockBytes(), 0, repeat);
        message.addSubnode(objectNid, object.build());
    }
    message.addSubnode(0x671, table.build());
    s.addNode(kMessageNid, s.write(message.build()), 0x122);
}

template void write(TestStore<Format2002> &, int, int);
template void write(TestStore<Format2003> &, int, int);

} // namespace RepeatedBlockStore
