// A small store with its own index, saved as the window saves it, intact
// and with one damage: a node or block index page, a cut tail, a zeroed
// sector, a block's data with an intact copy, the name-to-id map; and as a
// writer that sets no block CRCs leaves it. The save writes what the intact
// store gives, or counts every mail and appointment it cannot give back as
// it was: damaged where it writes it from what is left, failed where it
// does not write it; it never writes other mails with nothing counted. A
// cut file says what it lacks.

#include "PassRunner.h"
#include "RowLog.h"
#include "SyntheticStore.h"

#include "items/PropertySets.h"
#include "store/BlockEncoding.h"
#include "store/PstCrc.h"
#include "tests/support/CrcTwoBytes.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>
#include <set>

namespace {

constexpr quint32 kRootNid = 0x122;
constexpr quint32 kNameMapNid = 0x61;
constexpr quint32 kTopNid = 0x8022;
constexpr quint32 kInboxNid = 0x8042;
constexpr quint32 kArchiveNid = 0x8062;
constexpr quint32 kCalendarNid = 0x8082;
constexpr int kInboxMails = 20;
constexpr int kArchiveMails = 12;
constexpr int kAppointments = 3;
// 1 June 2020 09:00 UTC as a FILETIME, and an hour.
constexpr quint64 kFirstStart = 132354756000000000ull;
constexpr quint64 kHour = 36000000000ull;
// A mail whose nid no node holds any more, listed by a stale table copy.
constexpr quint32 kDeletedMailNid = (0x1FFFF << 5) | 0x04;
// A mail deleted from Archive whose node an older node page still holds.
constexpr quint32 kDeletedCopyNid = (0x1FFFE << 5) | 0x04;
// A byte of the header that its CRC covers and no reader looks at.
constexpr quint64 kHeaderCoveredByte = 12;
// A mail Archive's table and count do not know yet.
constexpr quint32 kLateMailNid = (0x10040 << 5) | 0x04;
// Items no save writes, in Archive.
constexpr quint32 kListNid = (0x10050 << 5) | 0x04;
constexpr quint32 kFreeBusyNid = (0x10051 << 5) | 0x04;
// The store's template of a contents table.
constexpr quint32 kTableTemplateNid = 0x60E;
// A search folder at the top of the store, which a save writes as a folder.
constexpr quint32 kSearchFolderNid = (0x400 << 5) | 0x03;
// An empty folder under the top folder.
constexpr quint32 kTasksNid = 0x80A2;
// The top folder's hierarchy table: its subfolders.
constexpr quint32 kTopSubfoldersNid = (kTopNid & ~0x1Fu) | 0x0D;

quint32 ContentsTableOf(quint32 folder)
{
    return (folder & ~0x1Fu) | 0x0E;
}

QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + (i >> 8) * 7 + seed) & 0xFF);
    return b;
}

quint64 RoundUp(quint64 v, quint64 a)
{
    return (v + a - 1) / a * a;
}

// One B-tree page of the store's own index, found from the header.
template <class F>
struct IndexPage {
    quint64 offset = 0;
    int level = 0;
    std::vector<typename F::Id> keys;   // leaf: the identifiers it names
    quint64 parent = 0;                  // the page above; 0 for the root
};

// The pages of one of the index's trees of an image, walked from its header.
template <class F>
std::vector<IndexPage<F>> IndexPages(const QByteArray &image, bool blockTree)
{
    const auto *bytes = reinterpret_cast<const uchar *>(image.constData());
    const int rootAt = blockTree ? F::kHeaderBbtRoot : F::kHeaderNbtRoot;
    std::vector<IndexPage<F>> out;
    std::vector<std::pair<quint64, quint64>> todo{{quint64(F::readId(bytes + rootAt + F::kIdSize)), 0}};
    while (!todo.empty()) {
        const auto [offset, parent] = todo.back();
        todo.pop_back();
        const uchar *p = bytes + offset;
        IndexPage<F> page{offset, p[F::kPageCountsOffset + 3], {}, parent};
        const int entrySize = p[F::kPageCountsOffset + 2];
        for (int i = 0; i < p[F::kPageCountsOffset]; ++i) {
            const uchar *e = p + i * entrySize;
            page.keys.push_back(F::readId(e));
            if (page.level > 0)
                todo.push_back({quint64(F::readId(e + 2 * F::kIdSize)), offset});
        }
        out.push_back(page);
    }
    return out;
}

// The node index leaf page of an image that names a node.
template <class F>
IndexPage<F> NodeLeaf(const QByteArray &image, quint32 nid)
{
    for (const IndexPage<F> &p : IndexPages<F>(image, false)) {
        if (p.level == 0 && std::find(p.keys.begin(), p.keys.end(), typename F::Id(nid)) != p.keys.end())
            return p;
    }
    return {};
}

template <class F>
void Flip(PstImageBuilder<F> &image, quint64 at, uchar mask)
{
    QByteArray one = image.image().mid(qsizetype(at), 1);
    one[0] = char(uchar(one[0]) ^ mask);
    image.writeAt(at, one);
}

// The CRC of a page made to fit its bytes, as a writer that rewrote it
// whole leaves it.
template <class F>
void ResealPage(PstImageBuilder<F> &image, quint64 at)
{
    const QByteArray page = image.image().mid(qsizetype(at), F::kPageCrcSize);
    image.writeAt(at + F::kPageCrcOffset, LtpBytes::u32(PstCrc::compute(0, page.constData(), page.size())));
}

// What the damage is aimed at.
enum class Target {
    None,
    NodeLeafEntryCount,   // the entry count of a node index leaf page
    NodeLeafPageType,     // one of its page type bytes
    NodeLeafZeroed,       // its 512 bytes zeroed
    NodeLeafEntry,        // a byte of one mail's data block identifier on it
    NodeLeafParent,       // a byte of that mail's parent identifier
    BlockRootPage,        // the block index root page's CRC
    BlockLevel1Page,      // the CRC of the level-1 page above a data tree leaf
    BlockLevel1Count,     // that page's entry count: the page is of no use
    HeaderCrc,            // a byte of the header its CRC covers: the index cannot be read
    CutTail,              // the file cut at the first mail from 80 % on
    CutAtTable,           // the file cut at Archive's contents table
    ZeroedSector,         // the sector of one mail's blocks zeroed
    FolderCount,          // a high byte of Archive's content count, its block's CRC made anew
    CutFreeTail,          // the file cut before the free space at its end
    HeaderCrcCut,         // the same cut, with the header's CRC damaged
    MapLeafEntryCount,    // the entry count of the node index leaf page naming the name-to-id map
    MapSubnode,           // the map's subnode block: its entry stream's block (its CRC made to match)
    DuplicatedEntry,      // a byte of the last mail's node identifier on its leaf page, an older copy of which lies in free space
    DeletedCopy,          // the last mail's data block identifier, in a store holding a deleted mail's node
    HugeCount,            // that high byte of the count, and the header: no index
    CopiedLeafSector,     // a 4 KiB sector inside the attachment leaf with an intact copy
    CrcLess,              // every block's CRC 0, as a writer that sets none leaves it
    CrcZeroSome,          // every third block's CRC 0
    MovedMailSubnodes,    // the subnode block of Archive's first mail, in the store holding its older entry, zeroed
    MapBucket,            // a byte of the appointment start's record in the map's hash bucket
    MapEntry,             // a byte of the contact e-mail's record in the map's entry stream
    MapGuidTwoBytes,      // two bytes of the appointment set's GUID the map's CRC places as one of a bucket record
    RootBlock,            // a byte of the root folder's data block
    TableIdentifier,      // the high byte of Archive's contents table identifier on its node leaf page
    MailIdentifier,       // a byte of the last mail's node identifier on its leaf page
    MailIdentifierBlock,  // that byte, and a byte of the same entry's data block identifier
    MailType,             // the type bits of the last mail's node identifier: no longer a message's
    MailBlockCrc,         // a byte of the CRC in the trailer of the last mail's data block
    MapBlockCrc,          // a byte of the CRC in the trailer of the name-to-id map's data block
    NodeLeafCrc,          // a byte of the CRC of the node index leaf page naming the last mail
    BlockLeafCrc,         // a byte of the CRC of the block index leaf page naming the attachment leaf with a stale copy
    HeaderCrcFieldCut,    // the file cut before its free tail, and a byte of the header's CRC
    TableIdentifierOlder, // that byte, an older copy of the table's leaf page lying in free space
    TableIdentifierLow,   // its second byte, the same older page lying there
    TemplateIdentifier,   // a byte of the contents table template's identifier
    RootParent,           // a byte of the root folder's parent on its leaf page
    MovedIntoLostMail,    // Archive's first mail's data block destroyed, Inbox's last mail's parent made Archive's
    MovedIntoLostMailOlder, // the same, an older copy of that leaf page lying in free space
    LateMailUnreadable,   // the late mail's heap signature
    LateMailLost,         // the late mail's data block destroyed
    ListParent,           // a byte of the distribution list's parent
    ListHeap,             // the list's heap signature
    ListEntryBlock,       // a byte of the list's data block identifier on its leaf page
    FreeBusyText,         // a byte of the free/busy message's subject
    TopParent,            // a byte of the top folder's parent, which the root folder's hierarchy table lists
    MailNamedTwice,       // none: the index names the last mail twice, once with a data block the file lacks
    SearchFolderHeap,     // the search folder's heap signature
    SearchFolderName,     // a byte of the search folder's name
    SearchFolderBlock,    // a byte of the search folder's data block identifier on its leaf page
    SearchFolderParent,   // a byte of its parent, which then names no folder
    SearchFolderParentFolder, // a byte of its parent, which then names a folder's identifier
    OlderSearchFolderName, // a byte of the name of a search folder only an older node page holds
    MailIdentifierOlderPage, // a byte of the last mail's node identifier, an older page naming it with its older data
    LeftoverIdentifier,   // a byte of a leftover copy of the last mail's entry on an older node page
    FolderTrailerBid,     // the identifier in the trailer of Archive's block: the last mail's data block's
    OldPageTail,          // the tail of an old node index page left behind the first appointment's blocks
    OldPageTailCrcLess,   // the same, every block's CRC 0
    ZeroLeafByte,         // a byte of an attachment leaf of zeros, in a store without block encoding
    MailClassPointer,     // the heap pointer of the last mail's class: its subject
    ListClassPointer,     // the heap pointer of the distribution list's class: its subject
    EmptyFolderParent,    // a byte of the empty folder's parent, which then names no folder; the top folder's table lists it
    EmptyFolderParentUnlisted, // the same, no table listing the top folder's subfolders
    FolderParent,         // that byte of Archive's parent, the top folder's table listing Archive
    FolderIdentifier,     // a byte of Archive's identifier, which then names a search folder; the top folder's table lists Archive
    OlderPageFolderIdentifier, // a byte of Archive's identifier on an older page naming Archive's older data
};

// What a store holds beyond the usual, for the rows that need it.
struct Extras {
    // A mail added to Archive after its table and count were written,
    // which both leave out: only the index names it.
    bool lateMail = false;
    // A distribution list and a free/busy message in Archive, which no
    // save writes; Archive's count and table include them, the table with
    // each item's message class.
    bool unwritten = false;
    // The store's template of a contents table, of no folder.
    bool tableTemplate = false;
    // The root folder's hierarchy table, listing the top folder.
    bool rootSubfolders = false;
    // A second entry of the last mail in the index, naming a data block
    // the file does not hold: as the pages above the leaves of a store's
    // index may still name an older leaf.
    bool mailNamedTwice = false;
    // A search folder beside the top folder.
    bool searchFolder = false;
    // The first appointment's blocks at the start of a 512-byte page
    // whose other bytes still hold an old node index page: written over it
    // after the page was freed.
    bool oldPageTail = false;
    // The attachment's third leaf all zeros, and no block encoding, so
    // that its data and CRC are 0 in the file.
    bool zeroLeaf = false;
    // That search folder's entry only on an older node page in free space,
    // which the index does not name: a deleted one, which a save gives.
    bool searchFolderOlderPage = false;
    // An empty folder, Tasks, beside Inbox, Archive and Calendar.
    bool emptyFolder = false;
    // The top folder's hierarchy table, listing its subfolders.
    bool topSubfolders = false;
};

// Folders Inbox and Archive under "Top of Personal Folders", each with its
// contents table and count, their mails, and a mail in Archive with a
// large attachment (a data tree of four leaves); a Calendar folder with
// appointments, whose times are named properties (the name-to-id map keeps
// its entry stream in a subnode). The folders, Inbox's table and the
// appointments lie first, then the index pages, filler blocks (so the block
// index has an intermediate level under its root), then the mails,
// Archive's table before its last one. Stale copies lie before all of
// them, as stores keep them in free space: one of the attachment's leaves
// with other bytes, another one as it is, and Archive's contents table as
// it was, naming a mail
// deleted since. Free space ends the file, as the header records its
// length.
template <class F>
struct DamagedStore {
    using Id = typename F::Id;
    using Entry = NbtEntry<Id>;
    using S = SyntheticStore<F>;

    TestStore<F> s;
    std::vector<Entry> nodes;
    // Entries only an older node page in free space holds.
    std::vector<Entry> olderNodes;
    std::vector<quint32> inbox, archive;
    QByteArray attachment = Pattern(3 * TestStore<F>::kMaxBlockData + 1000, 5);
    Id leafBid = 0;              // the attachment leaf with a stale copy
    Id copiedLeafBid = 0;        // the attachment leaf with an intact copy
    std::vector<Id> leaves;      // the attachment's full data blocks, in order
    quint64 copiedLeafAt = 0;
    std::vector<quint64> mailStarts;
    quint64 sectorMailAt = 0;    // the mail alone in its 512-byte sector
    quint64 archiveTableAt = 0;
    quint64 staleArea = 0;       // the free space where the older copies lie
    static constexpr int kFreeTail = 0x1000;

    // movedLeafPage: the block index leaf page naming leafBid also lies
    // earlier in the file as it was before the leaf moved, under a higher
    // page identifier (identifiers need not grow in the order a compacted
    // or repaired file was written): the pages alone name the old copy.
    // staleNodePage: an older copy of the node index leaf page naming the
    // last mail lies there too, with the same entries.
    //
    // deletedCopy: an older node page, which the index no longer names,
    // still holds a mail deleted from Archive, its blocks still there, and
    // Archive's first mail as it was before it moved there from Inbox.
    DamagedStore(bool movedLeafPage, bool staleNodePage, bool deletedCopy, Extras extras = {})
    {
        PstImageBuilder<F> &image = s.image;
        image.setCryptMethod(extras.zeroLeaf ? 0 : 1);
        if (extras.zeroLeaf)
            attachment.replace(2 * TestStore<F>::kMaxBlockData, TestStore<F>::kMaxBlockData,
                               QByteArray(TestStore<F>::kMaxBlockData, '\0'));
        staleArea = image.nextFreeOffset();
        image.skipTo(staleArea + 0x10000);

        for (int i = 0; i < kInboxMails + kArchiveMails; ++i)
            (i < kInboxMails ? inbox : archive).push_back(quint32((0x10000 + i) << 5) | 0x04);
        add(kRootNid, s.write(PcBuilder().addInt(0x3602, PropType::Int32, 0).build()), kRootNid);
        add(kNameMapNid, s.write(S::nameMap(true)), 0);
        add(kTopNid, s.write(folder("Top of Personal Folders", 0)), kRootNid);
        add(kInboxNid, s.write(folder("Inbox", kInboxMails)), kTopNid);
        add(ContentsTableOf(kInboxNid), s.write(table(inbox)), 0);
        add(kArchiveNid, s.write(folder("Archive", kArchiveMails + (extras.unwritten ? 2 : 0))), kTopNid);
        if (extras.tableTemplate)
            add(kTableTemplateNid, s.write(table({})), 0);
        if (extras.rootSubfolders)
            add((kRootNid & ~0x1Fu) | 0x0D, s.write(table({kTopNid})), 0);
        add(kCalendarNid, s.write(folder("Calendar", kAppointments, "IPF.Appointment")), kTopNid);
        if (extras.emptyFolder)
            add(kTasksNid, s.write(folder("Tasks", 0, "IPF.Task")), kTopNid);
        if (extras.topSubfolders) {
            std::vector<quint32> subfolders{kInboxNid, kArchiveNid, kCalendarNid};
            if (extras.emptyFolder)
                subfolders.push_back(kTasksNid);
            add(kTopSubfoldersNid, s.write(table(subfolders)), 0);
        }
        if (extras.searchFolder)
            add(kSearchFolderNid, s.write(folder("Unread Mail", 0)), kRootNid);
        if (extras.searchFolderOlderPage) {
            const auto blocks = s.write(folder("Unread Mail", 0));
            olderNodes.push_back({Id(kSearchFolderNid), blocks.data, blocks.subnodes, kRootNid});
        }
        quint64 oldPageAt = 0;
        quint64 oldPageTailFrom = 0;
        for (int i = 0; i < kAppointments; ++i) {
            const quint64 start = kFirstStart + quint64(i) * 24 * kHour;
            if (i == 0 && extras.oldPageTail) {
                oldPageAt = RoundUp(image.nextFreeOffset(), 512);
                image.skipTo(oldPageAt);
            }
            add(quint32((0x8000 + i) << 5) | 0x04,
                s.write(S::appointmentContent(QStringLiteral("Meeting %1").arg(i), start, start + kHour)), kCalendarNid);
            if (i == 0 && extras.oldPageTail) {
                oldPageTailFrom = image.nextFreeOffset();
                QVERIFY(oldPageTailFrom - oldPageAt <= 448);
                image.skipTo(oldPageAt + 512);
            }
        }
        typename TestStore<F>::Blocks archiveTable;

        const quint64 indexArea = image.nextFreeOffset();
        image.skipTo(indexArea + 0x10000);
        const int fillers = F::kUnicode ? 450 : 1750;
        for (int i = 0; i < fillers; ++i)
            image.addBlock(image.newDataBid(), Pattern(20, i));

        for (int i = 0; i < kInboxMails + kArchiveMails; ++i) {
            const bool inInbox = i < kInboxMails;
            const quint32 nid = inInbox ? inbox[size_t(i)] : archive[size_t(i - kInboxMails)];
            const QString subject = QStringLiteral("%1 mail %2").arg(inInbox ? "Inbox" : "Archive").arg(i);
            const QString body = QStringLiteral("Body of mail %1. ").arg(i).repeated(1 + i % 5);
            if (i == kInboxMails + kArchiveMails - 1) {
                archiveTableAt = image.nextFreeOffset();
                std::vector<quint32> listed = archive;
                std::vector<QString> classes(archive.size(), QStringLiteral("IPM.Note"));
                if (extras.unwritten) {
                    listed.insert(listed.end(), {kListNid, kFreeBusyNid});
                    classes.insert(classes.end(), {kListClass, kFreeBusyClass});
                    add(kListNid, s.write(unwrittenItem(kListClass, QStringLiteral("Team list"))), kArchiveNid);
                    add(kFreeBusyNid, s.write(unwrittenItem(kFreeBusyClass, kFreeBusySubject)), kArchiveNid);
                }
                archiveTable = s.write(table(listed, extras.unwritten ? classes : std::vector<QString>()));
                add(ContentsTableOf(kArchiveNid), archiveTable, 0);
            }
            const bool alone = i == kInboxMails / 2;
            if (alone)
                image.skipTo(RoundUp(image.nextFreeOffset(), 512));
            mailStarts.push_back(image.nextFreeOffset());
            if (alone)
                sectorMailAt = mailStarts.back();
            const size_t before = image.writtenBlocks().size();
            const bool withAttachment = i == kInboxMails;
            add(nid, s.write(S::mailContent(subject, body, withAttachment ? QStringLiteral("photo.jpg") : QString(),
                                            withAttachment ? attachment : QByteArray())),
                inInbox ? kInboxNid : kArchiveNid);
            if (withAttachment) {
                const auto written = image.writtenBlocks();
                for (size_t k = before; k < written.size(); ++k) {
                    if (written[k].size == TestStore<F>::kMaxBlockData)
                        leaves.push_back(written[k].bid);
                }
                QVERIFY(leaves.size() == 3);
                leafBid = leaves[1];
                copiedLeafBid = leaves[0];
            }
            if (alone)
                image.skipTo(RoundUp(image.nextFreeOffset(), 512));
        }
        if (extras.lateMail)
            add(kLateMailNid, s.write(S::mailContent(QStringLiteral("Archive late mail"), QStringLiteral("Added last."), {}, {})),
                kArchiveNid);
        if (extras.mailNamedTwice) {
            Entry older = nodes.back();
            older.bidData = image.newDataBid();
            nodes.push_back(older);
        }
        const auto live = image.writtenBlocks();

        // The stale copies, named by nothing but their own trailers.
        typename PstImageBuilder<F>::BlockOptions at;
        at.at = staleArea;
        const quint64 staleLeafAt = image.addBlock(leafBid, Pattern(TestStore<F>::kMaxBlockData, 99), at);
        std::vector<quint32> before = archive;
        before.push_back(kDeletedMailNid);
        const NodeContent staleTable = table(before);
        QVERIFY(staleTable.heapBlocks.size() == 1);
        at.at = staleArea + 0x2000;
        image.addBlock(archiveTable.data, staleTable.heapBlocks.front(), at);
        at.at = staleArea + 0x4000;
        image.addBlock(copiedLeafBid, attachment.left(TestStore<F>::kMaxBlockData), at);
        for (const auto &b : live) {
            if (b.bid == copiedLeafBid)
                copiedLeafAt = b.offset;
        }

        image.append(QByteArray(kFreeTail, '\0'));
        image.addIndex(live, nodes, indexArea);
        QVERIFY(image.nextFreeOffset() > indexArea + 0x10000);
        if (movedLeafPage) {
            const IndexPage<F> leaf = blockPage(0, leafBid);
            QByteArray page = image.image().mid(qsizetype(leaf.offset), F::kPageSize);
            auto *p = reinterpret_cast<uchar *>(page.data());
            const auto k = std::find(leaf.keys.begin(), leaf.keys.end(), leafBid) - leaf.keys.begin();
            F::writeId(p + k * F::kBtEntrySize + F::kIdSize, Id(staleLeafAt));
            F::writeId(p + F::kPageBidOffset, F::readId(p + F::kPageBidOffset) + 0x10000);
            qToLittleEndian<quint32>(PstCrc::compute(0, p, F::kPageCrcSize), p + F::kPageCrcOffset);
            image.writeAt(staleArea + 0x8000, page);
        }
        if (staleNodePage)
            image.writeAt(staleArea + 0xA000, image.image().mid(qsizetype(nodeLeaf(archive.back()).offset), F::kPageSize));
        if (extras.oldPageTail) {
            const quint64 from = oldPageTailFrom - oldPageAt;
            const IndexPage<F> page = nodeLeaf(inbox.front());
            image.writeAt(oldPageTailFrom, image.image().mid(qsizetype(page.offset + from), qsizetype(512 - from)));
        }
        if (!olderNodes.empty()) {
            typename PstImageBuilder<F>::PageOptions page;
            page.at = staleArea + 0x6000;
            image.addNodePage(olderNodes, page);
        }
        if (deletedCopy) {
            const auto blocks = s.write(S::mailContent(QStringLiteral("Deleted mail"), QStringLiteral("Gone."), {}, {}));
            typename PstImageBuilder<F>::PageOptions page;
            page.at = staleArea + 0xC000;
            Entry moved = *std::find_if(nodes.begin(), nodes.end(), [&](const Entry &e) { return e.nid == archive.front(); });
            moved.nidParent = kInboxNid;
            image.addNodePage({moved, Entry{Id(kDeletedCopyNid), blocks.data, blocks.subnodes, kArchiveNid}}, page);
        }
    }

    void add(quint32 nid, typename TestStore<F>::Blocks blocks, quint32 parent)
    {
        nodes.push_back({Id(nid), blocks.data, blocks.subnodes, parent});
    }

    static NodeContent folder(const char *name, int count, const char *containerClass = "IPF.Note")
    {
        return PcBuilder()
            .add(0x3001, S::textType(), S::text(QString::fromLatin1(name)))
            .addInt(0x3602, PropType::Int32, quint32(count))
            .addInt(0x3603, PropType::Int32, 0)
            .add(0x3613, S::textType(), S::text(QString::fromLatin1(containerClass)))
            .build();
    }

    // A contents table; with classes, each row's message class too.
    static NodeContent table(const std::vector<quint32> &ids, const std::vector<QString> &classes = {})
    {
        TcBuilder<F> t;
        t.addColumn(0x67F2, PropType::Int32).addColumn(0x67F3, PropType::Int32);
        if (!classes.empty())
            t.addColumn(0x001A, S::textType());
        for (size_t i = 0; i < ids.size(); ++i) {
            std::vector<QByteArray> row{LtpBytes::u32(ids[i]), LtpBytes::u32(0)};
            if (!classes.empty())
                row.push_back(S::text(classes[i]));
            t.addRow(row);
        }
        return t.setRowIds(ids).build();
    }

    static inline const QString kListClass = QStringLiteral("IPM.DistList");
    static inline const QString kFreeBusyClass = QStringLiteral("IPM.Microsoft.ScheduleData.FreeBusy");
    static inline const QString kFreeBusySubject = QStringLiteral("Free/busy data of the team");

    static NodeContent unwrittenItem(const QString &messageClass, const QString &subject)
    {
        return PcBuilder().add(0x001A, S::textType(), S::text(messageClass)).add(0x0037, S::textType(), S::text(subject)).build();
    }

    std::vector<IndexPage<F>> pages(bool blockTree) { return IndexPages<F>(s.image.image(), blockTree); }

    // The block index page of a level on the way to a block.
    IndexPage<F> blockPage(int level, Id bid)
    {
        const auto all = pages(true);
        const auto leaf = std::find_if(all.begin(), all.end(), [&](const IndexPage<F> &p) {
            return p.level == 0 && std::find(p.keys.begin(), p.keys.end(), bid) != p.keys.end();
        });
        IndexPage<F> page = *leaf;
        while (page.level < level)
            page = *std::find_if(all.begin(), all.end(), [&](const IndexPage<F> &p) { return p.offset == page.parent; });
        return page;
    }

    IndexPage<F> nodeLeaf(quint32 nid) { return NodeLeaf<F>(s.image.image(), nid); }
    void flip(quint64 at, uchar mask) { Flip(s.image, at, mask); }

    void resealPage(quint64 at) { ResealPage(s.image, at); }
    // The CRC in the trailer of a block made to fit its bytes, as a writer
    // that rewrote it whole leaves it.
    void resealBlock(quint64 at, quint32 size)
    {
        const quint64 trailerAt = RoundUp(size + F::kBlockTrailerSize, 64) - F::kBlockTrailerSize + at;
        QByteArray trailer = s.image.image().mid(qsizetype(trailerAt), F::kBlockTrailerSize);
        auto *t = reinterpret_cast<uchar *>(trailer.data());
        BlockTrailer<Id> fields = F::readTrailer(t);
        const QByteArray bytes = s.image.image().mid(qsizetype(at), size);
        fields.crc = PstCrc::compute(0, bytes.constData(), bytes.size());
        F::writeTrailer(t, fields);
        s.image.writeAt(trailerAt, trailer);
    }

    // Flips a byte of the data block of a node; its CRC then fails.
    bool flipInData(quint32 nid, quint32 at)
    {
        const auto block = dataBlockOf(nid);
        if (at >= block.size)
            return false;
        flip(block.offset + at, 0x01);
        return true;
    }

    // The data block of a node as written; of size 0 when there is none.
    typename PstImageBuilder<F>::IndexBlock dataBlockOf(quint32 nid)
    {
        std::vector<Entry> entries = nodes;
        entries.insert(entries.end(), olderNodes.begin(), olderNodes.end());
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.nid == nid; });
        const auto all = s.image.writtenBlocks();
        const auto block = std::find_if(all.begin(), all.end(), [&](const auto &b) {
            return entry != entries.end() && b.bid == entry->bidData;
        });
        return block == all.end() ? typename PstImageBuilder<F>::IndexBlock{0, 0, 0, 0} : *block;
    }

    // An older copy of the node index leaf page naming a node, in free
    // space: the index names the page where it lies. olderData: the copy
    // names an older version of the node's data block (as it was before
    // the node was last written), which lies in free space too.
    void olderLeafCopy(quint32 nid, const QByteArray &olderData = {})
    {
        const IndexPage<F> leaf = nodeLeaf(nid);
        QByteArray page = s.image.image().mid(qsizetype(leaf.offset), F::kPageSize);
        if (!olderData.isNull()) {
            const Id bid = s.image.newDataBid();
            typename PstImageBuilder<F>::BlockOptions at;
            at.at = staleArea + 0xE000;
            s.image.addBlock(bid, olderData, at);
            const auto k = std::find(leaf.keys.begin(), leaf.keys.end(), Id(nid)) - leaf.keys.begin();
            F::writeId(reinterpret_cast<uchar *>(page.data()) + k * F::kNbtEntrySize + F::kIdSize, bid);
        }
        s.image.writeAt(staleArea + 0xA000, page);
        ResealPage(s.image, staleArea + 0xA000);
    }

    // Flips a byte of a node's entry on the older copy of its leaf page
    // (olderLeafCopy), as flipEntry.
    void flipOlderEntry(quint32 nid, int field, int byte, uchar mask)
    {
        const IndexPage<F> leaf = nodeLeaf(nid);
        const auto k = std::find(leaf.keys.begin(), leaf.keys.end(), Id(nid)) - leaf.keys.begin();
        flip(staleArea + 0xA000 + quint64(k * F::kNbtEntrySize + field * F::kIdSize + byte), mask);
    }

    // Changes a byte of the record of a node's message class (0x001A) in
    // its data block, as the heap holds it (the block permutes each byte);
    // the block's CRC then fails.
    bool changeClassRecord(quint32 nid, int byte, quint8 mask)
    {
        const auto block = dataBlockOf(nid);
        QByteArray bytes = s.image.image().mid(qsizetype(block.offset), block.size);
        BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(bytes.data()), bytes.size());
        const qsizetype at = block.size > 0 ? bytes.indexOf(LtpBytes::u16(0x001A) + LtpBytes::u16(S::textType())) : -1;
        if (at < 0)
            return false;
        quint8 changed = quint8(bytes[at + byte]) ^ mask;
        BlockEncoding::permuteEncode(&changed, 1);
        s.image.writeAt(block.offset + quint64(at + byte), QByteArray(1, char(changed)));
        return true;
    }

    // Flips a byte of a value in the data block of a node; its CRC then fails.
    bool flipInValue(quint32 nid, const QByteArray &value)
    {
        const auto block = dataBlockOf(nid);
        QByteArray bytes = s.image.image().mid(qsizetype(block.offset), block.size);
        BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(bytes.data()), bytes.size());
        const qsizetype at = block.size > 0 ? bytes.indexOf(value) : -1;
        if (at < 0)
            return false;
        flip(block.offset + quint64(at) + 1, 0x01);
        return true;
    }

    // Zeroes the data block of a node, its trailer too: the scan no longer
    // finds it.
    bool destroyData(quint32 nid)
    {
        const auto block = dataBlockOf(nid);
        if (block.size == 0)
            return false;
        s.image.writeAt(block.offset, QByteArray(qsizetype(RoundUp(block.size + F::kBlockTrailerSize, 64)), '\0'));
        return true;
    }

    // Flips a byte of the CRC its trailer records: the data stays as written.
    void flipCrcOf(const typename PstImageBuilder<F>::IndexBlock &block)
    {
        const quint64 trailerAt = block.offset + RoundUp(block.size + F::kBlockTrailerSize, 64) - F::kBlockTrailerSize;
        flip(trailerAt + (F::kUnicode ? 4 : 8) + 2, 0x20);
    }

    // Flips a byte of a node's entry on its node index leaf page: of its
    // identifier (field 0), data block identifier (1) or parent (3). The
    // page's offset.
    quint64 flipEntry(quint32 nid, int field, int byte, uchar mask = 0x01)
    {
        const IndexPage<F> leaf = nodeLeaf(nid);
        const auto k = std::find(leaf.keys.begin(), leaf.keys.end(), Id(nid)) - leaf.keys.begin();
        flip(leaf.offset + quint64(k * F::kNbtEntrySize + field * F::kIdSize + byte), mask);
        return leaf.offset;
    }

    // Writes the store with the damage; the mails the damage reaches.
    bool writeDamaged(Target target, const QString &path, int &mailsOnPage)
    {
        mailsOnPage = 0;
        const quint32 lastMail = archive.back();
        switch (target) {
        case Target::None:
            break;
        case Target::NodeLeafEntryCount:
            flip(nodeLeaf(lastMail).offset + F::kPageCountsOffset, 0x80);
            break;
        case Target::NodeLeafPageType:
            flip(nodeLeaf(lastMail).offset + F::kPageTypeOffset + 1, 0x01);
            break;
        case Target::NodeLeafZeroed: {
            const IndexPage<F> leaf = nodeLeaf(lastMail);
            s.image.writeAt(leaf.offset, QByteArray(F::kPageSize, '\0'));
            for (const Id nid : leaf.keys)
                mailsOnPage += std::find(archive.begin(), archive.end(), quint32(nid)) != archive.end()
                    || std::find(inbox.begin(), inbox.end(), quint32(nid)) != inbox.end();
            break;
        }
        case Target::NodeLeafEntry:
        case Target::DeletedCopy: {
            const quint64 page = flipEntry(lastMail, 1, 3);
            if (target == Target::DeletedCopy)
                resealPage(page);
            break;
        }
        case Target::NodeLeafParent:
            flipEntry(lastMail, 3, 1, 0x10);
            break;
        case Target::BlockRootPage: {
            const auto all = pages(true);
            flip(std::find_if(all.begin(), all.end(), [](const IndexPage<F> &p) { return p.parent == 0; })->offset
                     + F::kPageCrcOffset,
                 0x01);
            break;
        }
        case Target::BlockLevel1Page:
            flip(blockPage(1, leafBid).offset + F::kPageCrcOffset, 0x01);
            break;
        case Target::BlockLevel1Count:
            flip(blockPage(1, leafBid).offset + F::kPageCountsOffset, 0x80);
            break;
        case Target::HeaderCrc:
        case Target::HeaderCrcCut:
            flip(kHeaderCoveredByte, 0x01);
            break;
        case Target::FolderCount:
        case Target::HugeCount: {
            // The count's record (0x3602, an Int32) in the folder's heap,
            // whose bytes are permuted one by one.
            const auto entry = std::find_if(nodes.begin(), nodes.end(), [](const Entry &e) { return e.nid == kArchiveNid; });
            const auto all = s.image.writtenBlocks();
            const auto block = std::find_if(all.begin(), all.end(), [&](const auto &b) { return b.bid == entry->bidData; });
            QByteArray bytes = s.image.image().mid(qsizetype(block->offset), block->size);
            BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(bytes.data()), bytes.size());
            const qsizetype record = bytes.indexOf(QByteArray::fromHex("02360300"));
            if (record < 0)
                return false;
            quint8 high = quint8(bytes[record + 7]) ^ 0x10;
            BlockEncoding::permuteEncode(&high, 1);
            s.image.writeAt(block->offset + quint64(record) + 7, QByteArray(1, char(high)));
            // The block's CRC made anew: a byte changed in place fails it,
            // which counts the folder itself.
            resealBlock(block->offset, block->size);
            if (target == Target::HugeCount)
                flip(kHeaderCoveredByte, 0x01);
            break;
        }
        case Target::MapLeafEntryCount:
            flip(nodeLeaf(kNameMapNid).offset + F::kPageCountsOffset, 0x80);
            break;
        case Target::MapSubnode: {
            // The data block of the subnode block's one entry names no
            // block; the trailer's CRC is that of the changed bytes.
            const auto entry = std::find_if(nodes.begin(), nodes.end(), [](const Entry &e) { return e.nid == kNameMapNid; });
            if (entry == nodes.end())
                return false;
            const auto all = s.image.writtenBlocks();
            const auto block = std::find_if(all.begin(), all.end(), [&](const auto &b) { return b.bid == entry->bidSub; });
            if (block == all.end())
                return false;
            flip(block->offset + (F::kUnicode ? 8 : 4) + F::kIdSize + 1, 0x80);
            resealBlock(block->offset, block->size);
            break;
        }
        case Target::DuplicatedEntry:
        case Target::MailIdentifier:
            flipEntry(lastMail, 0, 2);
            break;
        case Target::MailType:
            flipEntry(lastMail, 0, 0, 0x04);
            break;
        case Target::MovedMailSubnodes: {
            const auto entry = std::find_if(nodes.begin(), nodes.end(), [&](const Entry &e) { return e.nid == archive.front(); });
            const auto all = s.image.writtenBlocks();
            const auto block = std::find_if(all.begin(), all.end(), [&](const auto &b) { return b.bid == entry->bidSub; });
            if (entry->bidSub == 0 || block == all.end())
                return false;
            s.image.writeAt(block->offset, QByteArray(qsizetype(RoundUp(block->size + F::kBlockTrailerSize, 64)), '\0'));
            break;
        }
        case Target::MapBucket:
        case Target::MapEntry: {
            // The record is in the entry stream's subnode and in a bucket of
            // the map's heap: the first is in some other block than the second.
            const auto entry = std::find_if(nodes.begin(), nodes.end(), [](const Entry &e) { return e.nid == kNameMapNid; });
            const QByteArray record = target == Target::MapBucket
                ? LtpBytes::u32(0x820D) + LtpBytes::u16(3 << 1) + LtpBytes::u16(0)
                : LtpBytes::u32(0x8083) + LtpBytes::u16(4 << 1) + LtpBytes::u16(2);
            bool found = false;
            for (const auto &b : s.image.writtenBlocks()) {
                if ((b.bid == entry->bidData) != (target == Target::MapBucket))
                    continue;
                QByteArray bytes = s.image.image().mid(qsizetype(b.offset), b.size);
                BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(bytes.data()), bytes.size());
                const qsizetype at = bytes.indexOf(record);
                if (at >= 0) {
                    flip(b.offset + quint64(at), 0x01);
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
            break;
        }
        case Target::MapGuidTwoBytes: {
            // The map's heap holds the GUID stream and the buckets; each
            // bucket record is confirmed by its twin in the entry stream
            // whatever byte of it is put back.
            const auto block = dataBlockOf(kNameMapNid);
            if (block.size == 0)
                return false;
            QByteArray bytes = s.image.image().mid(qsizetype(block.offset), block.size);
            BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(bytes.data()), bytes.size());
            const QUuid &set = PropertySets::kAppointment;
            const qsizetype guid = bytes.indexOf(LtpBytes::u32(set.data1) + LtpBytes::u16(set.data2) + LtpBytes::u16(set.data3)
                                                 + QByteArray(reinterpret_cast<const char *>(set.data4), 8));
            std::vector<qsizetype> buckets;
            for (const QByteArray &record : {LtpBytes::u32(0x820D) + LtpBytes::u16(3 << 1) + LtpBytes::u16(0),
                                             LtpBytes::u32(0x820E) + LtpBytes::u16(3 << 1) + LtpBytes::u16(1),
                                             LtpBytes::u32(0x8083) + LtpBytes::u16(4 << 1) + LtpBytes::u16(2)}) {
                const qsizetype at = bytes.indexOf(record);
                for (qsizetype k = 0; at >= 0 && k < record.size(); ++k)
                    buckets.push_back(at + k);
            }
            const auto pair = guid >= 0 ? CrcTwoBytes::find(bytes.size(), guid, guid + 16, buckets) : std::nullopt;
            if (!pair)
                return false;
            flip(block.offset + quint64(pair->first), pair->firstMask);
            flip(block.offset + quint64(pair->second), pair->secondMask);
            break;
        }
        case Target::RootBlock:
            // A byte of its heap's fill levels, which no reader looks at.
            if (!flipInData(kRootNid, 8))
                return false;
            break;
        case Target::TableIdentifier:
            flipEntry(ContentsTableOf(kArchiveNid), 0, F::kIdSize - 1);
            break;
        case Target::TableIdentifierOlder:
        case Target::TableIdentifierLow:
            olderLeafCopy(ContentsTableOf(kArchiveNid), table({archive.front()}).heapBlocks.front());
            flipEntry(ContentsTableOf(kArchiveNid), 0, target == Target::TableIdentifierLow ? 1 : F::kIdSize - 1);
            break;
        case Target::TemplateIdentifier:
            flipEntry(kTableTemplateNid, 0, 1);
            break;
        case Target::SearchFolderHeap:
            if (!flipInData(kSearchFolderNid, 2))
                return false;
            break;
        case Target::SearchFolderBlock:
            flipEntry(kSearchFolderNid, 1, 3);
            break;
        case Target::SearchFolderParent:
            flipEntry(kSearchFolderNid, 3, 0, 0xFF);
            break;
        case Target::SearchFolderParentFolder:
            flipEntry(kSearchFolderNid, 3, 1, 0x10);
            break;
        case Target::SearchFolderName:
        case Target::OlderSearchFolderName:
            if (!flipInValue(kSearchFolderNid, S::text(QStringLiteral("Unread Mail"))))
                return false;
            break;
        case Target::MailIdentifierOlderPage:
            olderLeafCopy(lastMail, S::mailContent(QStringLiteral("Archive mail, as it was"), QStringLiteral("An older body."),
                                                   {}, {}).heapBlocks.front());
            flipEntry(lastMail, 0, 2);
            break;
        case Target::LeftoverIdentifier: {
            // The mail's entry, and beyond the page's entry count a copy of
            // it left from before; the page's CRC written with it.
            const Entry last = *std::find_if(nodes.begin(), nodes.end(), [&](const Entry &e) { return e.nid == lastMail; });
            typename PstImageBuilder<F>::PageOptions page;
            page.at = staleArea + 0x7000;
            page.entryCount = 1;
            s.image.addNodePage({last, last}, page);
            flip(*page.at + F::kNbtEntrySize, 0x10);
            break;
        }
        case Target::MailClassPointer:
        case Target::ListClassPointer:
            // The class's allocation follows the heap's first, the subject's
            // it: the pointer's index bit 0x20 names the subject.
            if (!changeClassRecord(target == Target::MailClassPointer ? lastMail : kListNid, 4, 0x20))
                return false;
            break;
        case Target::EmptyFolderParent:
        case Target::EmptyFolderParentUnlisted:
            flipEntry(kTasksNid, 3, 0, 0x01);
            break;
        case Target::FolderParent:
            flipEntry(kArchiveNid, 3, 0, 0x01);
            break;
        case Target::FolderIdentifier:
            flipEntry(kArchiveNid, 0, 0, 0x01);
            break;
        case Target::OlderPageFolderIdentifier:
            olderLeafCopy(kArchiveNid, folder("Archive", kArchiveMails - 1).heapBlocks.front());
            flipOlderEntry(kArchiveNid, 0, 3, 0xFF);
            break;
        case Target::FolderTrailerBid: {
            const auto block = dataBlockOf(kArchiveNid);
            const quint64 trailerAt = block.offset + RoundUp(block.size + F::kBlockTrailerSize, 64) - F::kBlockTrailerSize;
            QByteArray trailer = s.image.image().mid(qsizetype(trailerAt), F::kBlockTrailerSize);
            auto *t = reinterpret_cast<uchar *>(trailer.data());
            BlockTrailer<Id> fields = F::readTrailer(t);
            fields.bid = dataBlockOf(lastMail).bid;
            F::writeTrailer(t, fields);
            s.image.writeAt(trailerAt, trailer);
            break;
        }
        case Target::RootParent:
            flipEntry(kRootNid, 3, 1, 0x04);
            break;
        case Target::MovedIntoLostMail:
        case Target::MovedIntoLostMailOlder:
            if (target == Target::MovedIntoLostMailOlder)
                olderLeafCopy(inbox.back());
            if (!destroyData(archive.front()))
                return false;
            flipEntry(inbox.back(), 3, 0, quint8((kInboxNid ^ kArchiveNid) & 0xFF));
            break;
        case Target::LateMailUnreadable:
            if (!flipInData(kLateMailNid, 2))
                return false;
            break;
        case Target::LateMailLost:
            if (!destroyData(kLateMailNid))
                return false;
            break;
        case Target::ListParent:
            flipEntry(kListNid, 3, 1, 0x10);
            break;
        case Target::ListHeap:
            if (!flipInData(kListNid, 2))
                return false;
            break;
        case Target::ListEntryBlock:
            flipEntry(kListNid, 1, 3);
            break;
        case Target::FreeBusyText:
            if (!flipInValue(kFreeBusyNid, S::text(kFreeBusySubject)))
                return false;
            break;
        case Target::TopParent:
            flipEntry(kTopNid, 3, 1, 0x04);
            break;
        case Target::MailNamedTwice:
            break;
        case Target::MailIdentifierBlock:
            flipEntry(lastMail, 1, 3);
            flipEntry(lastMail, 0, 2);
            break;
        case Target::MailBlockCrc:
            flipCrcOf(dataBlockOf(lastMail));
            break;
        case Target::MapBlockCrc:
            flipCrcOf(dataBlockOf(kNameMapNid));
            break;
        case Target::NodeLeafCrc:
            flip(nodeLeaf(lastMail).offset + F::kPageCrcOffset + 2, 0x08);
            break;
        case Target::BlockLeafCrc:
            flip(blockPage(0, leafBid).offset + F::kPageCrcOffset + 1, 0x40);
            break;
        case Target::HeaderCrcFieldCut:
            flip(4, 0x01);
            break;
        case Target::ZeroLeafByte: {
            const auto written = s.image.writtenBlocks();
            const auto leaf = std::find_if(written.begin(), written.end(), [&](const auto &b) { return b.bid == leaves[2]; });
            flip(leaf->offset + 100, 0x20);
            break;
        }
        case Target::OldPageTail:
            break;
        case Target::CrcLess:
        case Target::OldPageTailCrcLess:
        case Target::CrcZeroSome: {
            const auto written = s.image.writtenBlocks();
            for (size_t i = 0; i < written.size(); i += target == Target::CrcZeroSome ? 3 : 1) {
                const auto &b = written[i];
                const quint64 trailerAt = RoundUp(quint64(b.size) + F::kBlockTrailerSize, 64) - F::kBlockTrailerSize;
                QByteArray trailer = s.image.image().mid(qsizetype(b.offset + trailerAt), F::kBlockTrailerSize);
                auto *t = reinterpret_cast<uchar *>(trailer.data());
                BlockTrailer<Id> fields = F::readTrailer(t);
                fields.crc = 0;
                F::writeTrailer(t, fields);
                s.image.writeAt(b.offset + trailerAt, trailer);
            }
            break;
        }
        case Target::CutTail:
        case Target::CutAtTable:
        case Target::ZeroedSector:
        case Target::CutFreeTail:
        case Target::CopiedLeafSector:
            break;
        }
        QByteArray bytes = s.image.image();
        if (target == Target::CutTail) {
            const quint64 from = quint64(bytes.size()) * 8 / 10;
            bytes.truncate(qsizetype(*std::lower_bound(mailStarts.begin(), mailStarts.end(), from)));
        } else if (target == Target::CutAtTable) {
            bytes.truncate(qsizetype(archiveTableAt));
        } else if (target == Target::ZeroedSector) {
            bytes.replace(qsizetype(sectorMailAt), 512, QByteArray(512, '\0'));
        } else if (target == Target::CutFreeTail || target == Target::HeaderCrcCut
                   || target == Target::HeaderCrcFieldCut) {
            bytes.chop(kFreeTail);
        } else if (target == Target::CopiedLeafSector) {
            bytes.replace(qsizetype(RoundUp(copiedLeafAt, 4096)), 4096, QByteArray(4096, '\0'));
        }
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
};

// What the damage to the copied mails' node page is aimed at.
enum class CopyDamage {
    None,
    Padding,        // a byte no entry holds: the Unicode page's padding, an empty ANSI slot
    EntryCount,     // the page's entry count: no page to the scan
    Identifier,     // a byte of the first copy's node identifier on it
    OlderPage,      // the same, with an older copy of the page that held that copy alone
    PageCrc,        // a byte of the page's CRC
};

// Inbox with mails and a copy of each, as a store keeps a copied mail: the
// copy's entry names the mail's data and subnode blocks, and the block
// index counts both references (sharedRefs 3), or fewer, as stores that
// count them short have it (2, as for a block one node names). The mails'
// entries come first in the node index, the copies' last, so the last leaf
// page holds copies whose mails lie on other pages. leftover: an older
// node page in free space still holds, beyond its entry count, the entry
// of a copy of the last mail deleted since.
template <class F>
struct CopiedMailStore {
    using Id = typename F::Id;
    using Entry = NbtEntry<Id>;
    using S = SyntheticStore<F>;
    static constexpr int kMails = F::kNbtSlots;

    TestStore<F> s;
    std::vector<Entry> nodes;
    std::vector<quint32> copies;
    quint64 staleArea = 0;

    CopiedMailStore(bool leftover, quint16 sharedRefs)
    {
        PstImageBuilder<F> &image = s.image;
        image.setCryptMethod(1);
        staleArea = image.nextFreeOffset();
        image.skipTo(staleArea + 0x1000);
        std::vector<quint32> mails;
        for (int i = 0; i < kMails; ++i) {
            mails.push_back(quint32((0x10000 + i) << 5) | 0x04);
            copies.push_back(quint32((0x18000 + i) << 5) | 0x04);
        }
        std::vector<quint32> listed = mails;
        listed.insert(listed.end(), copies.begin(), copies.end());
        add(kRootNid, s.write(PcBuilder().addInt(0x3602, PropType::Int32, 0).build()), kRootNid);
        add(kNameMapNid, s.write(S::nameMap()), 0);
        add(kTopNid, s.write(DamagedStore<F>::folder("Top of Personal Folders", 0)), kRootNid);
        add(kInboxNid, s.write(DamagedStore<F>::folder("Inbox", 2 * kMails)), kTopNid);
        add(ContentsTableOf(kInboxNid), s.write(DamagedStore<F>::table(listed)), 0);
        std::vector<Id> shared;
        for (int i = 0; i < kMails; ++i) {
            const auto blocks = s.write(S::mailContent(QStringLiteral("Mail %1").arg(i),
                                                       QStringLiteral("Body of mail %1.").arg(i), {}, {}));
            add(mails[size_t(i)], blocks, kInboxNid);
            add(copies[size_t(i)], blocks, kInboxNid);
            shared.insert(shared.end(), {blocks.data, blocks.subnodes});
        }
        auto blocks = image.writtenBlocks();
        for (auto &b : blocks) {
            if (std::find(shared.begin(), shared.end(), b.bid) != shared.end())
                b.refs = sharedRefs;
        }
        image.addIndex(blocks, nodes);
        if (leftover) {
            Entry deleted = nodes.back();
            deleted.nid = Id((0x1C000 << 5) | 0x04);
            typename PstImageBuilder<F>::PageOptions page;
            page.at = staleArea + 0x800;
            page.entryCount = 0;
            image.addNodePage({deleted}, page);
            ResealPage(image, *page.at);
        }
    }

    void add(quint32 nid, typename TestStore<F>::Blocks blocks, quint32 parent)
    {
        nodes.push_back({Id(nid), blocks.data, blocks.subnodes, parent});
    }

    bool writeDamaged(CopyDamage damage, const QString &path)
    {
        PstImageBuilder<F> &image = s.image;
        const IndexPage<F> leaf = NodeLeaf<F>(image.image(), copies.back());
        if (leaf.keys.size() < 2 || std::find(copies.begin(), copies.end(), quint32(leaf.keys.front())) == copies.end())
            return false;
        switch (damage) {
        case CopyDamage::None:
            break;
        case CopyDamage::Padding:
            Flip(image, leaf.offset + (F::kUnicode ? quint64(F::kPageCountsOffset + 4)
                                                   : quint64(leaf.keys.size() * F::kNbtEntrySize + 12)),
                 0x01);
            break;
        case CopyDamage::EntryCount:
            Flip(image, leaf.offset + F::kPageCountsOffset, 0x80);
            break;
        case CopyDamage::OlderPage: {
            QByteArray older = image.image().mid(qsizetype(leaf.offset), F::kPageSize);
            older.replace(F::kNbtEntrySize, F::kPageCountsOffset - F::kNbtEntrySize,
                          QByteArray(F::kPageCountsOffset - F::kNbtEntrySize, '\0'));
            older[F::kPageCountsOffset] = 1;
            image.writeAt(staleArea, older);
            ResealPage(image, staleArea);
            Flip(image, leaf.offset + 2, 0x01);
            break;
        }
        case CopyDamage::Identifier:
            Flip(image, leaf.offset + 2, 0x01);
            break;
        case CopyDamage::PageCrc:
            Flip(image, leaf.offset + F::kPageCrcOffset + 3, 0x02);
            break;
        }
        const QByteArray bytes = image.image();
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
};

// The mails of a save, each in the file it went to: its text with the MIME
// boundaries (drawn afresh for each save) taken out.
using Mails = std::multimap<QString, QByteArray>;

// The items of a save's files of one kind, each with its file's path below
// root; split(bytes, add) hands add each item of a file.
template <class Split>
Mails ReadItems(const QString &root, const QString &pattern, const Split &split)
{
    Mails items;
    for (QDirIterator it(root, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            split(f.readAll(), [&](const QByteArray &item) { items.emplace(path.mid(root.size()), item); });
    }
    return items;
}

Mails ReadMails(const QString &root)
{
    static const QRegularExpression boundary(QStringLiteral("boundary=\"([^\"]+)\""));
    return ReadItems(root, QStringLiteral("*.mbox"), [](const QByteArray &all, const auto &add) {
        qsizetype start = 0;
        while (start < all.size()) {
            qsizetype next = all.indexOf("\nFrom ", start);
            next = next < 0 ? all.size() : next + 1;
            QByteArray mail = all.mid(start, next - start);
            for (auto m = boundary.globalMatch(QString::fromLatin1(mail)); m.hasNext();)
                mail.replace(m.next().captured(1).toLatin1(), "BOUNDARY");
            add(mail);
            start = next;
        }
    });
}

// The mails of want that got has not as they were: in the same file, or
// (inAnyFile) in any file.
int MissingMails(const Mails &want, const Mails &got, bool inAnyFile = false)
{
    std::multiset<std::pair<QString, QByteArray>> left;
    for (const auto &m : got)
        left.insert({inAnyFile ? QString() : m.first, m.second});
    int missing = 0;
    for (const auto &m : want) {
        const auto it = left.find({inAnyFile ? QString() : m.first, m.second});
        if (it == left.end())
            ++missing;
        else
            left.erase(it);
    }
    return missing;
}

// The events of a save's calendar files, each in the file it went to,
// without the identifiers drawn afresh for each save.
Mails ReadEvents(const QString &root)
{
    static const QRegularExpression identifiers(QStringLiteral("(^|\r\n)(UID|X-ENTOURAGE_UUID):[^\r]*"));
    return ReadItems(root, QStringLiteral("*.ics"), [](const QByteArray &bytes, const auto &add) {
        const QString all = QString::fromUtf8(bytes);
        for (qsizetype at = all.indexOf(QStringLiteral("BEGIN:VEVENT")); at >= 0;) {
            const qsizetype next = all.indexOf(QStringLiteral("BEGIN:VEVENT"), at + 1);
            QString event = all.mid(at, next < 0 ? -1 : next - at);
            event.remove(identifiers);
            add(event.toUtf8());
            at = next;
        }
    });
}

struct Saved {
    Mails mails;
    Mails events;
    qint64 failed = -1;
    // What each folder counted, by node identifier.
    std::map<quint64, qint64> folders;
    PassOutcome scanned = PassOutcome::None;
    PassOutcome saved = PassOutcome::None;
    quint64 missingBytes = 0;
    qint64 damaged = -1;
    // The folder tree written, below the output folder.
    QStringList dirs;
};

template <class F>
Saved Save(const QString &path)
{
    QMessageSavingThread thread;
    const auto fixedClock = [] { return qint64(1577836800); };
    thread.m_import2002.SetWriterSources(CountingUuids(), fixedClock);
    thread.m_import2003.SetWriterSources(CountingUuids(), fixedClock);
    PassRunner runner(thread);
    QTemporaryDir dest;
    if (!runner.scan(path))
        return {};
    const PassOutcome scanned = thread.lastOutcome();
    if (!runner.save(dest.path()))
        return {};
    Saved saved{ReadMails(thread.lastOutputFolder()), ReadEvents(thread.lastOutputFolder()), thread.lastCounts().failed,
                {}, scanned, thread.lastOutcome(), thread.missingBytes(), thread.lastCounts().damaged, {}};
    const auto &folders = [&]() -> const auto & {
        if constexpr (F::kUnicode)
            return thread.m_import2003.savedFolders();
        else
            return thread.m_import2002.savedFolders();
    }();
    for (const auto &f : folders)
        saved.folders[f.nid] = f.missing + (f.lost ? 1 : 0);
    const QDir out(thread.lastOutputFolder());
    for (QDirIterator it(out.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        saved.dirs << out.relativeFilePath(it.next());
    saved.dirs.sort();
    return saved;
}

// The mails of one folder's file.
Mails MailsOf(const Mails &all, const QString &folder)
{
    Mails of;
    for (const auto &m : all) {
        if (m.first.endsWith(QLatin1Char('/') + folder + QStringLiteral(".mbox")))
            of.insert(m);
    }
    return of;
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(CopyDamage)

class TestDamagedIndex : public QObject {
    Q_OBJECT

private slots:
    void damage2002_data() { damageRows(); }
    void damage2002() { checkDamage<Format2002>(); }
    void damage2003_data() { damageRows(); }
    void damage2003() { checkDamage<Format2003>(); }
    void copiedMails2002_data() { copiedMailRows(); }
    void copiedMails2002() { checkCopiedMails<Format2002>(); }
    void copiedMails2003_data() { copiedMailRows(); }
    void copiedMails2003() { checkCopiedMails<Format2003>(); }
    void periodicDamage2002() { checkPeriodicDamage<Format2002>(); }
    void periodicDamage2003() { checkPeriodicDamage<Format2003>(); }
    void lookAlikeTrailer2002() { checkLookAlikeTrailer<Format2002>(); }
    void lookAlikeTrailer2003() { checkLookAlikeTrailer<Format2003>(); }

private:
    static void damageRows();
    template <class F>
    void checkDamage();
    static void copiedMailRows();
    template <class F>
    void checkCopiedMails();
    template <class F>
    void checkPeriodicDamage();
    template <class F>
    void checkLookAlikeTrailer();
};

void TestDamagedIndex::damageRows()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("movedLeafPage");
    // whole: the intact store's output with 0 failed; else each mail that
    // does not come back counts once, neither less nor more.
    QTest::addColumn<bool>("whole");

    QTest::newRow("intact") << Target::None << false << true;
    // A page whose tail is damaged is no page to the scan: its entries come
    // from the index, each one checked.
    QTest::newRow("node leaf page, entry count") << Target::NodeLeafEntryCount << false << true;
    QTest::newRow("node leaf page, page type") << Target::NodeLeafPageType << false << true;
    // Lost: the folder's contents table still lists the mails.
    QTest::newRow("node leaf page zeroed") << Target::NodeLeafZeroed << false << false;
    QTest::newRow("node leaf entry's data block") << Target::NodeLeafEntry << false << false;
    // Written in Lost&Found: its folder's table says where it belongs.
    QTest::newRow("node leaf entry's parent") << Target::NodeLeafParent << false << false;
    // The copy the index names, whatever the pages above its leaf.
    QTest::newRow("block root page") << Target::BlockRootPage << true << true;
    QTest::newRow("block level-1 page") << Target::BlockLevel1Page << true << true;
    QTest::newRow("block level-1 page beyond use") << Target::BlockLevel1Count << false << true;
    // Without the index the scan's pages decide; the stale table copy
    // counts nothing.
    QTest::newRow("header, no index") << Target::HeaderCrc << false << true;
    QTest::newRow("file cut at 80 %") << Target::CutTail << false << false;
    // Archive's table is lost, and its stale copy names a mail deleted
    // since: the folder's count decides.
    QTest::newRow("file cut at a contents table") << Target::CutAtTable << false << false;
    QTest::newRow("sector zeroed") << Target::ZeroedSector << false << false;
    // Every mail comes back, and Archive's table, read whole, lists them
    // all: the count it no longer agrees with is the damage.
    QTest::newRow("folder's content count") << Target::FolderCount << false << true;
    // Every mail comes back, but the header records a longer file: what lay
    // in the missing bytes is lost, so both passes are partial.
    QTest::newRow("cut file") << Target::CutFreeTail << false << true;
    // A damaged header proves no length: the same cut is not reported. A
    // byte of its CRC field alone leaves what it records as written.
    QTest::newRow("cut file, header CRC fails") << Target::HeaderCrcCut << false << true;
    QTest::newRow("cut file, a byte of the header's CRC") << Target::HeaderCrcFieldCut << false << true;
    // The map's entry has no parent, as the store's own nodes have none:
    // taken all the same, and the appointments' times come back.
    QTest::newRow("map-node leaf entry") << Target::MapLeafEntryCount << false << true;
    // The map cannot be read whole: the appointments, whose named
    // properties it no longer resolves, are written and counted.
    QTest::newRow("map subnode") << Target::MapSubnode << false << false;
    // The older page names the mail by its own identifier: the damaged
    // page's entry of another node with the same data block is that entry.
    QTest::newRow("duplicated entry") << Target::DuplicatedEntry << false << true;
    // In the rows below the page's or block's CRC fits the damaged bytes.
    // Archive's nodes are as many as its count with a deleted mail's among
    // them: only those the index names are its mails, and one is lost. A
    // moved mail's older entry makes no folder's mail lost.
    QTest::newRow("deleted copy") << Target::DeletedCopy << false << false;
    // Without the index: a count of more mails than the store has nodes is
    // damage, no loss; every mail comes back.
    QTest::newRow("huge count") << Target::HugeCount << false << true;
    // The leaf's data fails its CRC: its intact copy is read instead.
    QTest::newRow("zeroed sector in a data block with a copy") << Target::CopiedLeafSector << false << true;
    // A CRC of 0 is none, on every block or on some: no damage.
    QTest::newRow("CRC-less store") << Target::CrcLess << false << true;
    QTest::newRow("CRC 0 on some blocks") << Target::CrcZeroSome << false << true;
    // One byte of the name-to-id map, its block's CRC failing: the other
    // copy of each entry confirms the appointments' times, and the entry
    // that changed is one no item holds.
    QTest::newRow("map bucket") << Target::MapBucket << false << true;
    QTest::newRow("map entry no item holds") << Target::MapEntry << false << true;
    // Two bytes of the appointment set's GUID whose CRC is that of one
    // byte of a bucket record: put back, that byte changes no GUID, but
    // the GUID as read is no well-known set, only near one. The
    // appointments, which lose their times, are counted.
    QTest::newRow("map GUID, two bytes placed as one elsewhere") << Target::MapGuidTwoBytes << false << false;
    // The moved mail is written without its attachment and counted once:
    // losing its subnode block makes it no older copy of itself.
    QTest::newRow("moved mail's subnode block") << Target::MovedMailSubnodes << false << false;
    // The root folder's block fails its CRC: it gives no folder, and
    // writes nothing.
    QTest::newRow("root folder's block") << Target::RootBlock << false << true;
    // An identifier one byte off on a leaf page whose CRC fails: the table
    // is Archive's, and names no lost folder; the mail, written in its
    // folder, is the one the table lists (read, in the store holding a
    // deleted mail's node, as its nodes disagree with its count).
    QTest::newRow("contents table's identifier") << Target::TableIdentifier << false << true;
    QTest::newRow("mail's identifier") << Target::MailIdentifier << false << true;
    QTest::newRow("mail's identifier, its type bits") << Target::MailType << false << true;
    // The mail whose identifier changed lost its data too: still counted.
    QTest::newRow("mail's identifier and data block") << Target::MailIdentifierBlock << false << false;
    // A byte of a recorded CRC alone changed: the data it covers is as
    // written, and nothing counts.
    QTest::newRow("a byte of a mail's block CRC") << Target::MailBlockCrc << false << true;
    QTest::newRow("a byte of the map's block CRC") << Target::MapBlockCrc << false << true;
    QTest::newRow("a byte of a node leaf page's CRC") << Target::NodeLeafCrc << false << true;
    QTest::newRow("a byte of a block leaf page's CRC") << Target::BlockLeafCrc << false << true;
    // The identifier's upper bytes in a Unicode store are padding; and a
    // table one byte from Archive's is Archive's, though an older page still
    // names Archive's table as it was (an older version of its data): no
    // lost folder. Nor is one byte from the store's template.
    QTest::newRow("contents table's identifier, an older page naming it") << Target::TableIdentifierOlder << false << true;
    QTest::newRow("contents table's identifier, a low byte, an older page naming it")
        << Target::TableIdentifierLow << false << true;
    QTest::newRow("contents table template's identifier") << Target::TemplateIdentifier << false << true;
    // The root folder has no parent: its entry's names no lost folder.
    QTest::newRow("root folder's parent") << Target::RootParent << false << true;
    // A mail lost, and another moved by its parent byte into the lost
    // mail's folder, one byte from the lost one's identifier: the moved
    // mail is Inbox's (its table lists it) and stands in for none, written
    // in Archive or, where an older page still names it in Inbox, there.
    QTest::newRow("a mail lost, another moved into its folder") << Target::MovedIntoLostMail << false << false;
    QTest::newRow("a mail lost, another moved into its folder, an older page naming it")
        << Target::MovedIntoLostMailOlder << false << false;
    // A mail that Archive's table and count do not know yet: its data
    // unreadable, or lost, it still counts.
    QTest::newRow("late mail's heap") << Target::LateMailUnreadable << false << false;
    QTest::newRow("late mail's data block") << Target::LateMailLost << false << false;
    // Items no save writes lose nothing a save gives: a list moved to
    // Lost&Found names no lost folder; one whose properties do not read, or
    // whose entry names no block, is a list by its folder's table; a
    // free/busy message whose class reads is one, whatever else is damaged.
    QTest::newRow("list's parent") << Target::ListParent << false << true;
    QTest::newRow("list's heap") << Target::ListHeap << false << true;
    QTest::newRow("list's data block identifier") << Target::ListEntryBlock << false << true;
    QTest::newRow("free/busy message's subject") << Target::FreeBusyText << false << true;
    // A class read from a block that fails its CRC is no witness of the
    // item's kind: the mail whose class reads as its subject is lost, as
    // Archive's table lists a note; the list's table row says it is a list.
    QTest::newRow("mail's class pointer, its table listing a note") << Target::MailClassPointer << false << false;
    QTest::newRow("list's class pointer") << Target::ListClassPointer << false << true;
    // The top folder lands at the top whatever its parent: the root
    // folder's hierarchy table lists it, and the parent it names is no
    // lost folder.
    QTest::newRow("top folder's parent") << Target::TopParent << false << true;
    // The mail is written from its other entry: no loss, though one entry
    // names no block (the intact store is this one).
    QTest::newRow("mail named twice") << Target::MailNamedTwice << false << true;
    // A trailer naming another block's identifier: the index names the
    // block, and what the scan filed under that identifier is not its data.
    QTest::newRow("folder block's trailer identifier") << Target::FolderTrailerBid << false << true;
    // A page whose CRC fails proves nothing about the blocks written over
    // its first bytes, CRCs or none.
    QTest::newRow("old index page's tail behind blocks") << Target::OldPageTail << false << true;
    QTest::newRow("old index page's tail behind blocks, no block CRCs") << Target::OldPageTailCrcLess << false << true;
    // Zeros have CRC 0: a changed byte among them is damage where the
    // store's writer sets CRCs.
    QTest::newRow("a byte of a block of zeros") << Target::ZeroLeafByte << false << false;
    // A search folder that no longer reads: its folder is lost, and counts.
    QTest::newRow("search folder's heap") << Target::SearchFolderHeap << false << false;
    QTest::newRow("search folder's name") << Target::SearchFolderName << false << false;
    // Its entry names a block the file does not hold, or a parent no
    // folder node has (it is then listed nowhere): it is lost, and counts
    // once, not also for the folder its parent names.
    QTest::newRow("search folder's data block identifier") << Target::SearchFolderBlock << false << false;
    QTest::newRow("search folder's parent") << Target::SearchFolderParent << false << false;
    QTest::newRow("search folder's parent, a folder's identifier") << Target::SearchFolderParentFolder << false << false;
    // A search folder the index does not name, which only an older page
    // holds, is given by the save all the same: its damage counts.
    QTest::newRow("older search folder's name") << Target::OlderSearchFolderName << false << false;
    // The walk writes the mail twice: the older version an older page
    // holds (the index names no entry of its identifier), and the live one
    // under the damaged identifier, which Archive's table does not list;
    // or the mail and a leftover copy of its entry whose identifier is
    // damaged, of the same blocks. The second one counts damaged.
    QTest::newRow("mail's identifier, an older page naming its older data") << Target::MailIdentifierOlderPage << false << false;
    QTest::newRow("a leftover copy of a mail's entry, its identifier") << Target::LeftoverIdentifier << false << false;
    // A folder's parent on the index's page names no folder: put back, the
    // byte that explains the page's failing CRC names the top folder, whose
    // hierarchy table lists the folder, which lies there with its items.
    QTest::newRow("empty folder's parent") << Target::EmptyFolderParent << false << true;
    QTest::newRow("folder's parent") << Target::FolderParent << false << true;
    // No table says where it belongs: the empty folder, listed nowhere,
    // counts failed.
    QTest::newRow("empty folder's parent, no table listing it") << Target::EmptyFolderParentUnlisted << false << false;
    // A folder's identifier on the index's page: put back, the byte names
    // the folder the top folder's table lists, with its items.
    QTest::newRow("folder's identifier") << Target::FolderIdentifier << false << true;
    // On an older page the index does not name, a byte of a folder's
    // identifier: put back, it names the folder its parent's hierarchy
    // table lists, whose older version the entry is, no folder of its own.
    QTest::newRow("older page: folder's identifier") << Target::OlderPageFolderIdentifier << false << true;
}

template <class F>
void TestDamagedIndex::checkDamage()
{
    QFETCH(Target, target);
    QFETCH(bool, movedLeafPage);
    QFETCH(bool, whole);

    const bool deletedCopy = target == Target::DeletedCopy || target == Target::MovedMailSubnodes
        || target == Target::MailIdentifier || target == Target::MailIdentifierBlock || target == Target::MailType;
    Extras extras;
    extras.lateMail = target == Target::LateMailUnreadable || target == Target::LateMailLost;
    extras.unwritten = target == Target::ListParent || target == Target::ListHeap || target == Target::ListEntryBlock
        || target == Target::FreeBusyText || target == Target::MailClassPointer || target == Target::ListClassPointer;
    extras.tableTemplate = target == Target::TemplateIdentifier;
    extras.rootSubfolders = target == Target::TopParent;
    extras.mailNamedTwice = target == Target::MailNamedTwice;
    extras.searchFolder = target == Target::SearchFolderHeap || target == Target::SearchFolderName
        || target == Target::SearchFolderBlock || target == Target::SearchFolderParent
        || target == Target::SearchFolderParentFolder;
    extras.searchFolderOlderPage = target == Target::OlderSearchFolderName;
    extras.oldPageTail = target == Target::OldPageTail || target == Target::OldPageTailCrcLess;
    extras.zeroLeaf = target == Target::ZeroLeafByte;
    extras.emptyFolder = target == Target::EmptyFolderParent || target == Target::EmptyFolderParentUnlisted;
    extras.topSubfolders = target == Target::EmptyFolderParent || target == Target::FolderParent
        || target == Target::FolderIdentifier || target == Target::OlderPageFolderIdentifier;
    DamagedStore<F> store(movedLeafPage, target == Target::DuplicatedEntry, deletedCopy, extras);
    QTemporaryDir dir;
    const QString intactPath = dir.filePath("intact.pst");
    const QString damagedPath = dir.filePath("damaged.pst");
    int mailsOnPage = 0;
    QVERIFY(store.writeDamaged(Target::None, intactPath, mailsOnPage));
    const Saved intact = Save<F>(intactPath);
    QCOMPARE(intact.failed, 0);
    QCOMPARE(intact.damaged, 0);
    // The deleted mail is written too; the moved one once.
    QCOMPARE(int(intact.mails.size()), kInboxMails + kArchiveMails + (deletedCopy ? 1 : 0) + (extras.lateMail ? 1 : 0));
    QCOMPARE(intact.missingBytes, quint64(0));
    QCOMPARE(intact.scanned, PassOutcome::Finished);
    QCOMPARE(intact.saved, PassOutcome::Finished);
    QCOMPARE(int(intact.events.size()), kAppointments);
    QVERIFY(intact.events.begin()->second.contains("DTSTART:20200601T090000Z"));

    QVERIFY(store.writeDamaged(target, damagedPath, mailsOnPage));
    const Saved damaged = Save<F>(damagedPath);
    QVERIFY(damaged.failed >= 0 && damaged.damaged >= 0);
    // A file shorter than the length its intact header records lacks the
    // rest: both passes say so, even with nothing counted failed. Otherwise
    // the scan is partial where the save is: it meets the same items, but
    // for a table or data a scan does not read (the moved mail lost its
    // recipient table, which a save needs for the To it names; an
    // attachment's data).
    const bool headerProves = target != Target::HeaderCrc && target != Target::HeaderCrcCut && target != Target::HugeCount;
    const quint64 cut = headerProves ? quint64(QFileInfo(intactPath).size() - QFileInfo(damagedPath).size()) : 0;
    QCOMPARE(damaged.missingBytes, cut);
    QCOMPARE(damaged.saved,
             damaged.failed > 0 || damaged.damaged > 0 || cut ? PassOutcome::PartialSave : PassOutcome::Finished);
    const bool scanMeetsIt = damaged.saved == PassOutcome::PartialSave && target != Target::MovedMailSubnodes
        && target != Target::ZeroLeafByte;
    QCOMPARE(damaged.scanned, cut || scanMeetsIt ? PassOutcome::PartialScan : PassOutcome::Finished);
    const int missing = MissingMails(intact.mails, damaged.mails) + MissingMails(intact.events, damaged.events);
    if (whole) {
        QCOMPARE(damaged.failed, 0);
        QCOMPARE(damaged.damaged, 0);
        QVERIFY(damaged.mails == intact.mails);
        QVERIFY(damaged.events == intact.events);
        QCOMPARE(damaged.dirs, intact.dirs);
        return;
    }
    if (target == Target::MailIdentifierOlderPage || target == Target::LeftoverIdentifier) {
        QCOMPARE(damaged.failed, 0);
        QCOMPARE(damaged.damaged, 1);
        QCOMPARE(MissingMails(intact.mails, damaged.mails), 0);
        QCOMPARE(MissingMails(damaged.mails, intact.mails), 1);
        return;
    }
    if (target == Target::EmptyFolderParentUnlisted) {
        QVERIFY(intact.dirs.contains(QStringLiteral("Top of Personal Folders/Tasks")));
        QVERIFY(!damaged.dirs.contains(QStringLiteral("Top of Personal Folders/Tasks")));
        QCOMPARE(damaged.failed, 1);
        QCOMPARE(damaged.damaged, 0);
        QVERIFY(damaged.mails == intact.mails);
        return;
    }
    if (extras.searchFolder || extras.searchFolderOlderPage) {
        QVERIFY(intact.dirs.contains(QStringLiteral("Unread Mail")));
        QVERIFY(!damaged.dirs.contains(QStringLiteral("Unread Mail")));
        QCOMPARE(damaged.failed + damaged.damaged, 1);
        QVERIFY(damaged.mails == intact.mails);
        return;
    }
    // Each item that does not come back as it was counts once: damaged when
    // it is written, failed when not.
    QVERIFY(missing > 0);
    QCOMPARE(damaged.failed + damaged.damaged, qint64(missing));
    const qint64 notWritten = qint64(intact.mails.size() + intact.events.size())
        - qint64(damaged.mails.size() + damaged.events.size());
    QVERIFY2(damaged.failed >= notWritten,
             qPrintable(QStringLiteral("%1 not written, %2 failed").arg(notWritten).arg(damaged.failed)));
    // A mail written without what it lost, or met and not read, counts as
    // an item, not as its folder's loss.
    if (target == Target::MovedMailSubnodes || target == Target::LateMailUnreadable || target == Target::MailClassPointer
        || target == Target::ZeroLeafByte)
        return;
    // Counted for the folder whose mails they are.
    for (const auto &[nid, name] : {std::pair(kInboxNid, "Inbox"), std::pair(kArchiveNid, "Archive")}) {
        const int lost = MissingMails(MailsOf(intact.mails, name), MailsOf(damaged.mails, name));
        const auto counted = damaged.folders.find(nid);
        QCOMPARE(counted == damaged.folders.end() ? 0 : counted->second, qint64(lost));
    }
    // Nothing but the intact store's mails.
    QCOMPARE(MissingMails(damaged.mails, intact.mails, true), 0);
    if (target == Target::NodeLeafZeroed)
        QCOMPARE(missing, mailsOnPage);
}

void TestDamagedIndex::copiedMailRows()
{
    QTest::addColumn<CopyDamage>("damage");
    QTest::addColumn<bool>("leftover");
    QTest::addColumn<int>("sharedRefs");
    // A page whose CRC fails, or that the scan cannot take, still names
    // every copy: the copies share blocks the block index counts twice.
    QTest::newRow("padding byte") << CopyDamage::Padding << false << 3;
    QTest::newRow("entry count") << CopyDamage::EntryCount << false << 3;
    // The changed identifier names the first copy's mail once, under another
    // identifier; with an older page that still names the copy itself, the
    // changed entry is a third node of blocks counted twice, and left out.
    QTest::newRow("node identifier") << CopyDamage::Identifier << false << 3;
    QTest::newRow("node identifier, older page") << CopyDamage::OlderPage << false << 3;
    // A deleted copy's entry beyond a page's count holds no reference.
    QTest::newRow("padding byte, a deleted copy's entry left") << CopyDamage::Padding << true << 3;
    // Blocks counting fewer references than the nodes naming them: the
    // count proves nothing, and the byte that explains the page's failing
    // CRC, outside every entry, leaves none in doubt; a byte of the CRC
    // alone leaves the page intact.
    QTest::newRow("padding byte, fewer references") << CopyDamage::Padding << false << 2;
    QTest::newRow("entry count, fewer references") << CopyDamage::EntryCount << false << 2;
    QTest::newRow("a byte of the page's CRC, fewer references") << CopyDamage::PageCrc << false << 2;
}

// Every mail and every copy is saved once, with 0 failed.
template <class F>
void TestDamagedIndex::checkCopiedMails()
{
    QFETCH(CopyDamage, damage);
    QFETCH(bool, leftover);
    QFETCH(int, sharedRefs);
    CopiedMailStore<F> store(leftover, quint16(sharedRefs));
    QTemporaryDir dir;
    const QString intactPath = dir.filePath("intact.pst");
    const QString damagedPath = dir.filePath("damaged.pst");
    QVERIFY(store.writeDamaged(CopyDamage::None, intactPath));
    const Saved intact = Save<F>(intactPath);
    QCOMPARE(intact.failed, 0);
    QCOMPARE(int(intact.mails.size()), 2 * CopiedMailStore<F>::kMails + (leftover ? 1 : 0));

    QVERIFY(store.writeDamaged(damage, damagedPath));
    const Saved damaged = Save<F>(damagedPath);
    QCOMPARE(damaged.failed, 0);
    QCOMPARE(damaged.damaged, 0);
    QCOMPARE(MissingMails(intact.mails, damaged.mails), 0);
    QCOMPARE(int(damaged.mails.size()), int(intact.mails.size()));
}

// One bit flipped every 8 KiB where the blocks lie, as a failing disk
// leaves them: most blocks fail their CRC, and each one is damage all the
// same. No mail that changed passes as saved whole.
template <class F>
void TestDamagedIndex::checkPeriodicDamage()
{
    constexpr int kMails = 4;
    SyntheticStore<F> store;
    const quint32 inbox = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Inbox"));
    for (int i = 0; i < kMails; ++i)
        store.addMail(inbox, QStringLiteral("Photos %1").arg(i), QStringLiteral("See attached."),
                      QStringLiteral("photo.jpg"), Pattern(8 * TestStore<F>::kMaxBlockData, i));
    const quint64 blocksEnd = store.image().nextFreeOffset();
    QTemporaryDir dir;
    const QString intactPath = dir.filePath("intact.pst");
    const QString damagedPath = dir.filePath("damaged.pst");
    QVERIFY(store.writeTo(intactPath));
    const Saved intact = Save<F>(intactPath);
    QCOMPARE(intact.failed, 0);
    QCOMPARE(int(intact.mails.size()), kMails);

    QByteArray bytes = store.image().image();
    for (quint64 at = PstImageBuilder<F>::kFirstFreeOffset + 100; at < blocksEnd; at += 8192)
        bytes[qsizetype(at)] = char(bytes[qsizetype(at)] ^ 0x08);
    QFile file(damagedPath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const Saved damaged = Save<F>(damagedPath);
    const int changed = MissingMails(intact.mails, damaged.mails);
    QVERIFY(changed > 0);
    QVERIFY2(damaged.failed + damaged.damaged >= changed,
             qPrintable(QStringLiteral("%1 changed, %2 failed, %3 damaged").arg(changed).arg(damaged.failed).arg(damaged.damaged)));
    const qint64 notWritten = qint64(intact.mails.size()) - qint64(damaged.mails.size());
    QVERIFY2(damaged.failed >= notWritten,
             qPrintable(QStringLiteral("%1 not written, %2 failed").arg(notWritten).arg(damaged.failed)));
}

// The bytes of the attachment of a mail's text: its base64 lines.
QByteArray AttachmentOf(const QByteArray &mail)
{
    const qsizetype part = mail.indexOf("photo.jpg");
    const qsizetype from = part < 0 ? -1 : mail.indexOf("\n\n", part);
    const qsizetype to = from < 0 ? -1 : mail.indexOf("\n--", from);
    return to < 0 ? QByteArray() : QByteArray::fromBase64(mail.mid(from + 2, to - from - 2));
}

// The attachment's last full data block fails its CRC, and an older block
// index leaf page in free space reads, 16 bytes at a time, as holding a
// trailer of that block: one entry's byte count and reference count and
// the next entry's identifier (and its offset, as the ANSI format has it;
// 0 padding, as the Unicode one has it) fall on a trailer's fields. The
// page is no block: the mail is written from the block that fails, and
// counted damaged.
template <class F>
void TestDamagedIndex::checkLookAlikeTrailer()
{
    using Id = typename F::Id;
    DamagedStore<F> store(false, false, false);
    QVERIFY(store.leaves.size() == 3);
    QTemporaryDir dir;
    const QString intactPath = dir.filePath("intact.pst");
    const QString damagedPath = dir.filePath("damaged.pst");
    int mailsOnPage = 0;
    QVERIFY(store.writeDamaged(Target::None, intactPath, mailsOnPage));
    const Saved intact = Save<F>(intactPath);
    QCOMPARE(intact.damaged, 0);

    PstImageBuilder<F> &image = store.s.image;
    std::vector<typename PstImageBuilder<F>::IndexBlock> leaves;
    // The live blocks, written before the stale copies of some.
    for (const Id bid : store.leaves) {
        const auto all = image.writtenBlocks();
        leaves.push_back(*std::find_if(all.begin(), all.end(), [&](const auto &b) { return b.bid == bid; }));
    }
    QVERIFY(leaves.size() == 3);
    const auto last = leaves.back();
    // The entry whose counts start the trailer: the first of the page in
    // the Unicode format, the second in the ANSI one, where the 16-byte
    // steps of the scan meet them.
    const quint64 pageAt = PstImageBuilder<F>::kFirstFreeOffset + 0xE000;
    const int slot = F::kUnicode ? 0 : 1;
    const quint64 trailerAt = pageAt + quint64(slot * F::kBtEntrySize + 2 * F::kIdSize);
    const quint64 start = (trailerAt - last.size) / 64 * 64;
    std::vector<typename PstImageBuilder<F>::IndexBlock> entries(leaves.end() - 2 - slot, leaves.end());
    entries[size_t(slot)].refs = BlockSignature(start, last.bid);
    QCOMPARE(image.addBlockLeafPage(entries, pageAt), pageAt);
    QCOMPARE(F::readTrailer(reinterpret_cast<const uchar *>(image.image().constData()) + trailerAt).bid, Id(last.bid));
    Flip(image, last.offset + 100, 0x01);
    QVERIFY(store.writeDamaged(Target::None, damagedPath, mailsOnPage));

    const Saved damaged = Save<F>(damagedPath);
    QCOMPARE(damaged.failed, 0);
    QCOMPARE(damaged.damaged, 1);
    QCOMPARE(MissingMails(intact.mails, damaged.mails), 1);
    QCOMPARE(MissingMails(damaged.mails, intact.mails), 1);
    // The attachment as the block that fails holds it.
    QByteArray leaf = image.image().mid(qsizetype(last.offset), last.size);
    BlockEncoding::permuteDecode(reinterpret_cast<quint8 *>(leaf.data()), leaf.size());
    QByteArray expected = store.attachment;
    expected.replace(2 * last.size, last.size, leaf);
    bool found = false;
    for (const auto &m : damaged.mails) {
        if (m.second.contains("photo.jpg")) {
            QCOMPARE(AttachmentOf(m.second), expected);
            found = true;
        }
    }
    QVERIFY(found);
}

QTEST_GUILESS_MAIN(TestDamagedIndex)
#include "tst_damagedindex.moc"
