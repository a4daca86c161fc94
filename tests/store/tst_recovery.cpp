#include "items/PstItemReader.h"
#include "store/PstIndexer.h"
#include "store/PstUtil.h"
#include "tests/support/TestStore.h"

#include <QtTest>

// What a store with one damaged byte still yields, read as a user's save
// reads it: the scan pass over the file, then the item.
namespace {

constexpr quint32 kMailNid = 0x200024;
constexpr quint32 kBigObjectNid = 0x8025;
constexpr quint32 kSmallObjectNid = 0x8045;

template <class F>
QByteArray StoreText(const QString &text)
{
    return F::kUnicode ? LtpBytes::utf16(text) : text.toLatin1();
}

template <class F>
constexpr quint16 kTextType = F::kUnicode ? PropType::Unicode : PropType::String8;

QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + (i >> 8) * 7 + seed) & 0xFF);
    return b;
}

// The blocks of the store that the damage is aimed at.
enum class Target { Leaf, TreeBlock, SmallAttachment, MailBlock };
// The fields of a block trailer.
enum class Field { ByteCount, Crc, Identifier };

// A mail with two attachments: a large one in a data tree (three full
// blocks and a part) and a small one in a block of its own.
template <class F>
struct MailStore {
    using Id = typename F::Id;
    using IndexBlock = typename PstImageBuilder<F>::IndexBlock;

    TestStore<F> s;
    QByteArray big = Pattern(3 * TestStore<F>::kMaxBlockData + 1000, 1);
    QByteArray small = Pattern(3333, 2);
    typename TestStore<F>::Blocks mail;

    explicit MailStore(quint8 cryptMethod = 0)
    {
        s.image.setCryptMethod(cryptMethod);
        TcBuilder<F> table;
        table.addColumn(0x3704, kTextType<F>).addColumn(0x67F2, PropType::Int32);
        table.addRow({StoreText<F>("big.bin"), LtpBytes::u32(kBigObjectNid)});
        table.addRow({StoreText<F>("small.bin"), LtpBytes::u32(kSmallObjectNid)});
        const auto object = [](const QByteArray &data) {
            return PcBuilder().addInt(0x3705, PropType::Int32, 1).addInSubnode(0x3701, PropType::Binary, data).build();
        };
        mail = s.write(PcBuilder()
                                      .add(0x001A, kTextType<F>, StoreText<F>("IPM.Note"))
                                      .add(0x0037, kTextType<F>, StoreText<F>("Holiday photos"))
                                      .addSubnode(0x671, table.build())
                                      .addSubnode(kBigObjectNid, object(big))
                                      .addSubnode(kSmallObjectNid, object(small))
                                      .build());
        s.addNode(kMailNid, mail);
    }

    void addIndex()
    {
        s.image.addIndex(s.image.writtenBlocks(), {{kMailNid, mail.data, mail.subnodes, 0}});
    }

    QByteArray bytes(const IndexBlock &b) { return s.image.image().mid(qsizetype(b.offset), b.size); }

    IndexBlock block(Target target)
    {
        std::vector<IndexBlock> leaves;
        for (const IndexBlock &b : s.image.writtenBlocks()) {
            const bool internal = (b.bid & 2) != 0;
            switch (target) {
            case Target::Leaf:
                if (b.size == TestStore<F>::kMaxBlockData)
                    leaves.push_back(b);
                break;
            case Target::TreeBlock:
                if (internal && bytes(b).startsWith(char(0x01)))
                    return b;
                break;
            case Target::SmallAttachment:
                if (b.size == small.size())
                    return b;
                break;
            case Target::MailBlock:
                if (b.bid == mail.data)
                    return b;
                break;
            }
        }
        return leaves.size() > 1 ? leaves[1] : IndexBlock{};
    }

    // Flips the bits of mask in one byte of a block's trailer.
    void damage(Target target, Field field, int byte, int mask)
    {
        const IndexBlock b = block(target);
        QVERIFY(b.bid != 0);
        const quint64 extent = (quint64(b.size) + F::kBlockTrailerSize + 63) / 64 * 64;
        const quint64 trailer = b.offset + extent - F::kBlockTrailerSize;
        const int fieldAt = field == Field::ByteCount ? 0
            : field == Field::Crc                      ? (F::kUnicode ? 4 : 8)
                                                       : (F::kUnicode ? 8 : 4);
        const quint64 at = trailer + quint64(fieldAt + byte);
        QByteArray one = s.image.image().mid(qsizetype(at), 1);
        one[0] = char(uchar(one[0]) ^ uchar(mask));
        s.image.writeAt(at, one);
    }

    // The scan pass over the file, as a save runs it.
    void scan(PstScanData<F> &scan)
    {
        QVERIFY(s.image.writeTo(s.path()));
        PstIndexer<F>().scanPstFile(s.path(), scan);
    }
};

template <class F>
const PstAttachment *Attachment(const PstItem &item, const QString &name)
{
    for (const auto &a : item.attachments) {
        if (a->filename == StoreText<F>(name))
            return a.get();
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Field)

class TestRecovery : public QObject {
    Q_OBJECT

private slots:
    void damagedTrailer2002_data() { damagedTrailerRows(); }
    void damagedTrailer2002() { checkDamagedTrailer<Format2002>(); }
    void damagedTrailer2003_data() { damagedTrailerRows(); }
    void damagedTrailer2003() { checkDamagedTrailer<Format2003>(); }
    void indexedBlockChecks_data();
    void indexedBlockChecks();
    void dataEncodedLikeAHeap_data();
    void dataEncodedLikeAHeap();
    void damagedNodeLeafEntries();

private:
    static void damagedTrailerRows();
    template <class F>
    void checkDamagedTrailer();
};

void TestRecovery::damagedTrailerRows()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("index");
    // whole: every byte of the mail comes back; else the large attachment
    // comes back cut short and the item is marked cut (it counts as failed).
    QTest::addColumn<bool>("whole");

    // With the store's own index, the blocks whose trailers hide them from
    // the scan are still read. A leaf's byte count 8176 <-> 8180: the
    // computed start moves over a 64-byte boundary (Unicode) or the block is
    // found 4 bytes short (ANSI, 8180 -> 8176).
    QTest::newRow("leaf byte count") << Target::Leaf << Field::ByteCount << 0 << 0x04 << true << true;
    QTest::newRow("leaf identifier") << Target::Leaf << Field::Identifier << 2 << 0x01 << true << true;
    // A byte of the CRC alone: the data is as written.
    QTest::newRow("leaf CRC") << Target::Leaf << Field::Crc << 0 << 0x01 << true << true;
    QTest::newRow("data tree identifier") << Target::TreeBlock << Field::Identifier << 2 << 0x01 << true << true;
    QTest::newRow("small attachment byte count") << Target::SmallAttachment << Field::ByteCount << 1 << 0x01 << true
                                                 << true;
    QTest::newRow("mail block byte count") << Target::MailBlock << Field::ByteCount << 1 << 0x01 << true << true;
    QTest::newRow("mail block identifier") << Target::MailBlock << Field::Identifier << 2 << 0x01 << true << true;

    // Without it, the scan is all there is: a leaf it cannot find leaves the
    // data tree short, and the item says so.
    QTest::newRow("leaf byte count, no index") << Target::Leaf << Field::ByteCount << 0 << 0x04 << false << false;
    QTest::newRow("leaf identifier, no index") << Target::Leaf << Field::Identifier << 2 << 0x01 << false << false;
    QTest::newRow("leaf CRC, no index") << Target::Leaf << Field::Crc << 0 << 0x01 << false << true;
}

template <class F>
void TestRecovery::checkDamagedTrailer()
{
    QFETCH(Target, target);
    QFETCH(Field, field);
    QFETCH(int, byte);
    QFETCH(int, mask);
    QFETCH(bool, index);
    QFETCH(bool, whole);

    MailStore<F> store;
    if (index)
        store.addIndex();
    store.damage(target, field, byte, mask);
    PstScanData<F> scan;
    store.scan(scan);

    PstStoreReader<F> reader;
    QVERIFY(reader.OpenPstFile(store.s.path()));
    PstItemReader<F> items(reader);
    const auto mail = items.ReadMessage(scan, scan.tree.findFirst(kMailNid));
    QVERIFY(mail);
    QCOMPARE(mail->message->subject->text, StoreText<F>("Holiday photos"));
    const PstAttachment *big = Attachment<F>(*mail, "big.bin");
    const PstAttachment *small = Attachment<F>(*mail, "small.bin");
    QVERIFY(big && small);
    QCOMPARE(small->data, store.small);
    // One changed byte of a trailer's CRC leaves its data as written: the
    // item is whole.
    QCOMPARE(items.m_bItemCut, !whole);
    if (whole) {
        QCOMPARE(big->data, store.big);
    } else {
        // The leaves before the damaged one are kept (an ANSI leaf found 4
        // bytes short keeps the rest too).
        QVERIFY(big->data.size() < store.big.size());
        QVERIFY(big->data.startsWith(store.big.left(TestStore<F>::kMaxBlockData)));
    }
}

namespace {
enum class Place { Block, ShorterSize, PastEnd, ZeroBytes, ZeroBlock };
}
Q_DECLARE_METATYPE(Place)

void TestRecovery::indexedBlockChecks_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("added");
    // The index names a block the scan did not find under that identifier;
    // it is taken only where the file holds a block whose data its trailer's
    // CRC confirms.
    QTest::newRow("a block whose trailer names another identifier") << Place::Block << true;
    QTest::newRow("a size the trailer's CRC does not confirm") << Place::ShorterSize << false;
    QTest::newRow("past the end of the file") << Place::PastEnd << false;
    QTest::newRow("zero bytes") << Place::ZeroBytes << false;
    // Zero bytes have CRC 0: that counts only where the trailer names the block.
    QTest::newRow("an all-zero block with its trailer") << Place::ZeroBlock << true;
}

void TestRecovery::indexedBlockChecks()
{
    QFETCH(Place, place);
    QFETCH(bool, added);
    using F = Format2003;
    PstImageBuilder<F> image;
    const F::Id other = image.newDataBid();
    const quint64 otherAt = image.addBlock(other, Pattern(300, 3));
    const quint64 zeros = image.nextFreeOffset();
    image.skipTo(zeros + 4096);
    const F::Id named = image.newDataBid();
    PstImageBuilder<F>::IndexBlock entry{named, otherAt, 300};
    switch (place) {
    case Place::Block:
        break;
    case Place::ShorterSize:
        entry.size = 299;
        break;
    case Place::PastEnd:
        entry.offset = 0x100000;
        break;
    case Place::ZeroBytes:
        entry.offset = zeros;
        break;
    case Place::ZeroBlock: {
        // Its trailer names it, but a damaged byte count hides it from the scan.
        PstImageBuilder<F>::BlockOptions options;
        options.at = zeros;
        options.byteCount = 300 + 256;
        image.addBlock(named, QByteArray(300, '\0'), options);
        entry.offset = zeros;
        break;
    }
    }
    image.addIndex({{other, otherAt, 300}, entry}, {});
    QTemporaryDir dir;
    const QString path = dir.filePath("store.pst");
    QVERIFY(image.writeTo(path));
    PstScanData<F> scan;
    PstIndexer<F>().scanPstFile(path, scan);
    const BlockLocation<F> *found = scan.blocks.find(named);
    QCOMPARE(found != nullptr, added);
    if (found) {
        QCOMPARE(quint64(found->offset), entry.offset);
        QCOMPARE(found->size, quint32(300));
    }
    // The block that is there is still found under its own identifier.
    QVERIFY(scan.blocks.find(other));
}

void TestRecovery::dataEncodedLikeAHeap_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<Target>("target");
    // Data whose encoded bytes 2-3 read EC BC, as if it were a heap in the
    // clear: decoded all the same, in a block of its own or in a data tree.
    QTest::newRow("permute, attachment block") << 1 << Target::SmallAttachment;
    QTest::newRow("cyclic, attachment block") << 2 << Target::SmallAttachment;
    QTest::newRow("permute, data tree leaf") << 1 << Target::Leaf;
    QTest::newRow("cyclic, data tree leaf") << 2 << Target::Leaf;
}

void TestRecovery::dataEncodedLikeAHeap()
{
    QFETCH(int, method);
    QFETCH(Target, target);
    using F = Format2003;
    MailStore<F> store{quint8(method)};
    // The block is stored anew with bytes 2-3 EC BC; the attachment holds
    // what they decode to.
    const auto b = store.block(target);
    QByteArray stored = store.bytes(b);
    stored[2] = char(0xEC);
    stored[3] = char(0xBC);
    typename PstImageBuilder<F>::BlockOptions options;
    options.at = b.offset;
    options.encode = false;
    store.s.image.addBlock(b.bid, stored, options);
    QByteArray plain = stored;
    PstUtil::DecodeBlock(reinterpret_cast<quint8 *>(plain.data()), qint32(plain.size()), method, b.bid);
    QByteArray &expected = target == Target::Leaf ? store.big : store.small;
    const qsizetype at = target == Target::Leaf ? TestStore<F>::kMaxBlockData : 0;
    expected.replace(at, plain.size(), plain);

    PstScanData<F> scan;
    store.scan(scan);
    QCOMPARE(scan.cryptMethod, quint8(method));
    PstStoreReader<F> reader;
    QVERIFY(reader.OpenPstFile(store.s.path()));
    PstItemReader<F> items(reader);
    const auto mail = items.ReadMessage(scan, scan.tree.findFirst(kMailNid));
    QVERIFY(mail);
    QCOMPARE(Attachment<F>(*mail, "small.bin")->data, store.small);
    QCOMPARE(Attachment<F>(*mail, "big.bin")->data, store.big);
}

// A node index leaf page whose entry count is damaged is no page to the
// scan; its entries come from the index, each taken only when its data
// block exists and its parent is a folder the store has.
namespace {

// The scan of an image whose node index leaf page holding nid has its entry
// count made 0x80 higher: the scan does not take the page, the index names it.
template <class F>
void ScanWithDamagedLeaf(const QByteArray &image, quint32 nid, PstScanData<F> &scan, int alsoAt = -1)
{
    QByteArray bytes = image;
    qsizetype leaf = -1;
    for (qsizetype at = 0; at + F::kPageSize <= bytes.size() && leaf < 0; at += F::kPageSize) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
        for (int i = 0; IsNbtLeafPageTail<F>(p + F::kPageCountsOffset) && i < p[F::kPageCountsOffset]; ++i) {
            if (F::readNbtEntry(p + i * F::kNbtEntrySize).nid == nid)
                leaf = at;
        }
    }
    QVERIFY(leaf > 0);
    bytes[leaf + F::kPageCountsOffset] = char(bytes[leaf + F::kPageCountsOffset] ^ 0x80);
    if (alsoAt >= 0)
        bytes[leaf + alsoAt] = char(bytes[leaf + alsoAt] ^ 0x01);
    QTemporaryDir dir;
    QFile file(dir.filePath("store.pst"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    PstIndexer<F>().scanPstFile(file.fileName(), scan);
}

// The identifier of a node's parent node: 0 at the top level, -1 when the
// tree has no node of nid.
template <class F>
qint64 ParentOf(const PstScanData<F> &scan, quint32 nid)
{
    const FolderTreeNode<F> *n = scan.tree.findFirst(nid);
    return n && n->parent ? qint64(n->parent->nid) : n ? 0 : -1;
}

} // namespace

void TestRecovery::damagedNodeLeafEntries()
{
    using F = Format2003;
    using Id = F::Id;
    PstImageBuilder<F> image;
    std::vector<PstImageBuilder<F>::Entry> nodes;
    const auto node = [&](quint32 nid, quint32 parent) {
        const Id bid = image.newDataBid();
        image.addBlock(bid, Pattern(100, int(nid)));
        nodes.push_back({nid, bid, 0, parent});
        return bid;
    };
    constexpr quint32 kRoot = 0x122, kFolder = 0x8042;
    node(kRoot, kRoot);
    node(kFolder, kRoot);
    // A full first leaf of mails, then the leaf to be damaged.
    for (quint32 k = 0; k < 13; ++k)
        node(0x200004 + k * 0x20, kFolder);
    constexpr quint32 kMail = 0x300004;          // in the folder
    constexpr quint32 kSubfolder = 0x300022;     // a folder on the damaged page
    constexpr quint32 kSubfolderMail = 0x300044; // in it
    constexpr quint32 kNoFolder = 0x300064;      // its folder is nowhere
    constexpr quint32 kUnderMail = 0x300084;     // its parent is a mail
    node(kMail, kFolder);
    node(kSubfolder, kFolder);
    node(kSubfolderMail, kSubfolder);
    node(kNoFolder, 0x7FE2);
    node(kUnderMail, kMail);
    image.addIndex(image.writtenBlocks(), nodes);

    {
        PstScanData<F> scan;
        ScanWithDamagedLeaf<F>(image.image(), kMail, scan);
        QCOMPARE(ParentOf(scan, kMail), qint64(kFolder));
        QCOMPARE(ParentOf(scan, kSubfolder), qint64(kFolder));
        QCOMPARE(ParentOf(scan, kSubfolderMail), qint64(kSubfolder));
        QCOMPARE(ParentOf(scan, kNoFolder), qint64(-1));
        QCOMPARE(ParentOf(scan, kUnderMail), qint64(-1));
        // The intact leaf still gives its entries as the scan found them.
        QCOMPARE(ParentOf(scan, 0x200004), qint64(kFolder));
    }

    // The store's own nodes have no parent; an entry of another node
    // naming the data block of an intact page's entry is that entry with a
    // damaged identifier, where the damage to its page reaches it (a second
    // byte besides the count: no one byte explains the page's CRC).
    PstImageBuilder<F> own;
    nodes.clear();
    const auto ownNode = [&](quint32 nid, quint32 parent, Id bid = 0) {
        if (!bid) {
            bid = own.newDataBid();
            own.addBlock(bid, Pattern(100, int(nid)));
        }
        nodes.push_back({nid, bid, 0, parent});
        return bid;
    };
    constexpr quint32 kMessageStore = 0x21, kNameMap = 0x61, kContentsTable = 0x804E;
    constexpr quint32 kRenamed = 0x200004, kLastMail = 0x300004;
    ownNode(kMessageStore, 0);
    ownNode(kNameMap, 0);
    ownNode(kRoot, kRoot);
    ownNode(kFolder, kRoot);
    ownNode(kContentsTable, 0);
    for (quint32 k = 1; k < 11; ++k)
        ownNode(0x200004 + k * 0x20, kFolder);
    // The first leaf is full; the last mail's entry lies on the next one.
    const Id lastMailData = ownNode(kLastMail, kFolder);
    nodes.insert(nodes.begin() + 5, {kRenamed, lastMailData, 0, kFolder});
    own.addIndex(own.writtenBlocks(), nodes);
    PstScanData<F> scan;
    ScanWithDamagedLeaf<F>(own.image(), kNameMap, scan, F::kPageCountsOffset + 4);
    QCOMPARE(ParentOf(scan, kMessageStore), qint64(0));
    QCOMPARE(ParentOf(scan, kNameMap), qint64(0));
    QCOMPARE(ParentOf(scan, kFolder), qint64(kRoot));
    QCOMPARE(ParentOf(scan, kLastMail), qint64(kFolder));
    QCOMPARE(ParentOf(scan, kRenamed), qint64(-1));
    // Of the nodes without parent, only the store's own are taken.
    QCOMPARE(ParentOf(scan, kContentsTable), qint64(-1));

    // The count alone changed: the page holds every entry as written, and
    // the entry is a node of its own that shares the block.
    PstScanData<F> countOnly;
    ScanWithDamagedLeaf<F>(own.image(), kNameMap, countOnly);
    QCOMPARE(ParentOf(countOnly, kRenamed), qint64(kFolder));
    QCOMPARE(ParentOf(countOnly, kLastMail), qint64(kFolder));
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
