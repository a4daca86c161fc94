#include "PassRunner.h"

#include "browse/FolderRecords.h"
#include "browse/PreviewAttachmentFolder.h"
#include "browse/PreviewBuffers.h"
#include "engine/CImportMails2003.h"
#include "engine/OutputFolders.h"
#include "tests/support/TestPaths.h"
#include "tests/writers/FileBytes.h"
#include "tests/writers/ReadWithPython.h"
#include "writers/WriterGlobals.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The folders a scan reports, with their names.
class NamingBuilder : public FolderTreeBuilder {
public:
    struct Folder {
        quint64 parentId;
        QString name;
    };

    void AddRootFolderItem2003(const FolderReport2003 &) override {}
    void AddFolderItem2003(const FolderReport2003 &r) override { note(r, true); }
    void AddLostAndFoundItem2003(const FolderReport2003 &) override {}
    void AddRootFolderItem2002(const FolderReport2002 &) override {}
    void AddFolderItem2002(const FolderReport2002 &r) override { note(r, false); }
    void AddLostAndFoundItem2002(const FolderReport2002 &) override {}

    QHash<quint64, Folder> folders;

private:
    template <class F>
    void note(const FolderReport<F> &r, bool hex)
    {
        if (r.lostAndFound || folders.contains(r.nodeId))
            return;
        NameStackNode level;
        level.text = r.name;
        level.hexText = hex;
        level.codePage = g_nStoreCodePage;
        folders.insert(r.nodeId, {r.parentId, SafePathComponent(FolderNameText(level))});
    }
};

// Whether a block, and for a data tree or a subnode block every block
// below it (nested subnode trees too), lies wholly outside the damaged
// bytes [from, to).
bool Intact(const CImportMails2003 &reader, const PstScanData2003 &scan, const BlockLocation2003 *block,
            qint64 from, qint64 to, int depth = 0)
{
    if (!block)
        return false;
    const qint64 start = qint64(block->offset);
    const qint64 end = start + block->size + Format2003::kBlockTrailerSize;
    if (end > from && start < to)
        return false;
    if (!(block->bid & 2) || depth > 8)
        return true;
    QByteArray tree;
    if (reader.ReadBlock(scan, block->offset, block->size, tree, false, false, block->bid) < 8)
        return true;
    const auto id = [&](qsizetype at) { return qFromLittleEndian<quint64>(tree.constData() + at); };
    const int count = qFromLittleEndian<quint16>(tree.constData() + 2);
    if (tree[0] == 0x02 && tree[1] == 0x00) {
        // An SLBLOCK: each entry's data block and nested subnode tree.
        for (int i = 0; i < count && 8 + 24 * (i + 1) <= tree.size(); ++i) {
            const qsizetype at = 8 + 24 * i;
            if ((id(at + 8) && !Intact(reader, scan, scan.blocks.find(id(at + 8)), from, to, depth + 1))
                || (id(at + 16) && !Intact(reader, scan, scan.blocks.find(id(at + 16)), from, to, depth + 1)))
                return false;
        }
        return true;
    }
    if (tree[0] != 0x01)
        return true;
    for (int i = 0; i < count && 8 + 8 * (i + 1) <= tree.size(); ++i) {
        if (!Intact(reader, scan, scan.blocks.find(id(8 + 8 * i)), from, to, depth + 1))
            return false;
    }
    return true;
}

// The mails of an undamaged Unicode store that a copy damaged over
// [from, to) still holds whole: the node's entry in a node B-tree leaf page
// outside the damage, and its blocks, its subnodes' blocks included, outside
// it too.
int SurvivingMails(const QString &path, const QByteArray &bytes, PstScanData2003 &scan, qint64 from, qint64 to)
{
    QSet<quint64> listed;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    for (qint64 page = 0; page + 512 <= bytes.size(); page += 512) {
        const uchar *p = b + page;
        if ((page + 512 > from && page < to) || p[496] != kPageTypeNbt || p[497] != kPageTypeNbt || p[491] != 0
            || p[490] != 32 || p[488] > 15)
            continue;
        for (int i = 0; i < p[488]; ++i)
            listed.insert(qFromLittleEndian<quint64>(p + 32 * i));
    }

    CImportMails2003 reader;
    if (!reader.OpenPstFile(path))
        return -1;
    QSet<quint64> counted;
    for (auto *node = scan.firstTopLevel(); node; node = FolderTree<Format2003>::preorderNext(node)) {
        if ((node->nid & 0x1F) != 0x04 || !listed.contains(node->nid) || counted.contains(node->nid))
            continue;
        const auto item = reader.ReadMessage(scan, node);
        if (!item || item->kind != ItemKind::Mail)
            continue;
        bool whole = Intact(reader, scan, node->dataBlock, from, to);
        if (node->subnodeBlock) {
            whole = whole && Intact(reader, scan, node->subnodeBlock, from, to);
            for (const auto &entry : reader.ReadSubnodeList(scan, node->subnodeBlock))
                whole = whole && Intact(reader, scan, entry.dataBlock, from, to);
        }
        if (whole)
            counted.insert(node->nid);
    }
    return int(counted.size());
}

// The rows a scan announces, as the window hears of them.
struct RowSpies {
    explicit RowSpies(QMessageSavingThread &thread)
        : mails2003(&thread, &QMessageSavingThread::JumpToBrowseWindowForDPTR),
          appointments2003(&thread, &QMessageSavingThread::JumpToBrowseWindowForDCalData),
          contacts2003(&thread, &QMessageSavingThread::JumpToBrowseWindowForContData),
          mails2002(&thread, &QMessageSavingThread::JumpToBrowseWindowForDPTR2),
          appointments2002(&thread, &QMessageSavingThread::JumpToBrowseWindowForDCalData2),
          contacts2002(&thread, &QMessageSavingThread::JumpToBrowseWindowForContData2)
    {
    }

    QSignalSpy mails2003, appointments2003, contacts2003;
    QSignalSpy mails2002, appointments2002, contacts2002;
};

// Each item the walk handed to its writer was announced once with its own
// row and the record that row is chained on; no row went unannounced.
template <class F, class Entry>
void CheckRows(const QSignalSpy &rows, qint64 items, ItemKind kind, Entry *FolderRecord<F>::*head)
{
    QCOMPARE(rows.count(), int(items));
    QSet<const Entry *> announced;
    for (const QList<QVariant> &args : rows) {
        const FolderRecord<F> *record = args.at(0).value<FolderRecord<F> *>();
        const Entry *entry = args.at(1).value<Entry *>();
        QVERIFY(record && entry);
        const Entry *chained = record->*head;
        while (chained && chained != entry)
            chained = chained->next;
        QVERIFY(chained);
        QVERIFY(entry->node);
        QCOMPARE(entry->kind, kind);
        QVERIFY(!announced.contains(entry));
        announced.insert(entry);
    }
    int chained = 0;
    for (const FolderRecord<F> *list : {FolderRecordsOf<F>(), LostFoundRecordsOf<F>()}) {
        for (const FolderRecord<F> *record = list; record; record = record->next) {
            for (const Entry *entry = record->*head; entry; entry = entry->next)
                ++chained;
        }
    }
    QCOMPARE(chained, rows.count());
}

// Every listed mail previewed: one name and one whole file per attachment,
// and a body buffer for a mail with a body. Counts the files made.
template <class F, class Walker>
void CheckMailPreviews(Walker &walker, PstScanData<F> &data, const QSignalSpy &mails, const QString &path,
                       int &files)
{
    for (const QList<QVariant> &args : mails) {
        const MailListEntry<F> *entry = args.at(1).value<MailListEntry<F> *>();
        ClearPreviewBuffers();
        ClearPreviewAttachmentFolder();
        walker.LoadItemForPreview(data, entry->node);

        QVERIFY(walker.OpenPstFile(path));
        const std::unique_ptr<PstItem> item = walker.ReadMessage(data, entry->node);
        walker.ClosePstFile();
        QVERIFY(item);
        const qsizetype count = qsizetype(item->attachments.size());
        QCOMPARE(count, qsizetype(entry->attachmentCount));
        QCOMPARE(g_listAttachmentNames.size(), count);
        QCOMPARE(g_listAttachmentNameLengths.size(), count);
        QCOMPARE(g_listAttachmentPaths.size(), count);
        for (qsizetype i = 0; i < count; ++i) {
            const PstAttachment &attachment = *item->attachments[size_t(count - 1 - i)];
            QVERIFY(!g_listAttachmentPaths[i].isEmpty());
            if (attachment.attachedMessage) {
                // An attached message's file holds the message as MIME text.
                QVERIFY(g_listAttachmentPaths[i].endsWith(QLatin1String(".eml")));
                QFile file(g_listAttachmentPaths[i]);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY(file.readAll().contains("MIME-Version: 1.0\n"));
            } else {
                QCOMPARE(QFileInfo(g_listAttachmentPaths[i]).size(), qint64(attachment.data.size()));
            }
            ++files;
        }
        const PstMessageFields *message = item->message.get();
        if (message && (!message->body.isNull() || !message->bodyHtml.isNull()))
            QVERIFY(!g_pPreviewBody.isNull() || !g_pPreviewHtml.isNull());
    }
    ClearPreviewBuffers();
}

template <class F, class Walker>
void CheckScanRows(Walker &walker, PstScanData<F> &data, const WalkCounts &counts, const QSignalSpy &mails,
                   const QSignalSpy &appointments, const QSignalSpy &contacts, const QString &path, int &files)
{
    CheckRows(mails, counts.mails, ItemKind::Mail, &FolderRecord<F>::mailHead);
    CheckRows(appointments, counts.appointments, ItemKind::Appointment, &FolderRecord<F>::appointmentHead);
    CheckRows(contacts, counts.contacts, ItemKind::Contact, &FolderRecord<F>::contactHead);
    CheckMailPreviews(walker, data, mails, path, files);
}

} // namespace

// Whole conversions without a window: every sample store scanned and saved,
// the output read back by independent readers; damaged copies of a store
// still give what their surviving blocks hold. A scan announces a row for
// every item it finds, and every mail previews whole.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fixtures_data();
    void fixtures();
    void damaged_data();
    void damaged();
    void cutCopy_data() { fixtures_data(); }
    void cutCopy();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_temp;
};

void TestEndToEnd::initTestCase()
{
    if (TestPaths::fixturesDir().isEmpty())
        QSKIP("the sample stores are missing");
    // The preview's attachment folder goes below this test's own.
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
}

void TestEndToEnd::cleanup()
{
    ClearFolderRecords();
    g_nPstType = 0;
}

void TestEndToEnd::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mails");
    QTest::addColumn<int>("appointments");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<int>("attachmentFiles");
    QTest::newRow("aspose") << "aspose-Test_part1.pst" << 31 << 9 << 19 << 0;
    QTest::newRow("tika") << "tika-testPST.pst" << 7 << 0 << 0 << 1;
    QTest::newRow("tika bodies") << "tika-testPST_variousBodyTypes.pst" << 4 << 0 << 0 << 0;
    QTest::newRow("libyal") << "libyal-outlook.pst" << 2 << 0 << 0 << 11;
    QTest::newRow("java dist list") << "javalibpst-dist-list.pst" << 0 << 1 << 1 << 0;
    QTest::newRow("alpha beta") << "pstextractor-alpha-beta-gamma-delta.pst" << 1 << 0 << 0 << 0;
    QTest::newRow("sample1") << "pstsdk-sample1.pst" << 1 << 0 << 0 << 0;
    QTest::newRow("submessage") << "pstsdk-submessage.pst" << 1 << 0 << 0 << 1;
    QTest::newRow("unicode folders") << "pstsdk-test_unicode.pst" << 0 << 0 << 0 << 0;
    QTest::newRow("sample2 ansi") << "pstsdk-sample2.pst" << 1 << 0 << 0 << 0;
    QTest::newRow("ansi folders") << "pstsdk-test_ansi.pst" << 0 << 0 << 0 << 0;
    QTest::newRow("contacts97 ansi") << "pstextractor-contacts97-2002.pst" << 0 << 0 << 1 << 0;
    QTest::newRow("gopst ansi") << "gopst-32-bit.pst" << 0 << 1 << 0 << 0;
}

void TestEndToEnd::fixtures()
{
    QFETCH(QString, file);
    QFETCH(int, mails);
    QFETCH(int, appointments);
    QFETCH(int, contacts);
    QFETCH(int, attachmentFiles);
    const QString path = TestPaths::fixture(file);
    QVERIFY(!path.isEmpty());

    QMessageSavingThread thread;
    NamingBuilder builder;
    thread.SetFolderTreeBuilder(&builder);
    PassRunner runner(thread);
    RowSpies rows(thread);
    QVERIFY(runner.scan(path));
    QCOMPARE(thread.lastOutcome(), PassOutcome::Finished);
    QVERIFY(g_bFolderTreeFound);
    QVERIFY(thread.lastCounts().mails >= mails);
    QVERIFY(thread.lastCounts().appointments >= appointments);
    QVERIFY(thread.lastCounts().contacts >= contacts);
    QVERIFY(!builder.folders.isEmpty());

    int files = 0;
    if (g_nPstType == 1) {
        CheckScanRows(thread.m_import2002, thread.m_scanData2002, thread.lastCounts(), rows.mails2002,
                      rows.appointments2002, rows.contacts2002, path, files);
        QVERIFY(rows.mails2003.isEmpty() && rows.appointments2003.isEmpty() && rows.contacts2003.isEmpty());
    } else {
        CheckScanRows(thread.m_import2003, thread.m_scanData2003, thread.lastCounts(), rows.mails2003,
                      rows.appointments2003, rows.contacts2003, path, files);
        QVERIFY(rows.mails2002.isEmpty() && rows.appointments2002.isEmpty() && rows.contacts2002.isEmpty());
    }
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(files >= attachmentFiles, qPrintable(QString::number(files)));
    RemovePreviewAttachmentFolder();

    QTemporaryDir dest;
    QVERIFY(runner.save(dest.path()));
    QCOMPARE(thread.lastOutcome(), PassOutcome::Finished);
    const WalkCounts saved = thread.lastCounts();
    QCOMPARE(saved.failed, 0);
    QVERIFY(saved.mails >= mails);
    QVERIFY(saved.appointments >= appointments);
    QVERIFY(saved.contacts >= contacts);
    const QString root = thread.lastOutputFolder();
    QCOMPARE(QFileInfo(root).fileName(), OutputBaseName(path) + "_(1 Jan 2020,00-00-00).mbox");
    QVERIFY(g_listCalendarFiles.isEmpty() && g_listContactFiles.isEmpty());

    // Every folder the scan reported has its directory below its parent's.
    QStringList dirs;
    for (QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        dirs << it.next().mid(root.size());
    for (auto it = builder.folders.cbegin(); it != builder.folders.cend(); ++it) {
        const auto parent = builder.folders.constFind(it->parentId);
        const QString tail = (parent != builder.folders.cend() ? "/" + parent->name : QString()) + "/" + it->name;
        const bool found = std::any_of(dirs.cbegin(), dirs.cend(), [&](const QString &d) { return d.endsWith(tail); });
        QVERIFY2(found, qPrintable(tail));
    }

    const OutputCounts read = ReadOutputFolderWithPython(root);
    QCOMPARE(read.mails, int(saved.mails));
    QCOMPARE(read.events, int(saved.appointments));
    QVERIFY(read.cards >= contacts);
}

void TestEndToEnd::damaged_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("allMails");
    // Whether the store's name-to-id map survives: every item of this store
    // holds a named property id its map does not know, so where the map's
    // block is lost (the cut takes it) each one is written and counted
    // damaged.
    QTest::addColumn<bool>("mapSurvives");
    QTest::newRow("header zeroed") << "header" << true << true;
    QTest::newRow("node B-tree root zeroed") << "nbt root" << true << true;
    QTest::newRow("block B-tree root zeroed") << "bbt root" << true << true;
    QTest::newRow("random bytes over the middle") << "random" << false << true;
    QTest::newRow("cut to 80 %") << "cut" << false << false;
}

void TestEndToEnd::damaged()
{
    QFETCH(QString, damage);
    QFETCH(bool, allMails);
    QFETCH(bool, mapSurvives);
    const QString original = TestPaths::fixture("aspose-Test_part1.pst");
    QVERIFY(!original.isEmpty());
    QByteArray bytes = ReadAll(original);
    QVERIFY(bytes.size() > 0x10000);

    // Where the damage lies: mails whose blocks all lie outside it survive.
    qint64 from = 0;
    qint64 to = 0;
    auto rootPage = [&](int at) { return qint64(qFromLittleEndian<quint64>(bytes.constData() + at)); };
    if (damage == "header") {
        to = 4096;
    } else if (damage == "nbt root") {
        from = rootPage(224);
        to = from + 512;
    } else if (damage == "bbt root") {
        from = rootPage(240);
        to = from + 512;
    } else if (damage == "random") {
        from = bytes.size() / 2 - 0x8000;
        to = from + 0x10000;
    } else {
        from = bytes.size() * 8 / 10;
        to = bytes.size();
    }
    QVERIFY(from >= 0 && to <= bytes.size() && from < to);
    if (damage == "cut") {
        bytes.truncate(from);
    } else if (damage == "random") {
        QRandomGenerator random(20260101);
        for (qint64 i = from; i < to; ++i)
            bytes[i] = char(random.generate());
    } else {
        std::fill(bytes.begin() + from, bytes.begin() + to, '\0');
    }

    QTemporaryDir dir;
    const QString copy = dir.filePath("Test_part1.pst");
    QVERIFY(WriteAll(copy, bytes));

    // The mails of the undamaged store whose blocks lie outside the damage.
    QMessageSavingThread thread;
    PassRunner runner(thread);
    QVERIFY(runner.scan(original));
    const int surviving = SurvivingMails(original, ReadAll(original), thread.m_scanData2003, from, to);
    QVERIFY(surviving > 0);
    if (allMails)
        QCOMPARE(surviving, 31);

    QVERIFY(runner.scan(copy));
    // Only the cut copy lacks bytes its header records; its passes say so.
    const quint64 cut = damage == "cut" ? quint64(to - from) : 0;
    QCOMPARE(thread.missingBytes(), cut);
    const PassOutcome scanned = thread.lastOutcome();
    QVERIFY(runner.save(dir.filePath("out")));
    QVERIFY(thread.lastOutcome() == PassOutcome::PartialSave
            || (!cut && thread.lastOutcome() == PassOutcome::Finished));
    // The scan meets what the save meets: it is partial where the save is.
    QCOMPARE(scanned, thread.lastOutcome() == PassOutcome::PartialSave ? PassOutcome::PartialScan
                                                                       : PassOutcome::Finished);
    const WalkCounts counts = thread.lastCounts();
    QVERIFY2(counts.mails >= surviving, qPrintable(QString("%1 of %2").arg(counts.mails).arg(surviving)));
    if (!mapSurvives)
        QVERIFY(counts.damaged >= counts.mails);
    // A mail that lost part of itself is written with what is left and
    // counted written and damaged: what is counted written is in the output.
    const OutputCounts read = ReadOutputFolderWithPython(thread.lastOutputFolder());
    QVERIFY2(read.mails >= surviving, qPrintable(QString("%1 of %2").arg(read.mails).arg(surviving)));
    QCOMPARE(read.mails, counts.mails);
    QVERIFY(counts.damaged <= counts.mails + counts.appointments + counts.contacts);
}

// Every sample store, either format, with its last 512 bytes cut off: its
// header records the length it had.
void TestEndToEnd::cutCopy()
{
    QFETCH(QString, file);
    QByteArray bytes = ReadAll(TestPaths::fixture(file));
    QVERIFY(bytes.size() > 0x4800 + 512);
    bytes.chop(512);
    QTemporaryDir dir;
    const QString copy = dir.filePath(file);
    QVERIFY(WriteAll(copy, bytes));

    QMessageSavingThread thread;
    PassRunner runner(thread);
    QVERIFY(runner.scan(copy));
    QCOMPARE(thread.missingBytes(), quint64(512));
    QCOMPARE(thread.lastOutcome(), PassOutcome::PartialScan);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
