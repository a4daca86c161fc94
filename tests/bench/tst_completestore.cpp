// The benchmark's whole stores: what other PST readers check holds (header
// CRCs and root, allocation maps at their places and true to the blocks, the
// store's own B-trees naming every block and node with right trailers), and
// our own scan finds every mail in its folder.

#include "bench/BenchMailStore.h"
#include "store/PstCrc.h"
#include "store/PstFile.h"
#include "store/PstIndexer.h"
#include "store/StoreIndex.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

namespace {

constexpr quint64 kFirstAMap = 0x4400;
constexpr quint64 kAMapSpan = 496 * 8 * 64;

struct Written {
    std::vector<quint32> nodes;                        // every node the store should name
    std::vector<std::pair<quint32, quint32>> mails;    // mail, its folder
};

template <class F>
bool writeStore(const QString &path, int folders, int mailsPerFolder, int attachmentKb, Written &written)
{
    BenchMailStore<F> store;
    if (!store.open(path))
        return false;
    written.nodes = {0x21, 0x61, 0x122, 0x12D, 0x12E, 0x12F, 0x8022, 0x802D, 0x802E, 0x802F};
    QByteArray attachment(attachmentKb * 1024, '\0');
    for (int f = 0; f < folders; ++f) {
        const quint32 folder = store.addFolder(QStringLiteral("Folder %1").arg(f + 1));
        for (quint32 table : {0x0Du, 0x0Eu, 0x0Fu})
            written.nodes.push_back((folder & ~0x1Fu) | table);
        written.nodes.push_back(folder);
        for (int m = 0; m < mailsPerFolder; ++m) {
            const QString subject = QStringLiteral("Mail %1 of folder %2").arg(m + 1).arg(f + 1);
            for (qsizetype i = 0; i < attachment.size(); ++i)
                attachment[i] = char((i * 131 + m * 7 + f) >> 3);
            const quint32 mail = attachmentKb ? store.addMail(subject, QStringLiteral("Body"),
                                                              QStringLiteral("a.bin"), attachment)
                                              : store.addMail(subject, QStringLiteral("Body"));
            written.nodes.push_back(mail);
            written.mails.push_back({mail, folder});
        }
    }
    return store.finish();
}

template <class F>
quint64 id(const QByteArray &bytes, qsizetype at)
{
    return F::readId(reinterpret_cast<const uchar *>(bytes.constData()) + at);
}

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

bool allocated(const QByteArray &image, quint64 offset, int amapBits)
{
    const quint64 unit = (offset - kFirstAMap) / 64;
    const quint64 page = kFirstAMap + unit / (496 * 8) * kAMapSpan;
    const quint64 bit = unit % (496 * 8);
    return (uchar(image[qsizetype(page + amapBits + bit / 8)]) & (0x80 >> (bit % 8))) != 0;
}

template <class F>
void checkStore(int folders, int mailsPerFolder, int attachmentKb)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.pst"));
    Written written;
    QVERIFY(writeStore<F>(path, folders, mailsPerFolder, attachmentKb, written));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    const auto *h = reinterpret_cast<const uchar *>(image.constData());

    // The header: magic, version, both CRCs, the root's file end and last
    // allocation map, the sentinel and the crypt method.
    QCOMPARE(image.left(4), QByteArray("!BDN"));
    QCOMPARE(image.mid(8, 2), QByteArray("SM"));
    QCOMPARE(qFromLittleEndian<quint16>(h + 10), quint16(F::kUnicode ? 23 : 14));
    QCOMPARE(u32(image, 4), PstCrc::compute(0, h + 8, 471));
    if (F::kUnicode)
        QCOMPARE(u32(image, 524), PstCrc::compute(0, h + 8, 516));
    const int root = F::kUnicode ? 184 : 168;
    const quint64 fileEnd = id<F>(image, root);
    QCOMPARE(fileEnd, quint64(image.size()));
    QCOMPARE((fileEnd - kFirstAMap) % kAMapSpan, quint64(0));
    QCOMPARE(id<F>(image, root + F::kIdSize), fileEnd - kAMapSpan);
    const int sentinel = F::kUnicode ? 512 : 460;
    QCOMPARE(uchar(image[sentinel]), uchar(0x80));
    QCOMPARE(uchar(image[sentinel + 1]), uchar(1));

    // Every allocation map (and page map beside every eighth) in place, with
    // its type, own offset and CRC; their free bytes are the root's.
    const int amapBits = F::kUnicode ? 0 : 4;
    quint64 freeBytes = 0;
    for (quint64 at = kFirstAMap; at < fileEnd; at += kAMapSpan) {
        for (quint64 page = at; page <= at + ((at - kFirstAMap) / kAMapSpan % 8 == 0 ? 512 : 0); page += 512) {
            const uchar *p = h + page;
            QCOMPARE(p[F::kPageTypeOffset], uchar(page == at ? 0x84 : 0x85));
            QCOMPARE(p[F::kPageTypeOffset + 1], p[F::kPageTypeOffset]);
            QCOMPARE(quint64(F::readId(p + F::kPageBidOffset)), page);
            QCOMPARE(qFromLittleEndian<quint32>(p + F::kPageCrcOffset), PstCrc::compute(0, p, F::kPageCrcSize));
            QVERIFY(allocated(image, page, amapBits));
        }
        for (int i = 0; i < 496 * 8; ++i)
            freeBytes += (h[at + amapBits + i / 8] & (0x80 >> (i % 8))) ? 0 : 64;
    }
    QCOMPARE(id<F>(image, root + 2 * F::kIdSize), freeBytes);

    // The store's own index: every block it names is there whole, with its
    // trailer and CRC, and allocated; every node written is named, with its
    // data block among the blocks.
    PstFile pst;
    QVERIFY(pst.open(path));
    const auto index = StoreIndex<F>::open(pst, StoreHeader<F>::read(pst));
    QVERIFY(index.has_value());
    const auto blocks = index->blocks(BlockPages<F>{});
    QVERIFY(!blocks.empty());
    std::set<quint64> bids;
    for (const IndexedBlock<F> &b : blocks) {
        const quint64 extent = (quint64(b.size) + F::kBlockTrailerSize + 63) / 64 * 64;
        QVERIFY(b.offset >= 0x4800 && b.offset + extent <= fileEnd);
        const BlockTrailer<typename F::Id> t = F::readTrailer(h + b.offset + extent - F::kBlockTrailerSize);
        QCOMPARE(t.byteCount, b.size);
        QCOMPARE(quint64(t.bid), quint64(b.bid));
        QCOMPARE(t.signature, BlockSignature(b.offset, b.bid));
        QCOMPARE(t.crc, PstCrc::compute(0, h + b.offset, b.size));
        for (quint64 unit = b.offset; unit < b.offset + extent; unit += 64)
            QVERIFY(allocated(image, unit, amapBits));
        bids.insert(b.bid);
    }
    std::vector<typename F::Id> wanted(written.nodes.begin(), written.nodes.end());
    std::sort(wanted.begin(), wanted.end());
    std::set<quint64> named;
    index->nodes(wanted, [&](const NbtEntry<typename F::Id> &e) {
        if (bids.count(e.bidData))
            named.insert(e.nid);
    });
    for (quint32 nid : written.nodes)
        QVERIFY2(named.count(nid), qPrintable(QString::number(nid, 16)));

    // Our own scan finds every mail below its folder.
    PstScanData<F> scan;
    PstIndexer<F>().scanPstFile(path, scan);
    for (const auto &[mail, folder] : written.mails) {
        const auto *node = scan.tree.findFirst(mail);
        QVERIFY(node);
        QVERIFY(node->parent);
        QCOMPARE(quint64(node->parent->nid), quint64(folder));
    }
}

} // namespace

class TestCompleteStore : public QObject {
    Q_OBJECT

private slots:
    void wholeStore_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("mailsPerFolder");
        QTest::addColumn<int>("attachmentKb");
        // Rows of a contents table over several matrix blocks and a row
        // index with index levels; blocks past several allocation maps and
        // a page map; an attachment over an XXBLOCK.
        QTest::newRow("unicode, small mails") << true << 3 << 400 << 0;
        QTest::newRow("ansi, small mails") << false << 3 << 400 << 0;
        QTest::newRow("unicode, attachments over ten maps") << true << 2 << 5 << 260;
        QTest::newRow("ansi, attachments over ten maps") << false << 2 << 5 << 260;
        QTest::newRow("unicode, attachment over an XXBLOCK") << true << 1 << 1 << 9000;
    }

    void wholeStore()
    {
        QFETCH(bool, unicode);
        QFETCH(int, folders);
        QFETCH(int, mailsPerFolder);
        QFETCH(int, attachmentKb);
        if (unicode)
            checkStore<Format2003>(folders, mailsPerFolder, attachmentKb);
        else
            checkStore<Format2002>(folders, mailsPerFolder, attachmentKb);
    }
};

QTEST_GUILESS_MAIN(TestCompleteStore)
#include "tst_completestore.moc"
