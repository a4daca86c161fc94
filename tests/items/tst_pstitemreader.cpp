/*
 * Builds small synthetic stores in both formats with the test-support builders, writes message
 * nodes into them and reads them back through PstItemReader, checking the fields of the resulting
 * item. Each check is a template over the format type F and runs once per format through a pair of
 * slots. The anonymous helpers turn text into the store's byte form and back, keyed on
 * F::kUnicode, and build recipient tables, attachment tables and file attachment objects that the
 * checks attach as subnodes. Every check adds nodes to a TestStore, calls open(), then hands the
 * store's reader to a PstItemReader and calls ReadMessage with the scan and a node found in the
 * scanned tree.
 */
#include "items/PropertySets.h"
#include "items/PstItemReader.h"
#include "tests/support/RepeatedBlockStore.h"
#include "tests/support/TestStore.h"

#include <QtTest>

namespace {

// A text value in the store's own form.
template <class F>
QByteArray StoreText(const QString &text)
{
    // Unicode stores keep text as UTF-16 bytes and the others as Latin-1, so "A" becomes two bytes
    // in the first case and one in the second.
    return F::kUnicode ? LtpBytes::utf16(text) : text.toLatin1();
}

// Chosen on the same flag as StoreText, so a column's declared type always matches the bytes
// written into it.
template <class F>
constexpr quint16 kTextType = F::kUnicode ? PropType::Unicode : PropType::String8;

template <class F>
QString ItemText(const QByteArray &bytes)
{
    // Reverses StoreText: the byte count is halved to get UTF-16 code units, so a 10-byte value
    // gives 5 characters.
    return F::kUnicode ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                       : QString::fromLatin1(bytes);
}

template <class F>
NodeContent Recipients()
{
    // One Int32 column, whose value the tests read back as each recipient's recipientType, then
    // three text columns that come back as displayName, addressType and smtpAddress.
    TcBuilder<F> tc;
    tc.addColumn(0x0C15, PropType::Int32)
        .addColumn(0x3001, kTextType<F>)
        .addColumn(0x3002, kTextType<F>)
        .addColumn(0x39FE, kTextType<F>);
    // In table order: A complete (To), B without display name (Cc), C without address (To).
    tc.addRow({LtpBytes::u32(1), StoreText<F>("A"), StoreText<F>("SMTP"), StoreText<F>("a@x.example")});
    // B's display name cell gets an empty QByteArray; checkMessage expects that recipient's
    // displayName to come back null.
    tc.addRow({LtpBytes::u32(2), QByteArray(), StoreText<F>("SMTP"), StoreText<F>("b@x.example")});
    tc.addRow({LtpBytes::u32(1), StoreText<F>("C"), StoreText<F>("SMTP"), QByteArray()});
    return tc.build();
}

// One row per (name, nid) pair: the name becomes the attachment's filename, 0x0E20 gets the same
// 1234 in every row, and 0x67F2 holds the nid under which each check adds that attachment's object
// as a subnode.
template <class F>
NodeContent AttachmentTable(const std::vector<std::pair<QString, quint32>> &rows)
{
    TcBuilder<F> tc;
    tc.addColumn(0x3704, kTextType<F>).addColumn(0x0E20, PropType::Int32).addColumn(0x67F2, PropType::Int32);
    for (const auto &[name, nid] : rows)
        tc.addRow({StoreText<F>(name), LtpBytes::u32(1234), LtpBytes::u32(nid)});
    return tc.build();
}

NodeContent FileAttachment(const QByteArray &data)
{
    // An object whose 0x3705 is 1 and whose 0x3701 holds the data as Binary; the attached message
    // in checkMessage uses 5 with an Object-typed 0x3701 instead.
    return PcBuilder().addInt(0x3705, PropType::Int32, 1).add(0x3701, PropType::Binary, data).build();
}

} // namespace

// Items read from synthetic stores through the store readers.
class TestPstItemReader : public QObject {
    Q_OBJECT

private slots:
    // Each check runs once per format, and each builds its own TestStore, so no state passes from
    // one slot to the next.
    void message2002() { checkMessage<Format2002>(); }
    void message2003() { checkMessage<Format2003>(); }
    void ownSubnodes2002() { checkOwnSubnodes<Format2002>(); }
    void ownSubnodes2003() { checkOwnSubnodes<Format2003>(); }
    void largeAttachmentObject2002() { checkLargeAttachmentObject<Format2002>(); }
    void largeAttachmentObject2003() { checkLargeAttachmentObject<Format2003>(); }
    void valueRoomReused2002() { checkValueRoomReused<Format2002>(); }
    void valueRoomReused2003() { checkValueRoomReused<Format2003>(); }
    void unreadableNode2002() { checkUnreadable<Format2002>(); }
    void unreadableNode2003() { checkUnreadable<Format2003>(); }
    void repeatedBlocks2002() { checkRepeatedBlocks<Format2002>(); }
    void repeatedBlocks2003() { checkRepeatedBlocks<Format2003>(); }

private:
    // A mail with named properties, recipients, a file and an attached
    // message that has an attachment of its own under the same local nid.
    template <class F>
    void checkMessage()
    {
        TestStore<F> s;
        NameMapBuilder names;
        // Entries 0, 1 and 2 are what the mail's 0x8000, 0x8001 and 0x8002 resolve through: the
        // same numeric LID 0x8208 in two different sets, plus the string name Keywords.
        const quint16 appointmentSet = names.addGuid(PropertySets::kAppointment);
        const quint16 addressSet = names.addGuid(PropertySets::kAddress);
        names.addNumeric(0, 0x8208, appointmentSet).addString(1, "Keywords").addNumeric(2, 0x8208, addressSet);
        s.addNode(0x61, s.write(names.build()));

        // The inner message reuses 0x671 and 0x8025 as subnode ids, the same ones the outer mail
        // uses, so report.docx is only found if the reader looks them up within the inner
        // message's own subnodes.
        const NodeContent inner = PcBuilder()
                                      .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                      .add(0x0037, kTextType<F>, StoreText<F>("Inner"))
                                      .add(0x1000, kTextType<F>, StoreText<F>("inner body"))
                                      .addSubnode(0x671, AttachmentTable<F>({{"report.docx", 0x8025}}))
                                      .addSubnode(0x8025, FileAttachment("PK\x03\x04"))
                                      .build();
        // Eight bytes: the subnode id 0x200064 that holds inner, then a second 32-bit value.
        QByteArray reference = LtpBytes::u32(0x200064) + LtpBytes::u32(100);
        const NodeContent attachedMessage = PcBuilder()
                                                .addInt(0x3705, PropType::Int32, 5)
                                                .add(0x3701, PropType::Object, reference)
                                                .addSubnode(0x200064, inner)
                                                .build();
        // A multi-valued text in counted form: the count 1, the offset 8 (just past the count and
        // the one offset), then the string bytes; the reader is expected to pass these bytes on
        // unchanged as categories.
        const QByteArray keywords = LtpBytes::u32(1) + LtpBytes::u32(8) + StoreText<F>("Important");
        const NodeContent mail = PcBuilder()
                                     .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                     .add(0x0037, kTextType<F>, StoreText<F>("Outer"))
                                     .add(0x1000, kTextType<F>, StoreText<F>("outer body"))
                                     .add(0x8000, kTextType<F>, StoreText<F>("Room 1"))
                                     .add(0x8001, F::kUnicode ? PropType::MultiUnicode : PropType::MultiString8, keywords)
                                     .add(0x8002, kTextType<F>, StoreText<F>("wrong set"))
                                     .addSubnode(0x692, Recipients<F>())
                                     .addSubnode(0x671, AttachmentTable<F>({{"a.txt", 0x8025}, {"Forwarded", 0x8045}}))
                                     .addSubnode(0x8025, FileAttachment("hello"))
                                     .addSubnode(0x8045, attachedMessage)
                                     .build();
        s.addNode(0x200024, s.write(mail));
        QVERIFY(s.open());
        // Marks the name map as still to load and calls LoadNamedPropertyMap until the scan holds
        // a map or nothing is pending, so 0x8000 and up can be resolved before ReadMessage runs.
        s.reader.SetNameMapPending(true);
        while (s.scan.namedPropMap.empty() && s.reader.NameMapPending())
            s.reader.LoadNamedPropertyMap(s.scan);

        PstItemReader<F> reader(s.reader);
        const auto *node = s.scan.tree.findFirst(0x200024);
        const auto item = reader.ReadMessage(s.scan, node);
        QVERIFY(item);
        // After the read the reader still points at the node it was given.
        QCOMPARE(reader.m_pCurrentNode, node);
        QCOMPARE(item->kind, ItemKind::Mail);
        QCOMPARE(ItemText<F>(item->message->subject->text), QString("Outer"));
        QCOMPARE(ItemText<F>(item->message->body), QString("outer body"));
        QCOMPARE(ItemText<F>(item->appointment->location), QString("Room 1"));
        QVERIFY(!item->contact);   // the same LID in the address set is no location, nor anything else
        QCOMPARE(item->message->categories, keywords);

        // Recipients from the table's last row to its first; the first To row decides.
        QCOMPARE(item->recipients.size(), size_t(3));
        // The reversed order puts C first and A last: C is the first To row met, B has no display
        // name, and A supplies the SMTP address and type.
        QCOMPARE(ItemText<F>(item->recipients[0].displayName), QString("C"));
        QVERIFY(item->recipients[1].displayName.isNull());
        QCOMPARE(ItemText<F>(item->recipients[2].smtpAddress), QString("a@x.example"));
        QCOMPARE(item->recipients[2].addressType, QByteArray("SMTP"));
        // Although B carries the type value 2, only the To flag ends up set.
        QVERIFY(reader.m_bToRecipientSeen);
        QVERIFY(!reader.m_bCcRecipientSeen);
        // Expected to be set after the Forwarded attachment, whose object is itself a message.
        QVERIFY(reader.m_bEmbeddedMessage);

        QCOMPARE(item->attachments.size(), size_t(2));
        // Attachments also come back in reverse table order, so Forwarded comes first and
        // currentAttachment points at it.
        QCOMPARE(item->currentAttachment, item->attachments.front().get());
        const PstAttachment &forwarded = *item->attachments[0];
        const PstAttachment &file = *item->attachments[1];
        QCOMPARE(ItemText<F>(file.filename), QString("a.txt"));
        QCOMPARE(file.data, QByteArray("hello"));
        QCOMPARE(ItemText<F>(forwarded.filename), QString("Forwarded"));
        // The attached-message attachment has no data bytes of its own; its content is the nested
        // item.
        QVERIFY(forwarded.data.isNull());
        QVERIFY(forwarded.attachedMessage);
        const PstItem &message = *forwarded.attachedMessage;
        QCOMPARE(ItemText<F>(message.message->subject->text), QString("Inner"));
        // The inner item reads its own attachment table and its own subnode 0x8025, so it gets its
        // four bytes rather than the outer mail's hello.
        QCOMPARE(message.attachments.size(), size_t(1));
        QCOMPARE(ItemText<F>(message.attachments[0]->filename), QString("report.docx"));
        QCOMPARE(message.attachments[0]->data, QByteArray("PK\x03\x04"));
    }

    // Subnode identifiers are local to their tree: the recipient table, the
    // attachment table and the attachment object each keep data under the
    // same identifier as the message's body, and each finds its own.
    template <class F>
    void checkOwnSubnodes()
    {
        TestStore<F> s;
        TcBuilder<F> recipients;
        recipients.addColumn(0x0C15, PropType::Int32).addColumn(0x3001, kTextType<F>).addColumn(0x3003, kTextType<F>);
        recipients.addRow({LtpBytes::u32(1), StoreText<F>("Ann"), StoreText<F>("ann@x.example")})
            .addRow({LtpBytes::u32(2), StoreText<F>("Bob"), StoreText<F>("bob@x.example")})
            .setMatrixInSubnode(1);
        TcBuilder<F> attachments;
        attachments.addColumn(0x3704, kTextType<F>).addColumn(0x67F2, PropType::Int32);
        attachments.addRow({StoreText<F>("a.txt"), LtpBytes::u32(0x8025)}).setMatrixInSubnode(1);
        const NodeContent object = PcBuilder()
                                       .addInt(0x3705, PropType::Int32, 1)
                                       .addInSubnode(0x3701, PropType::Binary, "attached bytes")
                                       .build();
        const NodeContent mail = PcBuilder()
                                     .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                     .addInSubnode(0x1000, kTextType<F>, StoreText<F>("the body"))
                                     .addSubnode(0x692, recipients.build())
                                     .addSubnode(0x671, attachments.build())
                                     .addSubnode(0x8025, object)
                                     .build();
        // Confirms the collision the check relies on: the mail's first subnode has the same nid as
        // the recipient table's first subnode, so a lookup in the wrong tree would pick up the
        // wrong bytes.
        QCOMPARE(mail.subnodes.front().nid, recipients.build().subnodes.front().nid);
        s.addNode(0x200024, s.write(mail));
        QVERIFY(s.open());

        PstItemReader<F> reader(s.reader);
        const auto item = reader.ReadMessage(s.scan, s.scan.tree.findFirst(0x200024));
        QVERIFY(item);
        QCOMPARE(ItemText<F>(item->message->body), QString("the body"));
        QCOMPARE(item->recipients.size(), size_t(2));
        // Reverse table order again: Bob, with type 2, comes before Ann, with type 1.
        QCOMPARE(item->recipients[0].recipientType, 2);
        QCOMPARE(ItemText<F>(item->recipients[0].displayName), QString("Bob"));
        QCOMPARE(item->recipients[1].recipientType, 1);
        // The 0x3003 column comes back as emailAddress.
        QCOMPARE(ItemText<F>(item->recipients[1].emailAddress), QString("ann@x.example"));
        QCOMPARE(item->attachments.size(), size_t(1));
        QCOMPARE(ItemText<F>(item->attachments[0]->filename), QString("a.txt"));
        QCOMPARE(item->attachments[0]->data, QByteArray("attached bytes"));
    }

    // An attachment object whose heap spans two blocks still gives its data.
    template <class F>
    void checkLargeAttachmentObject()
    {
        TestStore<F> s;
        const QByteArray data(3000, 'd');
        // The 3000 bytes of 0x3709 and the 3000 of 0x3701 cannot both fit in one 4000-byte block,
        // so the heap spans at least two, as the next line requires.
        const NodeContent object = PcBuilder()
                                       .setMaxHeapBlockSize(4000)
                                       .addInt(0x3705, PropType::Int32, 1)
                                       .add(0x3709, PropType::Binary, QByteArray(3000, 'r'))
                                       .add(0x3701, PropType::Binary, data)
                                       .build();
        QVERIFY(object.heapBlocks.size() > 1);
        const NodeContent mail = PcBuilder()
                                     .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                     .addSubnode(0x671, AttachmentTable<F>({{"big.bin", 0x8025}}))
                                     .addSubnode(0x8025, object)
                                     .build();
        s.addNode(0x200024, s.write(mail));
        QVERIFY(s.open());
        PstItemReader<F> reader(s.reader);
        const auto item = reader.ReadMessage(s.scan, s.scan.tree.findFirst(0x200024));
        QVERIFY(item);
        QCOMPARE(item->attachments.at(0)->data, data);
    }

    // Large attachment data is read into the room of the value read before
    // once no item holds that any more: an item still held keeps its own
    // bytes, a smaller value after a larger one gets exactly its bytes, and a
    // small value between them leaves the room alone.
    template <class F>
    void checkValueRoomReused()
    {
        TestStore<F> s;
        // Fills the buffer with a pattern that restarts every 251 bytes from seed, so values with
        // different seeds differ, and a reused buffer that was not fully overwritten fails the
        // comparison.
        const auto bytes = [](qsizetype size, char seed) {
            QByteArray data(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i)
                data[i] = char(seed + i % 251);
            return data;
        };
        // Sizes fall from 300000 to 200000 to 150000, then four bytes, then 120000, so each large
        // value is smaller than the large one read before it.
        const std::vector<QByteArray> data = {bytes(300000, 'a'), bytes(200000, 'b'), bytes(150000, 'c'),
                                              QByteArray("tiny"), bytes(120000, 'd')};
        quint32 nid = 0x200024;
        for (const QByteArray &value : data) {
            const NodeContent object = PcBuilder()
                                           .addInt(0x3705, PropType::Int32, 1)
                                           .addInSubnode(0x3701, PropType::Binary, value, 8000)
                                           .build();
            const NodeContent mail = PcBuilder()
                                         .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                         .addSubnode(0x671, AttachmentTable<F>({{"a.bin", 0x8025}}))
                                         .addSubnode(0x8025, object)
                                         .build();
            s.addNode(nid, s.write(mail));
            // Each mail gets its own node, 0x20 apart from 0x200024; read() computes the same nid
            // from the index.
            nid += 0x20;
        }
        QVERIFY(s.open());
        PstItemReader<F> reader(s.reader);
        const auto read = [&](int index) {
            auto item = reader.ReadMessage(s.scan, s.scan.tree.findFirst(0x200024 + 0x20 * index));
            // Gives null unless the read produced an item with exactly one attachment, so the
            // QVERIFYs below catch both a failed read and a wrong attachment count.
            return item && item->attachments.size() == 1 ? std::move(item) : nullptr;
        };

        auto first = read(0);
        auto second = read(1);
        QVERIFY(first && second);
        QCOMPARE(first->attachments[0]->data, data[0]);
        QCOMPARE(second->attachments[0]->data, data[1]);
        // The address of the second value's bytes; once both items are dropped, the following
        // large reads are expected at this same address.
        const char *room = second->attachments[0]->data.constData();
        first.reset();
        second.reset();

        auto third = read(2);
        QVERIFY(third);
        QCOMPARE(third->attachments[0]->data, data[2]);
        // The 150000-byte value lands in the room left by the 200000-byte one.
        QCOMPARE(third->attachments[0]->data.constData(), room);
        third.reset();
        // The four-byte value is read while nothing holds the room; the 120000-byte read after it
        // must still find the room at the same address.
        auto tiny = read(3);
        QVERIFY(tiny);
        QCOMPARE(tiny->attachments[0]->data, data[3]);
        auto fifth = read(4);
        QVERIFY(fifth);
        QCOMPARE(fifth->attachments[0]->data, data[4]);
        QCOMPARE(fifth->attachments[0]->data.constData(), room);
        // Held while the next is read: both keep their bytes.
        auto again = read(0);
        QVERIFY(again);
        QCOMPARE(fifth->attachments[0]->data, data[4]);
        QCOMPARE(again->attachments[0]->data, data[0]);
    }

    // Attachments whose data trees name one block a thousand times: each
    // reads the block once, and the item is marked as cut. An item that would
    // read more than its budget keeps what fit.
    template <class F>
    void checkRepeatedBlocks()
    {
        constexpr int kAttachments = 10;
        TestStore<F> s;
        // Each attachment's data is expected to equal blockBytes(), a single copy of the repeated
        // block.
        RepeatedBlockStore::write(s, kAttachments, 1000);
        QVERIFY(s.open());
        PstItemReader<F> reader(s.reader);
        const auto *node = s.scan.tree.findFirst(RepeatedBlockStore::kMessageNid);
        auto item = reader.ReadMessage(s.scan, node);
        QVERIFY(item);
        QVERIFY(reader.m_bItemCut);
        QCOMPARE(int(item->attachments.size()), kAttachments);
        for (const auto &attachment : item->attachments)
            QCOMPARE(attachment->data, RepeatedBlockStore::blockBytes());

        // A 40000-byte budget lets some attachments read but not all; those past the budget keep
        // null data rather than partial bytes, as the all_of check requires.
        reader.m_nMaxItemBytes = 40000;
        item = reader.ReadMessage(s.scan, node);
        QVERIFY(item);
        QVERIFY(reader.m_bItemCut);
        QCOMPARE(int(item->attachments.size()), kAttachments);
        const auto read = std::count_if(item->attachments.begin(), item->attachments.end(),
                                        [](const auto &a) { return a->data == RepeatedBlockStore::blockBytes(); });
        QVERIFY(read > 0 && read < kAttachments);
        QVERIFY(std::all_of(item->attachments.begin(), item->attachments.end(),
                            [](const auto &a) { return a->data.isNull() || a->data == RepeatedBlockStore::blockBytes(); }));

        // The next item starts with a budget of its own.
        reader.m_nMaxItemBytes = PstItemReader<F>::kMaxItemBytes;
        // Node 0x122 must read as an item and clear the m_bItemCut flag left by the previous
        // reads.
        QVERIFY(reader.ReadMessage(s.scan, s.scan.tree.findFirst(0x122)));
        QVERIFY(!reader.m_bItemCut);
    }

    template <class F>
    void checkUnreadable()
    {
        TestStore<F> s;
        // Node 0x200024 holds only 64 filler bytes, which are no property context, so ReadMessage
        // must give no item.
        s.addNode(0x200024, {s.writeData(QByteArray(64, '\x5a')), 0});
        // A contents table (node type 0x0E) whose one row names a mail is no mail.
        TcBuilder<F> contents;
        contents.addColumn(0x001A, kTextType<F>).addColumn(0x0037, kTextType<F>);
        contents.addRow({StoreText<F>("IPM.Note"), StoreText<F>("Listed")});
        // 0x802E & 0x1F is 0x0E, the node type named above.
        s.addNode(0x802E, s.write(contents.build()));
        QVERIFY(s.open());
        PstItemReader<F> reader(s.reader);
        QVERIFY(!reader.ReadMessage(s.scan, s.scan.tree.findFirst(0x200024)));
        QVERIFY(!reader.ReadMessage(s.scan, s.scan.tree.findFirst(0x802E)));
        // A null node also yields no item.
        QVERIFY(!reader.ReadMessage(s.scan, nullptr));
    }
};

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestPstItemReader)
#include "tst_pstitemreader.moc"
