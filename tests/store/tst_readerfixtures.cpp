/*
 * Runs a real indexer scan followed by PstStoreReader reads, on synthetic and on sample stores.
 * For the synthetic case, a SampleStore is written with each crypt method and scanned. The test
 * then confirms that the detected method, the name-to-id map, the message's property context, its
 * recipient and attachment tables and one attachment object all match what was written. For the
 * sample files, readAll walks every node of the rebuilt tree in preorder. It reads each node's
 * property context and that node's top-level tables and attachment objects, counting any failures,
 * and fixtures then requires that no failure occurred.
 */
#include "store/PstFormatProbe.h"
#include "store/PstIndexer.h"
#include "store/PstStoreReader.h"
#include "store/PstUtil.h"
#include "tests/support/SampleStore.h"
#include "tests/support/TestPaths.h"

#include <QFileInfo>
#include <QTest>

// The readers after a real scan: on synthetic stores, what was written is
// read back; on the sample files every node of the rebuilt tree has its
// property context read, its tables and attachment objects too, and the
// name-to-id map loads.
class TestReaderFixtures : public QObject {
    Q_OBJECT

private slots:
    void scannedImages_data();
    void scannedImages();
    void fixtures_data();
    void fixtures();
};

void TestReaderFixtures::scannedImages_data()
{
    // Crypt methods 0, 1 and 2, which the scan must report back unchanged.
    QTest::addColumn<int>("method");
    QTest::newRow("none") << 0;
    QTest::newRow("permute") << 1;
    QTest::newRow("cyclic") << 2;
}

template <class F>
static void checkScannedImage(int method)
{
    TestStore<F> written;
    written.image.setCryptMethod(quint8(method));
    SampleStore::write(written);
    QVERIFY(written.open());

    PstScanData<F> scan;
    PstIndexer<F>().scanPstFile(written.path(), scan);
    QCOMPARE(int(scan.cryptMethod), method);
    PstStoreReader<F> reader;
    QVERIFY(reader.OpenPstFile(written.path()));
    reader.SetNameMapPending(true);
    // Keeps calling LoadNamedPropertyMap until the map has entries or the reader no longer reports
    // the load as pending. This way the loop ends whether the load succeeds or gives up.
    while (scan.namedPropMap.empty() && reader.NameMapPending())
        reader.LoadNamedPropertyMap(scan);
    QCOMPARE(int(scan.namedPropMap.size()), 3);

    const FolderTreeNode<F> *node = PstUtil::FindNode(scan, SampleStore::kMessageNid);
    QVERIFY(node);
    // The message's subnodes must be read first, because its values in subnodes and its tables are
    // found through this list.
    const auto subnodes = reader.ReadSubnodeList(scan, node->subnodeBlock);
    PropRows rows;
    QVERIFY(reader.ReadPropertyRows(scan, node->dataBlock, subnodes, ContextKind::Property, rows));
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(FindValue(rows.front(), 0x0037)->data, LtpBytes::utf16("Subject of the message"));
    QCOMPARE(FindValue(rows.front(), 0x1000)->data, QByteArray(9000, 'b'));
    QCOMPARE(FindValue(rows.front(), 0x8205)->data, LtpBytes::u32(2));
    QCOMPARE(QByteArray(FindValue(rows.front(), -1)->name()), QByteArray("Keywords"));

    PropRows recipients;
    // Subnode 0x692 is read as the recipient table and 0x671 as the attachment table, both with
    // ContextKind::Table.
    QVERIFY(reader.ReadPropertyRows(scan, PstUtil::FindSubnodeBlock(subnodes, 0x692), subnodes, ContextKind::Table,
                                    recipients));
    QCOMPARE(int(recipients.size()), SampleStore::kRecipients);
    QCOMPARE(FindValue(recipients.front(), 0x3001)->data, LtpBytes::utf16("person 4"));
    PropRows attachments;
    QVERIFY(reader.ReadPropertyRows(scan, PstUtil::FindSubnodeBlock(subnodes, 0x671), subnodes, ContextKind::Table,
                                    attachments));
    QCOMPARE(int(attachments.size()), 1);
    PropRows object;
    QVERIFY(reader.ReadPropertyRowsSingleBlock(scan, PstUtil::FindSubnodeBlock(subnodes, SampleStore::kAttachmentObjectNid),
                                               subnodes, true, object));
    QCOMPARE(FindValue(object.front(), 0x3701)->data.size(), 8);

    const FolderTreeNode<F> *many = PstUtil::FindNode(scan, SampleStore::kManyPropertiesNid);
    QVERIFY(many);
    PropRows manyRows;
    // This node is read with an empty subnode list, so all of its properties must resolve from its
    // own heap.
    QVERIFY(reader.ReadPropertyRows(scan, many->dataBlock, {}, ContextKind::Property, manyRows));
    QCOMPARE(manyRows.front().count(), SampleStore::kManyProperties);
}

void TestReaderFixtures::scannedImages()
{
    QFETCH(int, method);
    checkScannedImage<Format2002>(method);
    checkScannedImage<Format2003>(method);
}

void TestReaderFixtures::fixtures_data()
{
    // TestPaths supplies one row per sample file. With no sample files, the whole test is skipped
    // rather than failed.
    if (!TestPaths::addFixtureRows())
        QSKIP("no sample files");
}

namespace {

// Counts from one sample file. Failures are counted only among nodes that isPropertyContext
// accepts.
struct Counts {
    int nodes = 0;
    int contexts = 0;      // nodes whose heap is a property context
    int failures = 0;      // of those, read with an error or not as one row
    int tables = 0;        // recipient and attachment tables read
    int tableFailures = 0;
    int objects = 0;       // attachment objects read
    int objectFailures = 0;
};

template <class F>
bool isPropertyContext(const PstScanData<F> &scan, const PstStoreReader<F> &reader, const BlockLocation<F> *block)
{
    NodeHeap heap;
    quint8 signature = 0;
    quint32 root = 0;
    // A node counts as a property context only when its heap loads, its header reads, and its
    // signature byte is 0xBC.
    return reader.LoadHeap(scan, block, heap) && heap.header(signature, root) && signature == 0xBC;
}

template <class F>
Counts readAll(const QString &path, PstScanData<F> &scan, PstStoreReader<F> &reader)
{
    Counts c;
    PstIndexer<F>().scanPstFile(path, scan);
    // Returns zero counts when the scan built no tree or the file will not open. fixtures then
    // fails on its nodes > 0 check.
    if (!scan.firstTopLevel() || !reader.OpenPstFile(path))
        return c;
    reader.SetNameMapPending(true);
    while (scan.namedPropMap.empty() && reader.NameMapPending())
        reader.LoadNamedPropertyMap(scan);

    for (auto *node = scan.firstTopLevel(); node; node = FolderTree<F>::preorderNext(node)) {
        ++c.nodes;
        const auto subnodes = reader.ReadSubnodeList(scan, node->subnodeBlock);
        PropRows rows;
        const bool read = reader.ReadPropertyRows(scan, node->dataBlock, subnodes, ContextKind::Property, rows);
        // Other nodes (tables, internal queues) are read too, for what they hold.
        if (!isPropertyContext(scan, reader, node->dataBlock))
            continue;
        ++c.contexts;
        // A property context must read without error as exactly one row with at least one value.
        if (!read || rows.size() != 1 || rows.front().count() == 0) {
            ++c.failures;
            continue;
        }
        for (const SubnodeEntry<F> &e : subnodes) {
            PropRows sub;
            // Only subnodes at depth 0 are looked at. NIDs 0x692 and 0x671 are tables. Objects are
            // NIDs whose low five bits are 0x05, for example 0x8025 & 0x1F = 0x05.
            if (e.depth == 0 && (e.nid == 0x692 || e.nid == 0x671)) {
                ++c.tables;
                c.tableFailures += reader.ReadPropertyRows(scan, e.dataBlock, subnodes, ContextKind::Table, sub) ? 0 : 1;
            } else if (e.depth == 0 && (e.nid & 0x1F) == 0x05) {
                ++c.objects;
                c.objectFailures += reader.ReadPropertyRowsSingleBlock(scan, e.dataBlock, subnodes, true, sub) ? 0 : 1;
            }
        }
    }
    return c;
}

} // namespace

void TestReaderFixtures::fixtures()
{
    QFETCH(QString, path);
    Counts c;
    qsizetype mapEntries = 0;
    // DetectPstFormat returning 1 selects the 2002 types, and any other result selects the 2003
    // types.
    if (DetectPstFormat(path) == 1) {
        PstScanData2002 scan;
        PstStoreReader2002 reader;
        c = readAll(path, scan, reader);
        mapEntries = qsizetype(scan.namedPropMap.size());
    } else {
        PstScanData2003 scan;
        PstStoreReader2003 reader;
        c = readAll(path, scan, reader);
        mapEntries = qsizetype(scan.namedPropMap.size());
    }
    qInfo("%d nodes, %d property contexts, %d tables, %d attachment objects, %lld map entries", c.nodes, c.contexts,
          c.tables, c.objects, qlonglong(mapEntries));
    QVERIFY(c.nodes > 0);
    QVERIFY(c.contexts > 0);
    QCOMPARE(c.failures, 0);
    QCOMPARE(c.tableFailures, 0);
    QCOMPARE(c.objectFailures, 0);
    QVERIFY(mapEntries > 0);
    // One named sample file is known to carry a large map, so it must have more than 100 entries.
    if (QFileInfo(path).fileName() == QLatin1String("aspose-Test_part1.pst"))
        QVERIFY(mapEntries > 100);
}

QTEST_GUILESS_MAIN(TestReaderFixtures)
#include "tst_readerfixtures.moc"
