// Saves of a small store with one damaged byte in the structures above its
// blocks or a sector lost in a block, and saves during which reads of the
// file fail: whatever does not come back as it is in the intact store is
// counted. A damaged item is still written with what could be read, and
// counted damaged, never silently; one that is not written counts failed.

#include "PassRunner.h"
#include "SyntheticStore.h"

#include "browse/FolderRecords.h"
#include "store/BlockEncoding.h"
#include "store/PstFile.h"
#include "store/BthReader.h"
#include "store/PstCrc.h"
#include "store/PstIndexer.h"
#include "store/PstStoreReader.h"
#include "tests/support/FailingReads.h"
#include "tests/support/TestPaths.h"
#include "tests/writers/FileBytes.h"
#include "tests/writers/OutputFileCallsSet.h"
#include "writers/WriterGlobals.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The blocks the damage is aimed at.
enum class Target {
    MailHeap,        // the heap of a mail's property context
    ClassRecord,     // the record of its message class in that heap
    SubnodeBlock,    // the subnode block (SLBLOCK) of a mail with a long body
    AttachmentTree,  // the data tree (XBLOCK) of a large attachment
    AttachmentLeaf,  // a data block of that tree
    AttachmentGap,   // the bytes between its first and second data blocks
    AttachmentData,  // its data blocks, from the first one's start to the last one's end
    RecipientTable,  // the heap of a mail's recipient table
    AttachmentTable, // the heap of the large attachment's table
    MessageObject,   // the subnode block of an attachment object holding a message
    LeafSector,      // the 4 KiB sector of the file inside that block, zeroed
    FolderHeap,      // the heap of the mails' folder
};

QByteArray Pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + (i >> 9) * 3) & 0xFF);
    return b;
}

// A store of a few mails and a contact: one whose body sits in its heap,
// one whose body is too long for a heap and sits in a subnode, one with a
// large attachment in a data tree.
template <class F>
struct DamageStore {
    using Store = SyntheticStore<F>;

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("store.pst"));
    quint32 inbox = 0;
    quint32 plainMail = 0;
    quint32 longMail = 0;
    quint32 attachedMail = 0;
    quint32 forwardMail = 0;

    DamageStore()
    {
        Store store;
        inbox = store.addFolder(Store::kTopNid, QStringLiteral("Inbox"));
        store.addMail(inbox, QStringLiteral("First"), QStringLiteral("The first mail."));
        plainMail = store.addMail(inbox, QStringLiteral("Plain"), QStringLiteral("A short body."));
        longMail = store.addMail(inbox, QStringLiteral("Minutes"), QString(4000, QLatin1Char('m')));
        attachedMail = store.addMail(inbox, QStringLiteral("Photos"), QStringLiteral("See attached."),
                                     QStringLiteral("photo.jpg"), Pattern(20000));
        forwardMail = store.addMailWithMessage(inbox, QStringLiteral("Fwd: Plans"), QStringLiteral("See below."),
                                               QStringLiteral("Plans"), QStringLiteral("The plans."));
        store.addMail(inbox, QStringLiteral("Last"), QStringLiteral("The last mail."));
        const quint32 contacts = store.addFolder(Store::kTopNid, QStringLiteral("Contacts"), "IPF.Contact");
        store.addContact(contacts, QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("ann@example.com"));
        // A block of a deleted item, named by nothing, as free space keeps
        // them: as large as the attachment's second data block, and with
        // an identifier one bit (0x40 in byte 2) away from it.
        std::vector<typename F::Id> leaves;
        for (const auto &b : store.image().writtenBlocks()) {
            if (b.size == TestStore<F>::kMaxBlockData)
                leaves.push_back(b.bid);
        }
        QVERIFY(leaves.size() == 2);
        store.image().addBlock(leaves[1] ^ (typename F::Id(0x40) << 16), QByteArray(TestStore<F>::kMaxBlockData, 'x'));
        QVERIFY(dir.isValid() && store.writeTo(path));
    }

    // Where a target block lies in the file, and the size of its data.
    std::pair<quint64, quint32> locate(Target target) const
    {
        PstScanData<F> scan;
        PstIndexer<F>().scanPstFile(path, scan);
        const auto node = [&](quint32 nid) { return scan.tree.findFirst(nid); };
        const BlockLocation<F> *block = nullptr;
        switch (target) {
        case Target::MailHeap:
            block = node(plainMail) ? node(plainMail)->dataBlock : nullptr;
            break;
        case Target::ClassRecord:
            return classRecord(scan, node(plainMail));
        case Target::FolderHeap:
            block = node(inbox) ? node(inbox)->dataBlock : nullptr;
            break;
        case Target::SubnodeBlock:
            block = node(longMail) ? node(longMail)->subnodeBlock : nullptr;
            break;
        case Target::RecipientTable:
        case Target::AttachmentTable: {
            const bool recipients = target == Target::RecipientTable;
            const FolderTreeNode<F> *mail = node(recipients ? plainMail : attachedMail);
            PstStoreReader<F> reader;
            if (mail && reader.OpenPstFile(path))
                block = SubnodeTree::find(reader.ReadSubnodeList(scan, mail->subnodeBlock), recipients ? 0x692 : 0x671);
            break;
        }
        case Target::MessageObject: {
            // The object's own subnode block, which its top entry names.
            PstStoreReader<F> reader;
            QByteArray top;
            if (!node(forwardMail) || !reader.OpenPstFile(path))
                break;
            const BlockLocation<F> *list = node(forwardMail)->subnodeBlock;
            reader.ReadBlock(scan, list->offset, list->size, top, false, false, list->bid);
            const auto *p = reinterpret_cast<const uchar *>(top.constData());
            const int header = F::kUnicode ? 8 : 4;
            for (int at = header; at + 3 * F::kIdSize <= top.size(); at += 3 * F::kIdSize) {
                if (F::readId(p + at) == 0x8025)
                    block = scan.blocks.find(F::readId(p + at + 2 * F::kIdSize));
            }
            break;
        }
        case Target::AttachmentTree:
        case Target::AttachmentLeaf:
        case Target::AttachmentGap:
        case Target::AttachmentData:
        case Target::LeafSector: {
            PstStoreReader<F> reader;
            if (!node(attachedMail) || !reader.OpenPstFile(path))
                break;
            for (const auto &entry : reader.ReadSubnodeList(scan, node(attachedMail)->subnodeBlock)) {
                if (entry.dataBlock->bid & 2)
                    block = entry.dataBlock;
            }
            if (block && target != Target::AttachmentTree) {
                // The tree's second data block.
                QByteArray tree;
                reader.ReadBlock(scan, block->offset, block->size, tree, false, false, block->bid);
                const auto child = [&](int i) {
                    return tree.size() >= 8 + (i + 1) * F::kIdSize
                        ? scan.blocks.find(F::readId(reinterpret_cast<const uchar *>(tree.constData()) + 8 + i * F::kIdSize))
                        : nullptr;
                };
                block = child(1);
                const BlockLocation<F> *first = child(0);
                const BlockLocation<F> *last = child(int(PstBytes::u16(reinterpret_cast<const uchar *>(tree.constData()) + 2)) - 1);
                if (target == Target::AttachmentGap && block && first) {
                    const quint64 end = first->offset + first->size;
                    return block->offset > end ? std::pair<quint64, quint32>(end, quint32(block->offset - end))
                                               : std::pair<quint64, quint32>();
                }
                if (target == Target::AttachmentData && first && last && last->offset > first->offset)
                    return {first->offset, quint32(last->offset + last->size - first->offset)};
            }
            break;
        }
        }
        return block ? std::pair<quint64, quint32>(block->offset, block->size) : std::pair<quint64, quint32>();
    }

    // The 8-byte record of the message class (0x001A) among the property
    // records of a node's heap of one block.
    std::pair<quint64, quint32> classRecord(const PstScanData<F> &scan, const FolderTreeNode<F> *node) const
    {
        PstStoreReader<F> reader;
        NodeHeap heap;
        quint8 signature = 0;
        quint32 root = 0;
        ByteRange header;
        BthReader::Header bth;
        ByteRange records;
        if (!node || !reader.OpenPstFile(path) || !reader.LoadHeap(scan, node->dataBlock, heap)
            || heap.blocks.size() != 1 || !heap.header(signature, root)
            || !reader.ResolveHnid(scan, {}, heap, root, header, 0)
            || !BthReader::readHeader(header.begin, header.size(), bth)
            || !reader.ResolveHnid(scan, {}, heap, bth.root, records, 0))
            return {};
        const auto *start = reinterpret_cast<const uchar *>(heap.blocks.front().data.constData());
        for (qsizetype at = 0; at + 8 <= records.size(); at += 8) {
            if (PstBytes::u16(records.begin + at) == 0x001A)
                return {node->dataBlock->offset + quint64(records.begin + at - start), 8};
        }
        return {};
    }
};

// The CRC in the trailer of the block at offset made to fit its bytes, as
// a writer that rewrote the block whole leaves it: the damage must show by
// what the bytes say.
template <class F>
void Reseal(QByteArray &file, quint64 offset, quint32 size)
{
    const quint64 extent = (quint64(size) + F::kBlockTrailerSize + 63) / 64 * 64;
    auto *trailer = reinterpret_cast<uchar *>(file.data()) + offset + extent - F::kBlockTrailerSize;
    BlockTrailer<typename F::Id> t = F::readTrailer(trailer);
    t.crc = PstCrc::compute(0, file.constData() + offset, size);
    F::writeTrailer(trailer, t);
}

// A copy of the store with one damage: the sector of a LeafSector target
// zeroed, else one byte of the target block changed, in its header (entry
// -1) or in field 0 (the identifier) or 1 (the data block) of an entry;
// the block's CRC made to fit again with reseal. Its path; empty when the
// target is not there.
template <class F>
QString WriteDamaged(const DamageStore<F> &store, Target target, int entry, int field, int byte, int mask, bool reseal)
{
    const auto [offset, size] = store.locate(target);
    const int header = target == Target::AttachmentTree ? 8 : (F::kUnicode ? 8 : 4);
    const int width = target == Target::AttachmentTree ? F::kIdSize : 3 * F::kIdSize;
    const int at = entry < 0 ? byte : header + entry * width + field * F::kIdSize + byte;
    if (size == 0 || quint32(at) >= size)
        return {};
    QByteArray bytes = ReadAll(store.path);
    if (target == Target::LeafSector) {
        const qsizetype sector = (qsizetype(offset) + 4095) / 4096 * 4096;
        if (quint64(sector) + 4096 > offset + size)
            return {};
        bytes.replace(sector, 4096, QByteArray(4096, '\0'));
    } else if (target == Target::ClassRecord) {
        // The record's field as the heap holds it: the store permutes each
        // byte.
        quint8 b = quint8(bytes[qsizetype(offset) + at]);
        BlockEncoding::permuteDecode(&b, 1);
        b ^= quint8(mask);
        BlockEncoding::permuteEncode(&b, 1);
        bytes[qsizetype(offset) + at] = char(b);
    } else {
        bytes[qsizetype(offset) + at] = char(uchar(bytes[qsizetype(offset) + at]) ^ uchar(mask));
    }
    if (reseal)
        Reseal<F>(bytes, offset, size);
    const QString damaged = store.dir.filePath(QStringLiteral("damaged.pst"));
    return WriteAll(damaged, bytes) ? damaged : QString();
}

// What a save wrote, item by item (each mail of an mbox file, each card of
// a vCard file, with the file's path), and what it counted.
struct SavedItems {
    QMap<QByteArray, int> items;
    WalkCounts counts;
    // What the scan before the save listed.
    WalkCounts scanned;
    bool saved = false;
    PassOutcome outcome = PassOutcome::Finished;
    // The folders written, below the output folder.
    QStringList dirs;
};

// How the save's output fares besides the damage.
enum class Output {
    Written,      // as asked
    NoDirectory,  // a file where the destination should be: no directory is made
    WriteFails,   // the write of the mail with the photo fails
};

// Writes fail at the subject of the mail with the photo: the bytes before
// it go out, then the write fails; writes without it pass.
ssize_t WriteFailingAtPhotos(int fd, const void *bytes, size_t size, off_t offset)
{
    const qsizetype at = QByteArrayView(static_cast<const char *>(bytes), qsizetype(size)).indexOf("Subject: Photos");
    if (at < 0)
        return ::pwrite(fd, bytes, size, offset);
    if (at > 0)
        return ::pwrite(fd, bytes, size_t(at), offset);
    errno = EIO;
    return -1;
}

// Each item of a file, up to the separator that starts the next one (a
// line end the separator begins with ends the item before it, so an item
// reads the same wherever it falls in its file).
void AddItems(const QByteArray &file, const QByteArray &path, const QByteArray &separator, SavedItems &out)
{
    const qsizetype lineEnd = separator.startsWith('\n') ? 1 : 0;
    qsizetype at = 0;
    while (at < file.size()) {
        qsizetype next = file.indexOf(separator, at + 1);
        next = next < 0 ? file.size() : next + lineEnd;
        ++out.items[path + '\n' + file.mid(at, next - at)];
        at = next;
    }
}

// Each event of a calendar file.
void AddEvents(const QByteArray &file, const QByteArray &path, SavedItems &out)
{
    static const QByteArray kEnd = QByteArrayLiteral("END:VEVENT\r\n");
    for (qsizetype at = file.indexOf("BEGIN:VEVENT"); at >= 0; at = file.indexOf("BEGIN:VEVENT", at + 1)) {
        const qsizetype end = file.indexOf(kEnd, at);
        ++out.items[path + '\n' + file.mid(at, end < 0 ? -1 : end + kEnd.size() - at)];
    }
}

SavedItems Save(const QString &pst, int threads, const FileReadCalls &reads = {}, Output output = Output::Written)
{
    SavedItems out;
    QMessageSavingThread thread;
    // One UUID for every boundary and card: items compare by their bytes,
    // wherever they fall in the save.
    const auto sameUuid = [] { return QUuid(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
    const auto fixedClock = [] { return qint64(1577836800); };
    thread.m_import2002.SetWriterSources(sameUuid, fixedClock);
    thread.m_import2002.SetDecodeThreads(threads);
    thread.m_import2003.SetWriterSources(sameUuid, fixedClock);
    thread.m_import2003.SetDecodeThreads(threads);
    PassRunner runner(thread);
    if (!runner.scan(pst))
        return out;
    out.scanned = thread.lastCounts();
    QTemporaryDir dest;
    QString destination = dest.path();
    if (output == Output::NoDirectory) {
        destination = dest.filePath(QStringLiteral("file"));
        QFile file(destination);
        if (!file.open(QIODevice::WriteOnly))
            return out;
    }
    OutputFileCalls calls = SystemOutputFileCalls();
    if (output == Output::WriteFails)
        calls.pwrite = WriteFailingAtPhotos;
    SetFileReadCalls(reads);
    bool saved = false;
    {
        const OutputFileCallsSet failing(calls);
        saved = runner.save(destination);
    }
    SetFileReadCalls({});
    if (!saved)
        return out;
    const QString root = thread.lastOutputFolder();
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        const QByteArray name = file.mid(root.size()).toUtf8();
        const QByteArray bytes = ReadAll(file);
        if (name.endsWith(".mbox"))
            AddItems(bytes, name, "\nFrom ", out);
        else if (name.endsWith(".vcf"))
            AddItems(bytes, name, "BEGIN:VCARD", out);
        else if (name.endsWith(".ics"))
            AddEvents(bytes, name, out);
        else
            ++out.items[name + '\n' + bytes];
    }
    for (QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        out.dirs << it.next().mid(root.size());
    out.dirs.sort();
    out.counts = thread.lastCounts();
    out.saved = true;
    out.outcome = thread.lastOutcome();
    return out;
}

// The items of the intact save that the damaged one does not hold as they are.
int Differing(const SavedItems &intact, const SavedItems &damaged)
{
    int differing = 0;
    for (auto it = intact.items.cbegin(); it != intact.items.cend(); ++it)
        differing += qMax(0, it.value() - damaged.items.value(it.key()));
    return differing;
}

int ItemCount(const SavedItems &saved)
{
    int count = 0;
    for (const int n : saved.items)
        count += n;
    return count;
}

qint64 Written(const WalkCounts &counts)
{
    return counts.mails + counts.appointments + counts.contacts;
}

// Every item the damage changed or lost is counted failed or damaged, every
// item not written is counted failed, what is counted written is in the
// output, and every item of the store is written or counted failed.
void CheckAccounted(const SavedItems &intact, const SavedItems &damaged)
{
    QVERIFY(intact.saved && damaged.saved);
    QCOMPARE(intact.counts.failed, 0);
    QCOMPARE(intact.counts.damaged, 0);
    const int differing = Differing(intact, damaged);
    const qint64 counted = damaged.counts.failed + damaged.counts.damaged;
    QVERIFY2(counted >= differing, qPrintable(QStringLiteral("%1 items differ, %2 failed, %3 damaged")
                                                  .arg(differing).arg(damaged.counts.failed).arg(damaged.counts.damaged)));
    const qint64 items = Written(damaged.counts);
    QCOMPARE(items, qint64(ItemCount(damaged)));
    QVERIFY(damaged.counts.damaged <= items);
    QVERIFY2(damaged.counts.failed >= ItemCount(intact) - ItemCount(damaged),
             qPrintable(QStringLiteral("%1 of %2 written, %3 failed").arg(ItemCount(damaged)).arg(ItemCount(intact))
                            .arg(damaged.counts.failed)));
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Output)

class TestDamagedSave : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void damagedByte2002_data() { damagedByteRows(); }
    void damagedByte2002() { checkDamagedByte<Format2002>(); }
    void damagedByte2003_data() { damagedByteRows(); }
    void damagedByte2003() { checkDamagedByte<Format2003>(); }
    void writtenDamagedOrFailed2002_data() { writtenDamagedOrFailedRows(); }
    void writtenDamagedOrFailed2002() { checkWrittenDamagedOrFailed<Format2002>(); }
    void writtenDamagedOrFailed2003_data() { writtenDamagedOrFailedRows(); }
    void writtenDamagedOrFailed2003() { checkWrittenDamagedOrFailed<Format2003>(); }
    void failingReads_data();
    void failingReads();
    void stopDuringFailingReads_data();
    void stopDuringFailingReads();
    void damagedFolder_data();
    void damagedFolder2002() { checkDamagedFolder<Format2002>(); }
    void damagedFolder2002_data() { damagedFolder_data(); }
    void damagedFolder2003() { checkDamagedFolder<Format2003>(); }
    void damagedFolder2003_data() { damagedFolder_data(); }
    void sampleStoreByte_data();
    void sampleStoreByte();

private:
    static void damagedByteRows();
    template <class F>
    void checkDamagedByte();
    static void writtenDamagedOrFailedRows();
    template <class F>
    void checkWrittenDamagedOrFailed();
    template <class F>
    void checkDamagedFolder();
};

void TestDamagedSave::cleanup()
{
    for (int type : {1, 2}) {
        g_nPstType = type;
        ClearFolderRecords();
    }
    g_listCalendarFiles.clear();
    g_listContactFiles.clear();
    g_nPstType = 0;
}

void TestDamagedSave::damagedByteRows()
{
    // The byte: in the block's header (entry -1), or in field 0 (the
    // identifier) or 1 (the data block) of an entry.
    QTest::addColumn<Target>("target");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("mask");

    // The mail's property context cannot be read: no item, but a loss.
    QTest::newRow("heap header: page map offset") << Target::MailHeap << -1 << 0 << 0 << 0x10;
    QTest::newRow("heap header: signature") << Target::MailHeap << -1 << 0 << 2 << 0x01;
    QTest::newRow("heap header: client signature") << Target::MailHeap << -1 << 0 << 3 << 0x04;
    QTest::newRow("heap header: user root") << Target::MailHeap << -1 << 0 << 5 << 0x01;
    // Its message class record names another property: a message of no
    // class cannot be told what it is.
    QTest::newRow("property record: message class") << Target::ClassRecord << -1 << 0 << 1 << 0x80;
    // The class reads as another text: the subject the record's heap
    // pointer now names, or its bytes read as the other string type. What
    // the damage made of the class tells nothing of the item's kind.
    QTest::newRow("property record: message class's heap pointer") << Target::ClassRecord << -1 << 0 << 4 << 0x20;
    QTest::newRow("property record: message class's string type") << Target::ClassRecord << -1 << 0 << 2 << 0x01;

    // The mail's subnodes (its long body, its recipient table) are lost
    // in part or whole: it is written with what is left, and counted.
    QTest::newRow("subnode header: block type") << Target::SubnodeBlock << -1 << 0 << 0 << 0x01;
    QTest::newRow("subnode header: level") << Target::SubnodeBlock << -1 << 0 << 1 << 0x01;
    QTest::newRow("subnode header: no entries") << Target::SubnodeBlock << -1 << 0 << 2 << 0x02;
    QTest::newRow("subnode entry: body identifier") << Target::SubnodeBlock << 0 << 0 << 0 << 0x01;
    QTest::newRow("subnode entry: recipient table identifier") << Target::SubnodeBlock << 1 << 0 << 0 << 0x01;
    QTest::newRow("subnode entry: identifiers out of order") << Target::SubnodeBlock << 0 << 0 << 1 << 0x80;
    QTest::newRow("subnode entry: missing data block") << Target::SubnodeBlock << 0 << 1 << 1 << 0x80;

    // The attachment's data tree: its own bytes are never the attachment.
    QTest::newRow("data tree header: block type") << Target::AttachmentTree << -1 << 0 << 0 << 0x01;
    QTest::newRow("data tree header: level") << Target::AttachmentTree << -1 << 0 << 1 << 0x10;
    QTest::newRow("data tree header: entry count") << Target::AttachmentTree << -1 << 0 << 2 << 0x01;
    QTest::newRow("data tree header: byte count") << Target::AttachmentTree << -1 << 0 << 4 << 0x01;
    QTest::newRow("data tree entry: another block") << Target::AttachmentTree << 1 << 0 << 0 << 0x10;
    QTest::newRow("data tree entry: missing block") << Target::AttachmentTree << 2 << 0 << 1 << 0x80;
    // Blocks whose data fails the CRC in their trailer, no intact copy
    // found: a tree naming a deleted block of the same size (which no
    // form shows), and a data block with a sector lost.
    QTest::newRow("data tree entry: another block of the same size") << Target::AttachmentTree << 1 << 0 << 2 << 0x40;
    QTest::newRow("data block: sector zeroed") << Target::LeafSector << -1 << 0 << 0 << 0;

    // In the rows below the block's CRC fits the damaged bytes.
    // A table whose heap is not a table's holds no rows: the mail has lost
    // its recipients or attachments.
    QTest::newRow("recipient table: heap signature") << Target::RecipientTable << -1 << 0 << 2 << 0x01;
    QTest::newRow("recipient table: table client signature") << Target::RecipientTable << -1 << 0 << 3 << 0x04;
    QTest::newRow("attachment table: heap signature") << Target::AttachmentTable << -1 << 0 << 2 << 0x01;
    QTest::newRow("attachment table: table client signature") << Target::AttachmentTable << -1 << 0 << 3 << 0x04;
    // The attached message's subnode is not where the object says: the
    // attachment is lost, not an empty file.
    QTest::newRow("attachment-object subnode: message identifier") << Target::MessageObject << 0 << 0 << 0 << 0x01;
}

template <class F>
void TestDamagedSave::checkDamagedByte()
{
    QFETCH(Target, target);
    QFETCH(int, entry);
    QFETCH(int, field);
    QFETCH(int, byte);
    QFETCH(int, mask);

    DamageStore<F> store;
    // In these rows the block's CRC fits the damaged bytes.
    const bool reseal = target == Target::RecipientTable || target == Target::AttachmentTable
        || target == Target::MessageObject;
    const QString damaged = WriteDamaged(store, target, entry, field, byte, mask, reseal);
    QVERIFY(!damaged.isEmpty());

    const SavedItems intact = Save(store.path, 0);
    const SavedItems one = Save(damaged, 0);
    CheckAccounted(intact, one);
    QVERIFY2(Differing(intact, one) > 0 || one.counts.failed + one.counts.damaged > 0, "the damage shows nowhere");
    // Items decoded beside the walk are counted the same way.
    const SavedItems pool = Save(damaged, 2);
    QCOMPARE(pool.items, one.items);
    QCOMPARE(pool.counts.failed, one.counts.failed);
    QCOMPARE(pool.counts.damaged, one.counts.damaged);
}

void TestDamagedSave::writtenDamagedOrFailedRows()
{
    // The byte changed as in the rows above, the block's CRC made to fit it
    // again (reseal) or not.
    QTest::addColumn<Target>("target");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("reseal");
    QTest::addColumn<Output>("output");
    // The damaged items written: each once, with the written ones.
    QTest::addColumn<int>("damaged");

    // Written as it reads, in the output, and damaged; nothing failed.
    QTest::newRow("CRC-failed block without a copy")
        << Target::AttachmentLeaf << -1 << 0 << 100 << 0x01 << false << Output::Written << 1;
    QTest::newRow("cut data tree") << Target::AttachmentTree << 2 << 0 << 1 << 0x80 << true << Output::Written << 1;
    QTest::newRow("lost subnode") << Target::SubnodeBlock << 0 << 1 << 1 << 0x80 << true << Output::Written << 1;
    // Not written: failed alone, as the mail of the intact store is.
    QTest::newRow("directory not made")
        << Target::AttachmentLeaf << -1 << 0 << 100 << 0x01 << false << Output::NoDirectory << 0;
    QTest::newRow("write failed")
        << Target::AttachmentLeaf << -1 << 0 << 100 << 0x01 << false << Output::WriteFails << 0;
}

// One damaged mail: written and counted damaged, or not written and
// counted failed, never both; what the output holds is what is counted
// written, and the scan lists it all the same.
template <class F>
void TestDamagedSave::checkWrittenDamagedOrFailed()
{
    QFETCH(Target, target);
    QFETCH(int, entry);
    QFETCH(int, field);
    QFETCH(int, byte);
    QFETCH(int, mask);
    QFETCH(bool, reseal);
    QFETCH(Output, output);
    QFETCH(int, damaged);

    DamageStore<F> store;
    const QString damagedPath = WriteDamaged(store, target, entry, field, byte, mask, reseal);
    QVERIFY(!damagedPath.isEmpty());

    const SavedItems intact = Save(store.path, 0);
    // The intact store's save of the same fate: what it cannot write.
    const SavedItems fate = Save(store.path, 0, {}, output);
    QVERIFY(fate.saved);
    QCOMPARE(fate.counts.damaged, 0);
    for (const int threads : {0, 2}) {
        const SavedItems saved = Save(damagedPath, threads, {}, output);
        CheckAccounted(intact, saved);
        QCOMPARE(saved.counts.damaged, qint64(damaged));
        QCOMPARE(saved.counts.failed, fate.counts.failed);
        QCOMPARE(Written(saved.counts), Written(fate.counts));
        QCOMPARE(ItemCount(saved), ItemCount(fate));
        // Of what is written, only the damaged mail differs.
        QCOMPARE(Differing(fate, saved), damaged);
        // The scan lists every item, the damaged one too.
        QCOMPARE(Written(saved.scanned), Written(intact.scanned));
        QCOMPARE(saved.scanned.failed, 0);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestDamagedSave::failingReads_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("wholeReadsFail");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("damaged");

    // A read that fails once is read again.
    QTest::newRow("a mail's heap, once") << Target::MailHeap << 1 << false << 0 << 0;
    QTest::newRow("an attachment's data block, once") << Target::AttachmentLeaf << 1 << false << 0 << 0;
    // One that keeps failing costs the item that needs those bytes, and no
    // other: its neighbours in the file still read. Without its properties
    // the mail is lost; without its attachment's data it is written with
    // the rest.
    QTest::newRow("a mail's heap, always") << Target::MailHeap << -1 << false << 1 << 0;
    QTest::newRow("an attachment's data block, always") << Target::AttachmentLeaf << -1 << false << 0 << 1;
    // Free space between two data blocks of one tree, which one read takes
    // with them: every block still reads, and nothing is lost.
    QTest::newRow("between an attachment's data blocks, short read") << Target::AttachmentGap << -1 << false << 0 << 0;
    QTest::newRow("between an attachment's data blocks, whole read fails")
        << Target::AttachmentGap << -1 << true << 0 << 0;
}

void TestDamagedSave::failingReads()
{
    QFETCH(Target, target);
    QFETCH(int, failures);
    QFETCH(bool, wholeReadsFail);
    QFETCH(int, failed);
    QFETCH(int, damaged);
    using F = Format2003;

    DamageStore<F> store;
    const auto [offset, size] = store.locate(target);
    QVERIFY(size > 0);
    const SavedItems intact = Save(store.path, 0);
    for (const int threads : {0, 2}) {
        FailingReads::set(offset + size / 2, offset + size / 2 + 1, failures, wholeReadsFail);
        const SavedItems saved = Save(store.path, threads, FailingReads::calls());
        CheckAccounted(intact, saved);
        QCOMPARE(Differing(intact, saved), failed + damaged);
        QCOMPARE(saved.counts.failed, qint64(failed));
        QCOMPARE(saved.counts.damaged, qint64(damaged));
    }
}

void TestDamagedSave::stopDuringFailingReads_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("read by the walk") << 0;
    QTest::newRow("read beside the walk") << 2;
}

// A stop while the reads of a bad stretch keep failing ends the save
// without reading any more of it, and the item it cut short is not written.
void TestDamagedSave::stopDuringFailingReads()
{
    QFETCH(int, threads);
    using F = Format2003;
    DamageStore<F> store;
    const auto [offset, size] = store.locate(Target::AttachmentData);
    QVERIFY(size > 0);
    const SavedItems intact = Save(store.path, threads);
    // The pages its data blocks fill, which no other block shares, fail;
    // the stop comes at the second failing read.
    const quint64 from = (offset + 4095) / 4096 * 4096;
    const quint64 to = (offset + size) / 4096 * 4096;
    QVERIFY(to > from);
    constexpr int kStopAt = 2;
    FailingReads::set(from, to, -1, true);
    FailingReads::stopAt(kStopAt);
    const SavedItems stopped = Save(store.path, threads, FailingReads::calls());
    QVERIFY(stopped.saved);
    QCOMPARE(stopped.outcome, PassOutcome::Stopped);
    QCOMPARE(FailingReads::failedCalls.load(), kStopAt);
    // What it wrote is as a whole save writes it (the last mail of a
    // mailbox ends in the blank line the next one's separator takes).
    const auto ending = [](QByteArray item) {
        while (item.endsWith('\n'))
            item.chop(1);
        return item;
    };
    QMap<QByteArray, int> whole;
    for (auto it = intact.items.cbegin(); it != intact.items.cend(); ++it)
        whole[ending(it.key())] += it.value();
    for (auto it = stopped.items.cbegin(); it != stopped.items.cend(); ++it)
        QVERIFY2(whole.value(ending(it.key())) >= it.value(), it.key().constData());
}

void TestDamagedSave::damagedFolder_data()
{
    // One byte of the folder's block, which fails its CRC: in its name, or
    // one no reader looks at.
    QTest::addColumn<bool>("inName");
    QTest::addColumn<Output>("output");
    QTest::newRow("folder name") << true << Output::Written;
    QTest::newRow("heap fill level") << false << Output::Written;
    // Its directory, not made, is what fails.
    QTest::newRow("folder name, directory not made") << true << Output::NoDirectory;
}

template <class F>
void TestDamagedSave::checkDamagedFolder()
{
    QFETCH(bool, inName);
    QFETCH(Output, output);
    DamageStore<F> store;
    const auto [offset, size] = store.locate(Target::FolderHeap);
    QVERIFY(size > 0);
    QByteArray bytes = ReadAll(store.path);
    QByteArray heap = bytes.mid(qsizetype(offset), qsizetype(size));
    BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(heap.data()), heap.size());
    const qsizetype at = inName ? heap.indexOf(SyntheticStore<F>::text(QStringLiteral("Inbox"))) : 8;
    QVERIFY(at >= 0);
    bytes[qsizetype(offset) + at] = char(uchar(bytes[qsizetype(offset) + at]) ^ 0x01);
    const QString damaged = store.dir.filePath(QStringLiteral("damaged.pst"));
    QVERIFY(WriteAll(damaged, bytes));

    // Its mails are all written, and the folder, made all the same, counts
    // damaged once; where nothing is made, it fails as the intact one does.
    const SavedItems intact = Save(store.path, 0, {}, output);
    for (const int threads : {0, 2}) {
        const SavedItems saved = Save(damaged, threads, {}, output);
        QCOMPARE(saved.counts.failed, intact.counts.failed);
        QCOMPARE(saved.counts.damaged, qint64(output == Output::Written ? 1 : 0));
        QCOMPARE(ItemCount(saved), ItemCount(intact));
    }
}


void TestDamagedSave::sampleStoreByte_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("was");
    QTest::addColumn<int>("now");
    // whole: the intact store's save, nothing counted.
    QTest::addColumn<bool>("whole");

    // A message class's type read as Unicode text in an ANSI store: a note
    // and an appointment whose class reads as another text, their folder
    // looking whole by its count.
    QTest::newRow("note's class type") << "pstsdk-test_ansi.pst" << qint64(42990) << 0x9a << 0x88 << false;
    QTest::newRow("appointment's class type") << "gopst-32-bit.pst" << qint64(50805) << 0x9a << 0x88 << false;
    // A search folder's entry on the index's node page: its data block
    // identifier names no block, or its parent no folder node.
    QTest::newRow("search folder's data block") << "pstsdk-sample1.pst" << qint64(33676) << 0x00 << 0x04 << false;
    QTest::newRow("search folder's parent") << "pstsdk-sample1.pst" << qint64(33688) << 0x22 << 0xdd << false;
    QTest::newRow("search folder's data block, another store") << "aspose-Test_part1.pst" << qint64(30444) << 0x00 << 0x04
                                                               << false;
    // The name of a search folder only an older node page holds.
    QTest::newRow("older search folder's name") << "pstsdk-submessage.pst" << qint64(36721) << 0x41 << 0xbe << false;
    // A mail's node identifier on the index's node page, an older page
    // holding it with its older data; a leftover copy of a mail's entry
    // beyond an older page's entry count: the mail written twice.
    QTest::newRow("mail's identifier") << "pstsdk-sample1.pst" << qint64(43810) << 0x20 << 0x30 << false;
    QTest::newRow("mail's identifier, an ANSI store") << "pstsdk-sample2.pst" << qint64(43378) << 0x20 << 0x30 << false;
    QTest::newRow("a leftover copy's identifier") << "libyal-outlook.pst" << qint64(19808) << 0x44 << 0x54 << false;
    // The top folder's identifier on an older page the index no longer
    // names, and on the index's page, made a search folder's: put back,
    // the byte that explains the page's failing CRC names the folder the
    // root's hierarchy table lists. No second top folder.
    QTest::newRow("older page: top folder's identifier") << "pstextractor-alpha-beta-gamma-delta.pst" << qint64(30595)
                                                         << 0x00 << 0xff << true;
    QTest::newRow("top folder's identifier, a search folder's") << "pstextractor-alpha-beta-gamma-delta.pst"
                                                                << qint64(42080) << 0x22 << 0x23 << true;
    // An empty folder's parent on the index's page, which then names no
    // folder: put back, it names the folder whose hierarchy table lists it.
    QTest::newRow("empty folder's parent") << "javalibpst-dist-list.pst" << qint64(109368) << 0x22 << 0x23 << true;
    // The data block of a search folder only an older page holds (a
    // deleted one, which the save gives): put back, the byte names its
    // block. Lost, and counted.
    QTest::newRow("older search folder's data block") << "pstsdk-submessage.pst" << qint64(76973) << 0x00 << 0x04 << false;
}

// One byte of a sample store changed: whatever the save gives other than
// the intact store's save, an item or a folder, is counted.
void TestDamagedSave::sampleStoreByte()
{
    QFETCH(QString, file);
    QFETCH(qint64, offset);
    QFETCH(int, was);
    QFETCH(int, now);
    QFETCH(bool, whole);
    const QString path = TestPaths::fixture(file);
    if (path.isEmpty())
        QSKIP("sample store missing");
    QByteArray bytes = ReadAll(path);
    QVERIFY(offset < bytes.size());
    QCOMPARE(int(uchar(bytes[qsizetype(offset)])), was);
    bytes[qsizetype(offset)] = char(now);
    QTemporaryDir dir;
    const QString damagedPath = dir.filePath(file);
    QVERIFY(WriteAll(damagedPath, bytes));

    const SavedItems intact = Save(path, 0);
    const SavedItems damaged = Save(damagedPath, 0);
    CheckAccounted(intact, damaged);
    const qint64 counted = damaged.counts.failed + damaged.counts.damaged;
    // Items written twice or otherwise: counted too.
    QVERIFY2(counted >= Differing(damaged, intact), qPrintable(QStringLiteral("%1 items other than the intact store's")
                                                                   .arg(Differing(damaged, intact))));
    if (damaged.dirs != intact.dirs)
        QVERIFY2(counted > 0, qPrintable(QStringLiteral("folders %1, not %2").arg(damaged.dirs.join(", "), intact.dirs.join(", "))));
    if (whole) {
        QCOMPARE(damaged.dirs, intact.dirs);
        QVERIFY(damaged.items == intact.items);
        QCOMPARE(counted, qint64(0));
    }
}

QTEST_GUILESS_MAIN(TestDamagedSave)
#include "tst_damagedsave.moc"
