#include "store/CExtractAddresses2002.h"
#include "store/CExtractAddresses2003.h"
#include "store/PstFormatProbe.h"
#include "store/PstUtil.h"
#include "store/StoreGlobals.h"
#include "tests/support/PstImageBuilder.h"
#include "tests/support/ScanTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace ScanTestSupport;

// The scan driver's signals, and the scan of the real sample files, whole
// and damaged.
class TestIndexer : public QObject {
    Q_OBJECT

private slots:
    void signalNames();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void emptyFile();
    void ansiSignals();
    void activityStepsPer200Hits();
    void abortedAtStart();
    void formatProbe_data();
    void formatProbe();
    void probeSkipsPagesInBlocks_data();
    void probeSkipsPagesInBlocks();
    void fixtures_data();
    void fixtures();
    void damagedFixtures_data();
    void damagedFixtures();
    void cleanup() { g_bAbortProcess = false; }
};

namespace {
QStringList signalsOf(const QMetaObject *mo)
{
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == QMetaMethod::Signal)
            out << QString::fromLatin1(mo->method(i).methodSignature());
    return out;
}

// What the Unicode indexer emits while scanning path into data.
QStringList scanLogged(const QString &path, PstScanData2003 &data)
{
    CExtractAddresses2003 indexer;
    QStringList log;
    QObject::connect(&indexer, &CExtractAddresses2003::JumpToThreadClassForShowScanningProgBar, [&] { log << "show"; });
    QObject::connect(&indexer, &CExtractAddresses2003::JumpToThreadClass, [&] { log << "activity"; });
    QObject::connect(&indexer, &CExtractAddresses2003::JumpToThreadClassForPrgBarSetting,
                     [&](int n) { log << QStringLiteral("activity range %1").arg(n); });
    QObject::connect(&indexer, &CExtractAddresses2003::JumpToThreadClassPB2, [&](const QString &s) { log << "stage " + s; });
    QObject::connect(&indexer, &CExtractAddresses2003::JumpToThreadClassForPrgBarSettingPB2,
                     [&](int n, const QString &s) { log << QStringLiteral("stage range %1 %2").arg(n).arg(s); });
    indexer.ScanPstFile(path, data);
    return log;
}

const QString kStage = QStringLiteral("stage Overall Scanning progress");
const QString kShow = QStringLiteral("show");
const QString kStageRange = QStringLiteral("stage range 5 Scanning File. Please wait...");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The nodes of a scan as "nid@offset" strings.
template <class F>
QSet<QString> nodesOf(const PstScanData<F> &data)
{
    QSet<QString> out;
    for (auto *n = data.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n))
        out << hex(n->nid) + QLatin1Char('@') + hex(n->dataBlock->offset);
    return out;
}
} // namespace

void TestIndexer::signalNames()
{
    QCOMPARE(signalsOf(&CExtractAddresses2003::staticMetaObject),
             (QStringList{"JumpToThreadClassForShowScanningProgBar()", "JumpToThreadClass()",
                          "JumpToThreadClassForPrgBarSetting(int)", "JumpToThreadClassPB2(QString)",
                          "JumpToThreadClassForPrgBarSettingPB2(int,QString)"}));
    QCOMPARE(signalsOf(&CExtractAddresses2002::staticMetaObject),
             (QStringList{"JumpToThreadClassForShowScanningProgBar2002()", "JumpToThreadClass2002()",
                          "JumpToThreadClassForPrgBarSetting2002(int)", "JumpToThreadClassPB22002(QString)",
                          "JumpToThreadClassForPrgBarSettingPB22002(int,QString)"}));
}

void TestIndexer::fileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "directory";
    QTest::newRow("fifo") << "fifo";
}

void TestIndexer::fileThatCannotBeOpened()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("x.pst");
    if (kind == "directory")
        path = dir.path();
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(path.toUtf8().constData(), 0600), 0);
    PstScanData2003 data;
    data.cryptMethod = 2;
    QCOMPARE(scanLogged(path, data), (QStringList{kShow, kStageRange}));
    QVERIFY(data.isEmpty());
    QCOMPARE(int(data.cryptMethod), 0);
    QCOMPARE(DetectPstFormat(path), 2);
}

void TestIndexer::emptyFile()
{
    QTemporaryDir dir;
    PstScanData2003 data;
    const QString path = writeFile(dir, "empty.pst", {});
    QCOMPARE(scanLogged(path, data),
             (QStringList{kShow, kStageRange, kStage, "activity range 200", kStage, kStage, kStage, kStage}));
    QVERIFY(data.isEmpty());
    QCOMPARE(data.firstTopLevel(), nullptr);
    QCOMPARE(int(data.cryptMethod), 0);
}

void TestIndexer::ansiSignals()
{
    PstImageBuilder2002 b;
    b.addBlock(0x24, QByteArray(40, 'x'));
    b.addNodePage({{0x21, 0x24, 0, 0}});
    QTemporaryDir dir;
    CExtractAddresses2002 indexer;
    QSignalSpy show(&indexer, &CExtractAddresses2002::JumpToThreadClassForShowScanningProgBar2002);
    QSignalSpy activity(&indexer, &CExtractAddresses2002::JumpToThreadClass2002);
    QSignalSpy activityRange(&indexer, &CExtractAddresses2002::JumpToThreadClassForPrgBarSetting2002);
    QSignalSpy stage(&indexer, &CExtractAddresses2002::JumpToThreadClassPB22002);
    QSignalSpy stageRange(&indexer, &CExtractAddresses2002::JumpToThreadClassForPrgBarSettingPB22002);
    PstScanData2002 data;
    indexer.ScanPstFile(writeFile(dir, "ansi.pst", b.image()), data);
    QCOMPARE(show.count(), 1);
    QCOMPARE(activity.count(), 0);
    QCOMPARE(activityRange.count(), 1);
    QCOMPARE(activityRange.at(0).at(0).toInt(), 200);
    QCOMPARE(stageRange.count(), 1);
    QCOMPARE(stageRange.at(0).at(0).toInt(), 5);
    QCOMPARE(stageRange.at(0).at(1).toString(), QStringLiteral("Scanning File. Please wait..."));
    QCOMPARE(stage.count(), 5);
    QCOMPARE(stage.at(4).at(0).toString(), QStringLiteral("Overall Scanning progress"));
    QVERIFY(data.firstTopLevel());
    QCOMPARE(data.firstTopLevel()->nid, 0x21u);
}

void TestIndexer::activityStepsPer200Hits()
{
    PstImageBuilder2003 b;
    QRandomGenerator gen(5);
    for (int i = 0; i < 430; ++i) {
        QByteArray data(20, '\0');
        for (char &c : data)
            c = char(gen.bounded(256));
        b.addBlock(b.newDataBid(), data);
    }
    b.addNodePage({{0x21, 0x104, 0, 0}});
    QTemporaryDir dir;
    PstScanData2003 data;
    const QStringList log = scanLogged(writeFile(dir, "blocks.pst", b.image()), data);
    QCOMPARE(log.count("activity"), 2);
    QCOMPARE(log.indexOf("activity"), 4);
    QCOMPARE(data.blocks.recordCount(), 430);
    QVERIFY(data.firstTopLevel());
}

void TestIndexer::abortedAtStart()
{
    PstImageBuilder2003 b;
    b.addBlock(0x24, QByteArray(40, 'x'));
    b.addNodePage({{0x21, 0x24, 0, 0}});
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.pst", b.image());
    g_bAbortProcess = true;
    PstScanData2003 data;
    const QStringList log = scanLogged(path, data);
    QCOMPARE(log.count(kStage), 5);
    QVERIFY(data.isEmpty());
    g_bAbortProcess = false;
    scanLogged(path, data);
    QVERIFY(data.firstTopLevel());
}

void TestIndexer::formatProbe_data()
{
    // Node pages of each format at the places given (in 512-byte pages from
    // 0x4800), in a file of the size given in pages.
    QTest::addColumn<QList<int>>("ansiPages");
    QTest::addColumn<QList<int>>("unicodePages");
    QTest::addColumn<int>("filePages");
    QTest::addColumn<int>("expected");

    QTest::newRow("none") << QList<int>{} << QList<int>{} << 40 << 2;
    QTest::newRow("ansi only") << QList<int>{1, 5, 9} << QList<int>{} << 40 << 1;
    QTest::newRow("unicode only") << QList<int>{} << QList<int>{2, 3, 4, 5, 6, 7, 8, 9} << 40 << 2;
    QTest::newRow("tie") << QList<int>{1, 3} << QList<int>{2, 4} << 40 << 2;
    QTest::newRow("pages at the end") << QList<int>{1000, 1001, 1003, 1005} << QList<int>{1002} << 1006 << 1;
    // Only the first six count: the later ANSI pages change nothing.
    QTest::newRow("first six") << QList<int>{1, 2, 20, 21, 22, 23, 24} << QList<int>{3, 4, 5, 6} << 40 << 2;
    QTest::newRow("last page ends the file") << QList<int>{} << QList<int>{39} << 40 << 2;
}

void TestIndexer::formatProbe()
{
    QFETCH(QList<int>, ansiPages);
    QFETCH(QList<int>, unicodePages);
    QFETCH(int, filePages);
    QFETCH(int, expected);

    PstImageBuilder2002 ansi;
    PstImageBuilder2003 unicode;
    const auto at = [](auto &builder, int page) {
        typename std::remove_reference_t<decltype(builder)>::PageOptions options;
        options.at = 0x4800 + 512 * quint64(page);
        builder.addNodePage({{0x21, 0x24, 0, 0}}, options);
    };
    for (const int page : ansiPages)
        at(ansi, page);
    for (const int page : unicodePages)
        at(unicode, page);
    QByteArray image = ansi.image();
    const QByteArray unicodeImage = unicode.image();
    image.resize(qMax(image.size(), unicodeImage.size()), '\0');
    for (const int page : unicodePages)
        image.replace(0x4800 + 512 * page, 512, unicodeImage.mid(0x4800 + 512 * page, 512));
    image.resize(0x4800 + 512 * qsizetype(filePages), '\0');

    QTemporaryDir dir;
    const QString path = writeFile(dir, "probe.pst", image);
    QCOMPARE(DetectPstFormat(path), expected);
    PstFile file;
    QVERIFY(file.open(path));
    const PageTrailerCounts counts = CountPageTrailers(file, 0x47F0, 6);
    QCOMPARE(counts.ansi + counts.unicode, qMin(6, int(ansiPages.size() + unicodePages.size())));
    g_bAbortProcess = true;
    QCOMPARE(CountPageTrailers(file, 0x47F0, 6).ansi + CountPageTrailers(file, 0x47F0, 6).unicode, 0);
}

// A store kept as an attachment of a mail brings its own node pages, of
// either format: in the data of a block whose CRC holds they are data, no
// vote. Where that block's CRC fails, nothing says so.
void TestIndexer::probeSkipsPagesInBlocks_data()
{
    QTest::addColumn<bool>("ansiOuter");
    QTest::addColumn<bool>("crcHolds");
    QTest::addColumn<int>("expected");
    QTest::newRow("unicode pages in an ansi block") << true << true << 1;
    QTest::newRow("unicode pages in an ansi block that fails") << true << false << 2;
    QTest::newRow("ansi pages in a unicode block") << false << true << 2;
    QTest::newRow("ansi pages in a unicode block that fails") << false << false << 1;
}

void TestIndexer::probeSkipsPagesInBlocks()
{
    QFETCH(bool, ansiOuter);
    QFETCH(bool, crcHolds);
    QFETCH(int, expected);
    // Eight node pages of the inner format, as its store holds them.
    const auto innerPages = [](auto builder) {
        QByteArray pages;
        for (int i = 0; i < 8; ++i) {
            const quint64 at = builder.addNodePage({{0x21, 0x24, 0, 0}});
            pages += builder.image().mid(qsizetype(at), 512);
        }
        return pages;
    };
    // The outer store: two blocks of 2048 bytes holding the inner pages at
    // 512-byte steps, then three node pages of its own.
    const auto outer = [&](auto builder, const QByteArray &pages) {
        typename decltype(builder)::BlockOptions options;
        options.badCrc = !crcHolds;
        for (int k = 0; k < 2; ++k)
            builder.addBlock(builder.newDataBid(), pages.mid(k * 4 * 512, 4 * 512), options);
        for (int i = 0; i < 3; ++i)
            builder.addNodePage({{0x21, 0x24, 0, 0}});
        return builder.image();
    };
    const QByteArray image = ansiOuter ? outer(PstImageBuilder2002(), innerPages(PstImageBuilder2003()))
                                       : outer(PstImageBuilder2003(), innerPages(PstImageBuilder2002()));
    QTemporaryDir dir;
    QCOMPARE(DetectPstFormat(writeFile(dir, "outer.pst", image)), expected);
}


void TestIndexer::fixtures_data()
{
    if (!TestPaths::addFixtureRows())
        QSKIP("no sample files");
}

void TestIndexer::fixtures()
{
    QFETCH(QString, path);
    const bool ansi = QStringList{"pstsdk-sample2.pst", "pstsdk-test_ansi.pst", "pstextractor-contacts97-2002.pst",
                                  "gopst-32-bit.pst"}.contains(QFileInfo(path).fileName());
    QCOMPARE(DetectPstFormat(path), ansi ? 1 : 2);
    const auto check = [&](auto &indexer, auto &data, auto &again) {
        indexer.ScanPstFile(path, data);
        QVERIFY(data.firstTopLevel());
        QCOMPARE(int(data.cryptMethod), 1);
        // The store's own folders are there: the message store and the root folder.
        QVERIFY(PstUtil::FindNode(data, 0x21));
        QVERIFY(PstUtil::FindNode(data, 0x122));
        const QString first = describeScan(data);
        PstUtil::FreeScanData(data);
        QVERIFY(data.isEmpty());
        indexer.ScanPstFile(path, again);
        QCOMPARE(describeScan(again), first);
    };
    if (ansi) {
        CExtractAddresses2002 indexer;
        PstScanData2002 data, again;
        check(indexer, data, again);
    } else {
        CExtractAddresses2003 indexer;
        PstScanData2003 data, again;
        check(indexer, data, again);
    }
}

void TestIndexer::damagedFixtures_data()
{
    fixtures_data();
}

namespace {
// Node B-tree leaf entries ("nid:data block") of the 512-byte leaf pages
// of a file that overlap the range [from, to), or that lie outside it.
template <class F>
QSet<QString> entriesOfLeafPages(const QByteArray &image, quint64 from, quint64 to, bool overlapping)
{
    QSet<QString> out;
    for (quint64 page = 0; page + 512 <= quint64(image.size()); page += 512) {
        if ((page < to && page + 512 > from) != overlapping)
            continue;
        const auto *p = reinterpret_cast<const uchar *>(image.constData()) + page;
        const uchar *counts = p + F::kPageCountsOffset;
        if (p[F::kPageTypeOffset] != 0x81 || p[F::kPageTypeOffset + 1] != 0x81 || counts[0] > F::kNbtSlots
            || counts[1] != F::kNbtSlots || counts[2] != F::kNbtEntrySize || counts[3] != 0)
            continue;
        for (int i = 0; i < F::kNbtSlots; ++i) {
            const auto e = F::readNbtEntry(p + i * F::kNbtEntrySize);
            if (e.nid == 0 && e.bidData == 0)
                break;
            out << hex(e.nid) + QLatin1Char(':') + hex(e.bidData & ~typename F::Id(1));
        }
    }
    return out;
}

// Scans a damaged copy and checks that every node of the intact scan whose
// data block lies outside the damaged range [from, to) is still there,
// unless its node entries lay only in pages inside that range.
template <class F, class Indexer>
void checkDamaged(const QString &path, const QByteArray &damaged, quint64 from, quint64 to, const QString &what)
{
    Indexer indexer;
    PstScanData<F> intact, hurt;
    indexer.ScanPstFile(path, intact);
    QTemporaryDir dir;
    indexer.ScanPstFile(writeFile(dir, "damaged.pst", damaged), hurt);
    QVERIFY2(hurt.firstTopLevel(), qPrintable(what));

    const QByteArray original = readAll(path);
    const QSet<QString> lostEntries = entriesOfLeafPages<F>(original, from, to, true);
    const QSet<QString> keptEntries = entriesOfLeafPages<F>(original, from, to, false);
    const QSet<QString> found = nodesOf(hurt);
    int expected = 0;
    for (auto *n = intact.firstTopLevel(); n; n = FolderTree<F>::preorderNext(n)) {
        const BlockLocation<F> *b = n->dataBlock;
        if (quint64(b->offset) + b->size + F::kBlockTrailerSize > from && quint64(b->offset) < to)
            continue;
        const QString entry = hex(n->nid) + QLatin1Char(':') + hex(PstUtil::FindBlock(intact, b->bid)->bid);
        if (lostEntries.contains(entry) && !keptEntries.contains(entry))
            continue;
        ++expected;
        QVERIFY2(found.contains(hex(n->nid) + QLatin1Char('@') + hex(b->offset)),
                 qPrintable(what + ": lost node " + hex(n->nid)));
    }
    QVERIFY(expected > 0);
}

// Offset of the node B-tree root page from the file header.
quint64 nodeTreeRoot(const QByteArray &image, bool ansi)
{
    const auto *p = reinterpret_cast<const uchar *>(image.constData());
    return ansi ? qFromLittleEndian<quint32>(p + 0xBC) : qFromLittleEndian<quint64>(p + 0xE0);
}
} // namespace

void TestIndexer::damagedFixtures()
{
    QFETCH(QString, path);
    const QByteArray original = readAll(path);
    const bool ansi = DetectPstFormat(path) == 1;
    const auto check = [&](const QByteArray &damaged, quint64 from, quint64 to, const QString &what) {
        if (ansi)
            checkDamaged<Format2002, CExtractAddresses2002>(path, damaged, from, to, what);
        else
            checkDamaged<Format2003, CExtractAddresses2003>(path, damaged, from, to, what);
    };

    const quint64 root = nodeTreeRoot(original, ansi);
    QVERIFY(root >= 0x4400 && root + 512 <= quint64(original.size()));
    QByteArray rootZeroed = original;
    rootZeroed.replace(qsizetype(root), 512, QByteArray(512, '\0'));
    check(rootZeroed, root, root + 512, "node tree root zeroed");

    QByteArray headerZeroed = original;
    headerZeroed.replace(0, 4096, QByteArray(4096, '\0'));
    check(headerZeroed, 0, 4096, "header zeroed");

    const quint64 cut = quint64(original.size()) * 8 / 10;
    check(original.left(qsizetype(cut)), cut, quint64(original.size()), "cut to 80 %");
}

QTEST_GUILESS_MAIN(TestIndexer)
#include "tst_indexer.moc"
