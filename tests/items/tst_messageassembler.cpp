#include "PropRowMaker.h"

#include "items/MessageAssembler.h"

#include <QtTest>

#include <deque>
#include <map>

using namespace RowMaker;

namespace {

// A store of hand-made rows: blocks are numbers, subnode lists nest.
template <class F>
struct FakeStore {
    using Format = F;
    using Block = int;
    struct Entry {
        quint32 nid;
        const Block *block;
        std::vector<Entry> nested;
    };
    using Subnodes = std::vector<Entry>;

    std::deque<int> blocks;
    std::map<const Block *, std::optional<PropRows>> rows;
    std::map<const Block *, Subnodes> subnodeBlocks;

    const Block *AddRows(std::optional<PropRows> r)
    {
        const Block *block = &blocks.emplace_back(int(blocks.size()));
        rows[block] = std::move(r);
        return block;
    }
    const Block *AddRow(std::vector<PropValue> values) { return AddRows(PropRows{Row(std::move(values))}); }
    const Block *AddSubnodes(Subnodes list)
    {
        const Block *block = &blocks.emplace_back(int(blocks.size()));
        subnodeBlocks[block] = std::move(list);
        return block;
    }

    Subnodes ReadSubnodes(const Block *block) const
    {
        const auto it = subnodeBlocks.find(block);
        return it == subnodeBlocks.end() ? Subnodes() : it->second;
    }
    const Block *FindSubnode(const Subnodes &list, quint32 nid) const
    {
        for (const Entry &e : list)
            if (e.nid == nid)
                return e.block;
        return nullptr;
    }
    Subnodes NestedSubnodes(const Subnodes &list, quint32 nid) const
    {
        for (const Entry &e : list)
            if (e.nid == nid)
                return e.nested;
        return {};
    }
    std::optional<PropRows> ReadRows(const Block *block, const Subnodes &, ContextKind) const
    {
        const auto it = rows.find(block);
        return it == rows.end() ? std::nullopt : it->second;
    }
    std::optional<PropRows> ReadRowsSingleBlock(const Block *block, const Subnodes &list, bool) const
    {
        return ReadRows(block, list, ContextKind::Property);
    }
};

using Store = FakeStore<Format2003>;

PropRows Table(std::vector<PropRow> rows, qint32 rowCount = -1)
{
    for (PropRow &row : rows)
        row.rowCount = rowCount < 0 ? qint32(rows.size()) : rowCount;
    return rows;
}

PropRow Recipient(const QString &name, qint32 type, bool withName, bool withAddress)
{
    std::vector<PropValue> values{Text(true, 0x3002, "SMTP")};
    if (withName)
        values.push_back(Text(true, 0x3001, name));
    if (type)
        values.push_back(Int32(0x0C15, quint32(type)));
    if (withAddress)
        values.push_back(Text(true, 0x39FE, name + "@x.example"));
    return Row(std::move(values));
}

PropRow AttachmentRow(const QString &name, quint32 objectNid)
{
    return Row({Text(true, 0x3704, name), Int32(0x67F2, objectNid), Int32(0x0E20, 99)});
}

const PropValue kMail = Text(true, 0x001A, "IPM.Note");

} // namespace

// Message assembly over hand-made rows.
class TestMessageAssembler : public QObject {
    Q_OBJECT

private slots:
    void unreadableNodes()
    {
        Store store;
        MessageAssembler<Store> assembler(store);
        QVERIFY(!assembler.ReadMessage(nullptr, nullptr));
        QVERIFY(!assembler.ReadMessage(store.AddRows(std::nullopt), nullptr));
        QVERIFY(!assembler.ReadMessage(store.AddRows(PropRows{}), nullptr));
    }

    void recipientsAndFlags()
    {
        Store store;
        // The readers give table rows from the last to the first: A is the table's first row.
        const auto *table = store.AddRows(Table({Recipient("C", 1, true, false), Recipient("B", 2, false, true),
                                                 Recipient("D", 0, true, true), Recipient("A", 1, true, true)}));
        const auto *mail = store.AddRow({kMail, Text(true, 0x0037, "Hi")});
        MessageAssembler<Store> assembler(store);
        const auto item = assembler.ReadMessage(mail, store.AddSubnodes({{0x692, table, {}}}));
        QVERIFY(item);
        QCOMPARE(item->recipients.size(), size_t(4));
        QCOMPARE(Read(true, item->recipients[0].displayName), QString("C"));
        QVERIFY(item->recipients[1].displayName.isNull());
        QCOMPARE(item->recipients[2].recipientType, 0);
        QCOMPARE(Read(true, item->recipients[3].smtpAddress), QString("A@x.example"));
        QCOMPARE(item->recipients[3].addressType, QByteArray("SMTP"));
        QVERIFY(assembler.m_bToRecipientSeen);
        QVERIFY(!assembler.m_bCcRecipientSeen);

        // A contact (no message fields) does not read its recipient table.
        const auto *contact = store.AddRow({Text(true, 0x001A, "IPM.Contact")});
        QVERIFY(assembler.ReadMessage(contact, store.AddSubnodes({{0x692, table, {}}}))->recipients.empty());
    }

    void attachments()
    {
        Store store;
        const auto *table = store.AddRows(Table({AttachmentRow("3.txt", 0x8025), AttachmentRow("2.txt", 0x8045),
                                                 AttachmentRow("1.txt", 0x8065)}));
        const auto *first = store.AddRow({Binary(0x3701, "one"), Int32(0x3705, 1)});
        const auto *third = store.AddRow({Int32(0x3705, 1), Text(true, 0x3707, "Third.txt")});
        const auto *mail = store.AddRow({kMail});
        MessageAssembler<Store> assembler(store);
        const auto item = assembler.ReadMessage(
            mail, store.AddSubnodes({{0x671, table, {}}, {0x8065, first, {}}, {0x8025, third, {}}}));
        QCOMPARE(item->attachments.size(), size_t(3));
        QCOMPARE(item->currentAttachment, item->attachments.front().get());
        const PstAttachment &a3 = *item->attachments[0];
        const PstAttachment &a2 = *item->attachments[1];
        const PstAttachment &a1 = *item->attachments[2];
        QCOMPARE(Read(true, a3.filename), QString("3.txt"));
        QCOMPARE(Read(true, a3.longFilename), QString("Third.txt"));
        QVERIFY(a3.data.isNull());   // no 0x3701: no data, never the size
        QVERIFY(a2.data.isNull() && a2.attachMethod == 0);   // object missing: the row's values
        QCOMPARE(a1.data, QByteArray("one"));
        QVERIFY(!assembler.m_bEmbeddedMessage);
    }

    // A read of the row fields takes the property context and one attachment
    // per table row, and reads no recipient table and no attachment object.
    void rowFieldsOnly()
    {
        Store store;
        const auto *recipients = store.AddRows(Table({Recipient("A", 1, true, true)}));
        const auto *table = store.AddRows(Table({AttachmentRow("2.txt", 0x8045), AttachmentRow("1.txt", 0x8065)}));
        const auto *object = store.AddRow({Binary(0x3701, "one"), Int32(0x3705, 1)});
        const auto *mail = store.AddRow({kMail, Text(true, 0x0037, "Hi"), Text(true, 0x0E04, "A")});
        const auto *subnodes = store.AddSubnodes({{0x692, recipients, {}}, {0x671, table, {}}, {0x8065, object, {}}});
        MessageAssembler<Store> assembler(store);
        const auto rows = assembler.ReadMessage(mail, subnodes, ItemRead::RowFields);
        QVERIFY(!assembler.m_bToRecipientSeen);
        const auto whole = assembler.ReadMessage(mail, subnodes);
        QVERIFY(whole && rows);
        QCOMPARE(rows->attachments.size(), whole->attachments.size());
        QCOMPARE(rows->currentAttachment, rows->attachments.front().get());
        QCOMPARE(Read(true, rows->attachments[1]->filename), QString("1.txt"));
        QVERIFY(rows->attachments[1]->data.isNull());
        QCOMPARE(whole->attachments[1]->data, QByteArray("one"));
        QVERIFY(rows->recipients.empty() && !whole->recipients.empty());
        QCOMPARE(rows->message->subject->text, whole->message->subject->text);
        QCOMPARE(rows->message->displayTo, whole->message->displayTo);
        QCOMPARE(rows->codePage, whole->codePage);
        QCOMPARE(rows->kind, ItemKind::Mail);

        // Without an attachment table: none.
        QVERIFY(assembler.ReadMessage(mail, store.AddSubnodes({}), ItemRead::RowFields)->attachments.empty());
    }

    // One attachment per row read, whatever count the table claims.
    void attachmentCountFromRowsRead()
    {
        Store store;
        const auto *table = store.AddRows(Table({AttachmentRow("a", 1), AttachmentRow("b", 2)}, 0x7FFFFFFF));
        MessageAssembler<Store> assembler(store);
        const auto item = assembler.ReadMessage(store.AddRow({kMail}), store.AddSubnodes({{0x671, table, {}}}));
        QCOMPARE(item->attachments.size(), size_t(2));
    }

    void unreadableAttachmentTable_data()
    {
        QTest::addColumn<QString>("messageClass");
        QTest::newRow("mail") << "IPM.Note";
        QTest::newRow("contact") << "IPM.Contact";
    }

    void unreadableAttachmentTable()
    {
        QFETCH(QString, messageClass);
        Store store;
        const auto *table = store.AddRows(std::nullopt);
        MessageAssembler<Store> assembler(store);
        const auto item = assembler.ReadMessage(store.AddRow({Text(true, 0x001A, messageClass)}),
                                                store.AddSubnodes({{0x671, table, {}}}));
        QVERIFY(item);
        QVERIFY(item->attachments.empty() && !item->currentAttachment);
    }

    // An attached message becomes an item of its own, read through the
    // subnode lists of its attachment object, with its own attachments.
    void attachedMessage()
    {
        Store store;
        const auto *innerTable = store.AddRows(Table({AttachmentRow("report.docx", 0x8045)}));
        const auto *innerData = store.AddRow({Binary(0x3701, "PK\x03\x04")});
        const auto *innerRecipients = store.AddRows(Table({Recipient("Inner", 2, true, true)}));
        const auto *inner = store.AddRow({kMail, Text(true, 0x0037, "Inside"), Text(true, 0x1000, "inner body")});
        const auto *object = store.AddRow({Int32(0x3705, 5), Value(0x3701, 0x000D, QByteArray("\x21\x00\x20\x00\x40\0\0\0", 8))});
        const auto *outerTable = store.AddRows(Table({AttachmentRow("Forwarded", 0x8025)}));
        const auto *outerRecipients = store.AddRows(Table({Recipient("Outer", 1, true, true)}));

        Store::Subnodes innerList{{0x671, innerTable, {}}, {0x8045, innerData, {}}, {0x692, innerRecipients, {}}};
        Store::Subnodes objectList{{0x200021, inner, innerList}};
        const auto *subnodes = store.AddSubnodes(
            {{0x692, outerRecipients, {}}, {0x671, outerTable, {}}, {0x8025, object, objectList}});

        MessageAssembler<Store> assembler(store);
        const auto item = assembler.ReadMessage(store.AddRow({kMail, Text(true, 0x0037, "Outside")}), subnodes);
        QVERIFY(assembler.m_bEmbeddedMessage);
        QVERIFY(assembler.m_bToRecipientSeen);
        QVERIFY(!assembler.m_bCcRecipientSeen);   // the inner message's recipients do not count
        const PstAttachment &forwarded = *item->attachments.at(0);
        QVERIFY(forwarded.data.isNull());
        QCOMPARE(forwarded.attachMethod, 5u);
        const PstItem *message = forwarded.attachedMessage.get();
        QVERIFY(message);
        QCOMPARE(message->kind, ItemKind::Mail);
        QCOMPARE(Read(true, message->message->subject->text), QString("Inside"));
        QCOMPARE(Read(true, message->recipients.at(0).displayName), QString("Inner"));
        QCOMPARE(Read(true, message->attachments.at(0)->filename), QString("report.docx"));
        QCOMPARE(message->attachments.at(0)->data, QByteArray("PK\x03\x04"));
    }

    // A message that holds itself is read a bounded number of levels deep.
    void attachedMessageDepth()
    {
        Store store;
        const auto *table = store.AddRows(Table({AttachmentRow("self", 0x8025)}));
        const auto *object = store.AddRow({Int32(0x3705, 5), Value(0x3701, 0x000D, QByteArray("\x21\x00\x20\x00\x40\0\0\0", 8))});
        const auto *mail = store.AddRow({kMail});
        // Nested lists cannot hold themselves by value; deep enough to pass the bound.
        Store::Subnodes list{{0x671, table, {}}, {0x8025, object, {}}};
        for (int i = 0; i < 20; ++i) {
            Store::Subnodes objectList{{0x200021, mail, list}};
            list = {{0x671, table, {}}, {0x8025, object, objectList}};
        }
        MessageAssembler<Store> assembler(store);
        auto item = assembler.ReadMessage(mail, store.AddSubnodes(list));
        int depth = 0;
        for (const PstItem *m = item.get(); m && !m->attachments.empty(); m = m->attachments[0]->attachedMessage.get())
            ++depth;
        QCOMPARE(depth, MessageAssembler<Store>::kMaxMessageDepth);
    }
};

QTEST_GUILESS_MAIN(TestMessageAssembler)
#include "tst_messageassembler.moc"
