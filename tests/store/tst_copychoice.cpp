#include "items/PstItemReader.h"
#include "store/PstIndexer.h"
#include "tests/support/TestStore.h"

#include <QtTest>

namespace {

template <class F>
constexpr quint16 kTextType = F::kUnicode ? PropType::Unicode : PropType::String8;

template <class F>
QByteArray StoreText(const QString &text)
{
    return F::kUnicode ? LtpBytes::utf16(text) : text.toLatin1();
}

template <class F>
QString ItemText(const QByteArray &bytes)
{
    return F::kUnicode ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                       : QString::fromLatin1(bytes);
}

constexpr quint32 kMailNid = 0x200024;
constexpr quint32 kEditedNid = 0x200044;

// A store of which every block also lies in the file once more, earlier and
// with other bytes (as a store leaves stale copies in its free space), and
// whose edited mail has an old and a new node entry, the old one met first.
template <class F>
struct StaleCopiesStore {
    using Id = typename F::Id;

    TestStore<F> s;
    QByteArray attachment;
    std::vector<typename PstImageBuilder<F>::IndexBlock> blocks;
    Id newEditedData = 0;
    Id oldEditedData = 0;

    explicit StaleCopiesStore(bool withIndex)
    {
        PstImageBuilder<F> &image = s.image;
        const quint64 staleArea = image.nextFreeOffset();
        image.skipTo(staleArea + 512 * 1024);

        NameMapBuilder names;
        names.addString(0, "Keywords");
        const auto map = s.write(names.build());

        for (int i = 0; i < 3000; ++i)
            attachment += QByteArray::number(i) + ' ';
        TcBuilder<F> recipients;
        recipients.addColumn(0x0C15, PropType::Int32).addColumn(0x3001, kTextType<F>).addColumn(0x39FE, kTextType<F>);
        recipients.addRow({LtpBytes::u32(1), StoreText<F>("Ann"), StoreText<F>("ann@example.com")});
        recipients.addRow({LtpBytes::u32(2), StoreText<F>("Bob"), StoreText<F>("bob@example.com")});
        TcBuilder<F> attachments;
        attachments.addColumn(0x3704, kTextType<F>).addColumn(0x67F2, PropType::Int32);
        attachments.addRow({StoreText<F>("report.doc"), LtpBytes::u32(0x8025)});
        const auto mail = s.write(PcBuilder()
                                      .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                      .add(0x0037, kTextType<F>, StoreText<F>("Quarterly report"))
                                      .addSubnode(0x692, recipients.build())
                                      .addSubnode(0x671, attachments.build())
                                      .addSubnode(0x8025, PcBuilder()
                                                              .addInt(0x3705, PropType::Int32, 1)
                                                              .addInSubnode(0x3701, PropType::Binary, attachment, 4000)
                                                              .build())
                                      .build());
        const auto oldEdited = s.write(PcBuilder()
                                           .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                           .add(0x0037, kTextType<F>, StoreText<F>("Draft"))
                                           .build());
        const auto newEdited = s.write(PcBuilder()
                                           .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                           .add(0x0037, kTextType<F>, StoreText<F>("Final"))
                                           .build());
        oldEditedData = oldEdited.data;
        newEditedData = newEdited.data;

        const std::vector<typename PstImageBuilder<F>::Entry> entries = {
            {0x61, map.data, map.subnodes, 0},
            {kMailNid, mail.data, mail.subnodes, 0},
            {kEditedNid, oldEdited.data, oldEdited.subnodes, 0},
            {kEditedNid, newEdited.data, newEdited.subnodes, 0},
        };
        for (const auto &e : entries)
            image.addNode(e);

        // The stale copies, each first in the file.
        blocks = image.writtenBlocks();
        quint64 at = staleArea;
        for (const auto &b : blocks) {
            QByteArray stale = QByteArray("stale named-property strings ").repeated(b.size / 29 + 1).left(b.size);
            typename PstImageBuilder<F>::BlockOptions options;
            options.at = at;
            at = image.addBlock(b.bid, stale, options) + 8192;
        }
        QVERIFY(at < staleArea + 512 * 1024);

        if (withIndex) {
            std::vector<typename PstImageBuilder<F>::Entry> named = entries;
            named.erase(named.begin() + 2);   // the old version is no longer in the index
            image.addIndex(blocks, named);
        }
    }

    // Zeroes the header's root offsets: the index can no longer be read.
    void zeroRoots()
    {
        const QByteArray zeros(F::kIdSize, '\0');
        s.image.writeAt(PstImageBuilder<F>::kNbtRootOffset, zeros);
        s.image.writeAt(PstImageBuilder<F>::kBbtRootOffset, zeros);
    }
};

} // namespace

// Which copy of a block or node the readers get when the file holds several.
class TestCopyChoice : public QObject {
    Q_OBJECT

private slots:
    void indexedCopies2002() { checkIndexedCopies<Format2002>(Evidence::Index); }
    void indexedCopies2003() { checkIndexedCopies<Format2003>(Evidence::Index); }
    void pageEvidenceWithoutRoot2002() { checkIndexedCopies<Format2002>(Evidence::Pages); }
    void pageEvidenceWithoutRoot2003() { checkIndexedCopies<Format2003>(Evidence::Pages); }
    void contentsThatFit2002() { checkContentsThatFit<Format2002>(); }
    void contentsThatFit2003() { checkContentsThatFit<Format2003>(); }

private:
    enum class Evidence { Index, Pages };

    // Every reader gets the copy the store names: through its index, or,
    // with the header's roots zeroed, through the index pages the scan finds.
    template <class F>
    void checkIndexedCopies(Evidence evidence)
    {
        StaleCopiesStore<F> store(true);
        if (evidence == Evidence::Pages)
            store.zeroRoots();
        TestStore<F> &s = store.s;
        QVERIFY(s.image.writeTo(s.path()));

        PstScanData<F> scan;
        PstIndexer<F>().scanPstFile(s.path(), scan);
        for (const auto &b : store.blocks) {
            const BlockLocation<F> *found = scan.blocks.find(b.bid);
            QVERIFY(found);
            QCOMPARE(quint64(found->offset), b.offset);
            // The stale copy is still there for the recovery of old versions.
            QVERIFY(found->nextCopy());
        }

        PstStoreReader<F> reader;
        QVERIFY(reader.OpenPstFile(s.path()));
        reader.SetNameMapPending(true);
        while (scan.namedPropMap.empty() && reader.NameMapPending())
            reader.LoadNamedPropertyMap(scan);
        QCOMPARE(scan.namedPropMap.size(), size_t(1));
        QCOMPARE(scan.tree.findFirst(0x61)->named, quint8(evidence == Evidence::Index));

        PstItemReader<F> items(reader);
        const auto mail = items.ReadMessage(scan, scan.tree.findFirst(kMailNid));
        QVERIFY(mail);
        QCOMPARE(ItemText<F>(mail->message->subject->text), QString("Quarterly report"));
        QCOMPARE(mail->recipients.size(), size_t(2));
        QCOMPARE(ItemText<F>(mail->recipients[0].displayName), QString("Bob"));
        QCOMPARE(mail->attachments.size(), size_t(1));
        QCOMPARE(ItemText<F>(mail->attachments[0]->filename), QString("report.doc"));
        QCOMPARE(mail->attachments[0]->data, store.attachment);

        // The newer node entry comes first; the old version is still found.
        const FolderTreeNode<F> *edited = scan.tree.findFirst(kEditedNid);
        QCOMPARE(edited->dataBlock->bid, store.newEditedData);
        QCOMPARE(ItemText<F>(items.ReadMessage(scan, edited)->message->subject->text), QString("Final"));
        bool oldFound = false;
        for (const FolderTreeNode<F> *n = edited; n && n->nid == kEditedNid; n = n->nextSibling)
            oldFound = oldFound || n->dataBlock->bid == store.oldEditedData;
        QVERIFY(oldFound);
    }

    // Without any index, a copy whose contents fit its use wins over one
    // met earlier: the node data block that is a heap, the data tree whose
    // byte count is its children's, the subnode block of the right form.
    template <class F>
    void checkContentsThatFit()
    {
        StaleCopiesStore<F> store(false);
        TestStore<F> &s = store.s;
        QVERIFY(s.image.writeTo(s.path()));
        PstScanData<F> scan;
        PstIndexer<F>().scanPstFile(s.path(), scan);

        PstStoreReader<F> reader;
        QVERIFY(reader.OpenPstFile(s.path()));
        PstItemReader<F> items(reader);
        const auto mail = items.ReadMessage(scan, scan.tree.findFirst(kMailNid));
        QVERIFY(mail);
        QCOMPARE(ItemText<F>(mail->message->subject->text), QString("Quarterly report"));
        QCOMPARE(mail->recipients.size(), size_t(2));
        QCOMPARE(mail->attachments.size(), size_t(1));
        QCOMPARE(ItemText<F>(mail->attachments[0]->filename), QString("report.doc"));
        // The attachment's own data blocks have no form to tell them by: the
        // first copy met is read, as the file gives nothing better.
        QCOMPARE(mail->attachments[0]->data.size(), store.attachment.size());
    }
};

QTEST_GUILESS_MAIN(TestCopyChoice)
#include "tst_copychoice.moc"
