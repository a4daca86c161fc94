#include "engine/ImportMails.h"

#include "browse/FolderRecords.h"
#include "engine/RunState.h"
#include "engine/StoreCodePage.h"
#include "items/ItemClassification.h"
#include "items/ItemDecoder.h"
#include "store/NodeTypes.h"
#include "writers/MessageBuffer.h"

#include <QtEndian>

#include <fcntl.h>


namespace {

const QByteArray kRootItemName = QByteArrayLiteral("Main Identity");

bool IsPlacedKind(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Mail:
    case ItemKind::Appointment:
    case ItemKind::Contact:
    case ItemKind::Journal:
    case ItemKind::StickyNote:
    case ItemKind::Task:
    case ItemKind::DistList:
        return true;
    default:
        return false;
    }
}

// A folder node that stands for a folder of its own: not the store's node
// nor the root folder, which give no folder and write nothing.
bool GivesAFolder(quint64 nid)
{
    return NodeTypes::isAnyFolder(nid) && nid != NodeTypes::kRootFolder;
}

bool HasBody(const PstMessageFields &m)
{
    return !m.body.isNull() || !m.bodyHtml.isNull() || !m.rtfCompressed.isNull();
}

// An item worth keeping from a node of the tested range.
bool IsUsable(const PstItem *item)
{
    if (!item)
        return false;
    if (item->folder || (IsPlacedKind(item->kind) && item->kind != ItemKind::Mail))
        return true;
    return item->kind == ItemKind::Mail
        && (!item->attachments.empty() || (item->message && HasBody(*item->message)));
}

// A mail without attachments, subject, topic or body holds nothing to write.
bool IsEmptyMail(const PstItem &item)
{
    if (!item.attachments.empty())
        return false;
    const PstMessageFields *m = item.message.get();
    return !m || !((m->subject && !m->subject->text.isNull()) || !m->conversationTopic.isNull() || HasBody(*m));
}

// A mail the save writes, when the walk places it.
bool IsMailToWrite(const PstItem &item)
{
    return !item.folder && item.kind == ItemKind::Mail && !IsEmptyMail(item);
}

// Whether a mail's entry likely fits one piece of the message buffer, the
// most a worker builds: base64 makes 4 bytes of 3 and adds a line end to
// every 76, and the header fields and part headers take some room. A mail
// that would not fit is built by the walk, never built twice.
bool EntryFitsOnePiece(const PstItem &item)
{
    constexpr qint64 kOwnText = 16 * 1024;
    return DecodedItemBytes(item) * 4 / 3 * 77 / 76 + kOwnText < MessageBuffer::kPieceSize;
}

} // namespace

QString WalkCaption(WriterMode mode)
{
    return mode == WriterMode::Save ? QStringLiteral("Saving in progress. Please wait...")
                                    : QStringLiteral("Scanning in progress. Please wait...");
}

template <class F>
ImportMails<F>::ImportMails(QObject *parent)
    : CImportMails(parent), PstStoreReader<F>(), PstItemReader<F>(static_cast<PstStoreReader<F> &>(*this)),
      m_dispatch(static_cast<ListEntrySink<F> &>(*this))
{
    m_reports.setSink([this](const FolderReport<F> &report) { reportFolder(report); });
}

template <class F>
void ImportMails<F>::Walk(PstScanData<F> &data, NodeReader<F> &reader, const PassSettings &settings)
{
    const bool scan = settings.mode != WriterMode::Save;
    startWalk(settings);
    m_pScanData = &data;
    m_pCursorNode = data.firstTopLevel();
    if (!m_pCursorNode) {
        m_pScanData = nullptr;
        flushReports();
        return;
    }

    m_placement.clear();
    m_itemsDone.assign(size_t(data.tree.nodeCount()), false);
    m_itemsDamaged.assign(m_itemsDone.size(), false);
    m_nodesPlaced.assign(m_itemsDone.size(), false);
    m_checkStatesIndexed = false;
    this->m_nPstFileSize = reader.fileSize();

    bool pending = true;
    while (data.namedPropMap.empty() && pending)
        reader.LoadNamedPropertyMap(data, pending);
    this->SetNameMapPending(pending);
    if constexpr (!F::kUnicode) {
        m_nStoreCodePage = StoreCodePage(data, reader);
        g_nStoreCodePage = m_nStoreCodePage;
    }

    std::vector<std::unique_ptr<NodeReader<F>>> workers;
    const int threads = m_decodeThreads < 0 ? DefaultDecodeThreads(data.tree.nodeCount()) : m_decodeThreads;
    for (int i = 0; threads > 1 && i < threads; ++i) {
        std::unique_ptr<NodeReader<F>> worker = reader.forWorker();
        if (!worker) {
            workers.clear();
            break;
        }
        workers.push_back(std::move(worker));
    }
    if (workers.empty())
        walkInOrder(reader, settings);
    else
        walkOnPool(std::move(workers), reader, settings);

    // The writers keep their files open from item to item: closed here,
    // before the calendar and contact files are closed and gathered.
    m_dispatch.finish(m_counts);
    m_counts.failed += damagedItemsLost(data, reader);
    // What the walked folders hold that no node of the tree gives: the
    // save could not write it, the scan could not read it; and what the
    // walk wrote twice, once from an entry whose identifier is damaged.
    if (!g_bAbortProcess.load(std::memory_order_relaxed)) {
        m_counts.failed += m_contents.countMissing(data, reader, !settings.saveCheckedOnly, [this](const Node &n) {
            return n.serial < m_nodesPlaced.size() && m_nodesPlaced[n.serial];
        });
        m_counts.damaged += m_contents.writtenTwice();
    }

    m_placement.clear();
    std::vector<bool>().swap(m_itemsDone);
    std::vector<bool>().swap(m_itemsDamaged);
    std::vector<bool>().swap(m_nodesPlaced);
    m_pScanData = nullptr;
    m_pCursorNode = nullptr;
    g_bLostAndFoundItem = false;
    m_counts.failed += m_outputFolders.failedCount();
    if (scan)
        m_reports.lostAndFound();
    flushReports();
}

// Every walk, also one that finds nothing to walk, starts from nothing.
template <class F>
void ImportMails<F>::startWalk(const PassSettings &settings)
{
    reportWalkStart(g_nNodeCounter, WalkCaption(settings.mode));
    m_counts = {};
    m_pCurrentItem.reset();
    m_outputDir = {};
    if (settings.mode == WriterMode::Save)
        m_outputFolders.start(settings.outputRoot);
    m_dispatch.start(settings.mode);
    m_contents.start();
    m_reports.start();
}

template <class F>
void ImportMails<F>::walkInOrder(NodeReader<F> &reader, const PassSettings &settings)
{
    const bool scan = settings.mode != WriterMode::Save;
    while (m_pCursorNode && !g_bAbortProcess.load(std::memory_order_relaxed)) {
        Node *node = m_pCursorNode;
        reportWalkStep();
        g_bLostAndFoundItem = false;
        this->m_pCurrentNode = node;

        const NodeFilter filter = filterNode(node, settings);
        if (!filter.skip) {
            DecodedNode<F> decoded;
            DecodeUsable(*m_pScanData, *node, reader, decoded);
            if (!cutByStop(decoded))
                takeDecoded(node, decoded, settings, filter.lostAndFoundOnly);
        }

        m_pCurrentItem.reset();
        int foldersLeft = 0;
        m_pCursorNode = nextNode(node, foldersLeft);
        for (; scan && foldersLeft > 0; --foldersLeft)
            reportParentChanged();
    }
}

// The walk as above, with the nodes decoded ahead on the pool's threads
// (and in a save a small mail's entry built there too); the walk takes them
// back in its own order and does all the rest itself, as above.
template <class F>
void ImportMails<F>::walkOnPool(std::vector<std::unique_ptr<NodeReader<F>>> workers, NodeReader<F> &reader,
                                const PassSettings &settings)
{
    const bool scan = settings.mode != WriterMode::Save;
    // Lookups by identifier from several threads need the index first.
    m_pScanData->tree.buildIndex();
    PstScanData<F> &data = *m_pScanData;
    DecodePool<F> pool(std::move(workers),
                       [&data, scan](const Node &node, NodeReader<F> &reader, QByteArray &room, DecodedNode<F> &out) {
                           DecodeUsable(data, node, reader, out);
                           if (!scan && !out.tooLarge && out.item && IsMailToWrite(*out.item)
                               && EntryFitsOnePiece(*out.item)) {
                               out.mailBuilt = MailWriter<F>::BuildMailboxEntry(*out.item, room, out.mail,
                                                                               MessageBuffer::kPieceSize);
                           }
                           if (!out.mailBuilt)
                               out.mail = {};
                       });

    Node *cursor = m_pCursorNode;
    while (!g_bAbortProcess.load(std::memory_order_relaxed)) {
        for (; cursor && !pool.full(); ) {
            const NodeFilter filter = filterNode(cursor, settings);
            auto &queued = pool.push(cursor, filter.skip, filter.lostAndFoundOnly);
            int foldersLeft = 0;
            cursor = nextNode(cursor, foldersLeft);
            queued.parentChanges = scan ? foldersLeft : 0;
        }
        if (pool.empty())
            break;
        auto &next = pool.front();
        Node *node = next.node;
        m_pCursorNode = node;
        reportWalkStep();
        g_bLostAndFoundItem = false;
        this->m_pCurrentNode = node;
        const bool readHere = next.forWalk || next.result.tooLarge;
        if (readHere) {
            next.result = {};
            DecodeUsable(data, *node, reader, next.result);
        }
        if (!next.skip && !cutByStop(next.result))
            takeDecoded(node, next.result, settings, next.lostAndFoundOnly);
        // Freed by the thread that made it.
        if (readHere)
            m_pCurrentItem.reset();
        else
            next.result.item = std::move(m_pCurrentItem);
        for (int i = 0; i < next.parentChanges; ++i)
            reportParentChanged();
        pool.pop();
    }
    m_pCursorNode = cursor;
}

// A save of the checked folders: a node no checked record governs is
// passed over, unless it is an item bound for a checked Lost&Found.
template <class F>
typename ImportMails<F>::NodeFilter ImportMails<F>::filterNode(const Node *node, const PassSettings &settings)
{
    if (!settings.saveCheckedOnly)
        return {};
    const int state = GetFolderCheckState(node->nid, node->nidParent);
    if (state == 1 || state == 2)
        return {};
    if (state > 0 || !lostAndFoundChecked())
        return {true, false};
    return {false, true};
}

// Makes the decoded node the one in hand and places it.
template <class F>
void ImportMails<F>::takeDecoded(Node *node, DecodedNode<F> &decoded, const PassSettings &settings,
                                 bool lostAndFoundOnly)
{
    if (decoded.switched) {
        node->dataBlock = decoded.dataBlock;
        node->subnodeBlock = decoded.subnodeBlock;
    }
    m_pCurrentItem = std::move(decoded.item);
    this->m_pCurrentNode = node;
    this->m_bItemCut = decoded.cut;
    // A message that did not read whole is lost unless a copy of it is
    // placed. Its own class, read from the data that failed, is no witness
    // of its kind: only its folder's table is (damagedItemsLost).
    if (decoded.damagedMessage) {
        if (const qsizetype i = itemDoneIndex(node); i >= 0)
            m_itemsDamaged[size_t(i)] = true;
    }
    // The node the store's index names (or, without it, the first of its
    // identifier), not an older copy.
    const auto live = [&] {
        return m_pScanData->storeIndexRead ? node->named != 0 : m_pScanData->tree.findFirst(node->nid) == node;
    };
    // The first node of an identifier the index names no node of: an older
    // or deleted version is all the file holds, and the walk gives it.
    const auto onlyVersion = [&] {
        const Node *first = m_pScanData->tree.findFirst(node->nid);
        for (const Node *n = first; n && n->nid == node->nid; n = n->nextSibling) {
            if (n->named)
                return false;
        }
        return first == node;
    };
    // A search folder that does not read as one is lost: unlike a folder,
    // no contents table or item names it, so the end of the walk would not.
    const bool searchFolder = NodeTypes::typeOf(quint64(node->nid)) == NodeTypes::kSearchFolder;
    if (searchFolder && !(m_pCurrentItem && m_pCurrentItem->folder) && live()) {
        if (const qsizetype i = itemDoneIndex(node); i >= 0)
            m_itemsDamaged[size_t(i)] = true;
    }
    if (!m_pCurrentItem)
        return;

    if (m_pCurrentItem->folder) {
        if (lostAndFoundOnly)
            return;
        m_contents.addFolder(*node, m_pCurrentItem->folder->contentCount);
        const FolderMet met = registerFolder(node, settings);
        if (met == FolderMet::Listed && node->serial < m_nodesPlaced.size())
            m_nodesPlaced[node->serial] = true;
        // A folder whose blocks did not read whole (its name, its counts)
        // is not given back as the store holds it: it counts once, for its
        // live node, damaged once the walk lists it (from any copy), failed
        // at the end where it never does; an older or deleted one the walk
        // lists, damaged.
        const qsizetype i = itemDoneIndex(node);
        if (i < 0 || m_itemsDone[size_t(i)])
            return;
        if (decoded.cut && GivesAFolder(quint64(node->nid))
            && (live() || (met == FolderMet::Listed && onlyVersion())))
            m_itemsDamaged[size_t(i)] = true;
        // So is a named search folder the walk does not list: with nothing
        // below it, it is listed only below its parent, whose identifier
        // its entry no longer names.
        if (searchFolder && met == FolderMet::NotListed && !m_pCurrentItem->displayName.isEmpty() && live())
            m_itemsDamaged[size_t(i)] = true;
        if (!m_itemsDamaged[size_t(i)] || met == FolderMet::NotListed)
            return;
        m_itemsDone[size_t(i)] = true;
        // A directory not made counts failed already.
        if (met == FolderMet::Listed)
            ++m_counts.damaged;
        return;
    }
    placeItem(node, settings, lostAndFoundOnly, decoded.mailBuilt ? &decoded.mail : nullptr);
}

// Decodes a node into out. In the tested identifier range an unusable item
// is replaced by the first copy of the node (its following siblings of the
// same identifier) that decodes to a named folder; the node then reads the
// blocks of the last copy tried from now on. Writes nothing but out, so
// that it may run on any thread.
template <class F>
void ImportMails<F>::DecodeUsable(PstScanData<F> &data, const Node &node, NodeReader<F> &reader,
                                  DecodedNode<F> &out)
{
    // Reads one copy into out; false when it is left for the walk.
    const auto read = [&](const Node &copy) {
        ItemReadFlags flags;
        out.item = reader.ReadMessage(data, copy, flags);
        out.cut = flags.itemCut;
        // Whether the node's own data came back whole.
        if (&copy == &node)
            out.damagedMessage = flags.damagedMessage;
        if (!flags.tooLarge)
            return true;
        out = {};
        out.tooLarge = true;
        return false;
    };
    if (!read(node))
        return;
    const bool tested = quint64(node.nid) >= kFirstTestedNid && quint64(node.nid) <= kLastTestedNid
        && node.nidParent != 0;
    if (!tested || IsUsable(out.item.get()))
        return;

    out.item.reset();
    Node probe = node;
    for (const Node *copy = node.nextSibling; copy && copy->nid == node.nid; copy = copy->nextSibling) {
        if (!copy->dataBlock)
            continue;
        out.switched = true;
        probe.dataBlock = out.dataBlock = copy->dataBlock;
        probe.subnodeBlock = out.subnodeBlock = copy->subnodeBlock;
        if (!read(probe))
            return;
        if (out.item && out.item->folder && !out.item->displayName.isEmpty())
            return;
        out.item.reset();
    }
}

template <class F>
typename ImportMails<F>::FolderMet ImportMails<F>::registerFolder(Node *node, const PassSettings &settings)
{
    // Folders without a name (the store's root, search roots) give no level.
    const PstItem &item = *m_pCurrentItem;
    if (item.displayName.isEmpty())
        return FolderMet::NotListed;
    const bool scan = settings.mode != WriterMode::Save;
    if (scan && g_bAddRootItem) {
        g_bAddRootItem = false;
        m_reports.root(kRootItemName, Id(node->nidParent));
    }

    const auto added = m_placement.addFolder(*node, item.displayName, qint32(item.kind), m_nStoreCodePage);
    if (added.listed)
        ++m_counts.folders;
    else if (!m_placement.folders().find(Id(node->nid)))
        return FolderMet::NotListed;
    if (!added.entry)
        return FolderMet::Listed;
    if (scan)
        m_reports.folder(*added.entry, qint32(item.kind), false);
    else if (!CreateOutputFolders(m_placement.paths(), added.path))
        return FolderMet::DirectoryFailed;
    return FolderMet::Listed;
}

template <class F>
void ImportMails<F>::placeItem(Node *node, const PassSettings &settings, bool lostAndFoundOnly,
                               typename MailWriter<F>::Entry *builtMail)
{
    const PstItem &item = *m_pCurrentItem;
    if (!IsPlacedKind(item.kind) || (item.kind == ItemKind::Mail && IsEmptyMail(item)))
        return;
    const qsizetype done = itemDoneIndex(node);
    if (done >= 0 && m_itemsDone[size_t(done)])
        return;

    const auto placed = m_placement.placeItem(*node, lostAndFoundOnly);
    if (!placed)
        return;
    qint32 reportedKind = qint32(item.kind);
    if (placed->lostAndFound) {
        g_bLostAndFoundItem = true;
        if (node->nidParent == 0)
            reportedKind = 1;
    }

    // A save makes no directory for an item it does not write (an empty
    // Lost&Found folder would be all it gave).
    if (settings.mode != WriterMode::Save)
        m_reports.folder(placed->folder, reportedKind, placed->lostAndFound);
    else if (IsWrittenKind(item.kind))
        CreateOutputFolders(m_placement.paths(), placed->path);

    if (done >= 0)
        m_itemsDone[size_t(done)] = true;
    if (node->serial < m_nodesPlaced.size())
        m_nodesPlaced[node->serial] = true;
    m_dispatch.dispatch(item, ItemPlace<F>{node, placed->lostAndFound, &m_outputDir, builtMail}, this->m_bItemCut,
                        m_counts);
}

template <class F>
qsizetype ImportMails<F>::itemDoneIndex(const Node *node) const
{
    const Node *first = m_pScanData->tree.findFirst(node->nid);
    return first && first->serial < m_itemsDone.size() ? qsizetype(first->serial) : -1;
}

template <class F>
qint64 ImportMails<F>::damagedItemsLost(PstScanData<F> &data, NodeReader<F> &reader)
{
    qint64 lost = 0;
    for (size_t i = 0; i < m_itemsDamaged.size(); ++i) {
        if (!m_itemsDamaged[i] || m_itemsDone[i])
            continue;
        // A message that did not read whole may have been a mail, whatever
        // class it reads as, unless its folder's contents table gives it a
        // class of a kind no save writes.
        const Node *node = data.tree.nodeAt(quint32(i));
        if (!NodeTypes::isAnyFolder(quint64(node->nid))
            && m_contents.listedUnwritten(data, reader, node->nidParent, quint64(node->nid)))
            continue;
        ++lost;
    }
    return lost;
}

// The node after this one in the walk, and how many folders the walk
// leaves on the way to it.
template <class F>
typename ImportMails<F>::Node *ImportMails<F>::nextNode(Node *node, int &foldersLeft)
{
    if (node->firstChild)
        return node->firstChild;
    while (!node->nextSibling) {
        node = node->parent;
        if (!node)
            return nullptr;
        ++foldersLeft;
    }
    return node->nextSibling;
}

template <class F>
void ImportMails<F>::indexCheckStates()
{
    m_checkStates.clear();
    for (const FolderRecord<F> *r = FolderRecordsOf<F>(); r; r = r->next) {
        if (!m_checkStates.contains(r->nodeId))
            m_checkStates.insert(r->nodeId, quint8(r->checkState));
    }
    m_checkStatesIndexed = true;
}

template <class F>
int ImportMails<F>::GetFolderCheckState(Id nodeId, Id parentId)
{
    // The records do not change during a save, so one index serves the walk.
    if (!m_checkStatesIndexed || !m_pScanData)
        indexCheckStates();
    if (!FolderRecordsOf<F>() || parentId == 0)
        return -1;
    auto it = m_checkStates.constFind(nodeId);
    if (it == m_checkStates.constEnd())
        it = m_checkStates.constFind(parentId);
    return it == m_checkStates.constEnd() ? 0 : int(*it);
}

template <class F>
bool ImportMails<F>::lostAndFoundChecked() const
{
    const FolderRecord<F> *record = LostFoundRecordsOf<F>();
    return record && (record->checkState == FolderCheckState::Checked
                      || record->checkState == FolderCheckState::PartiallyChecked);
}

template <class F>
void ImportMails<F>::LoadItemForPreview(PstScanData<F> &data, const Node *node, NodeReader<F> &reader)
{
    if (!node)
        return;
    this->m_nPstFileSize = reader.fileSize();
    m_previewLoader.load(data, *node, reader, m_dispatch.preview());
    this->m_pCurrentNode = node;
}

// A worker's own readers of the walker's file, through a descriptor of
// their own and a read window of their own.
template <class F>
class ImportMails<F>::WorkerReader : public NodeReader<F>, private PstStoreReader<F> {
public:
    WorkerReader(ItemRead what, qint64 maxItemBytes) : m_items(*this), m_what(what)
    {
        m_limited = maxItemBytes > kWorkerItemBytes;
        m_items.m_nMaxItemBytes = qMin(maxItemBytes, kWorkerItemBytes);
    }

    bool open(int fd, quint64 size)
    {
        this->m_nPstFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        this->m_nPstFileSize = size;
        return this->m_nPstFd >= 0;
    }

    quint64 fileSize() const override { return this->m_nPstFileSize; }
    // Workers start once the walk has loaded the map.
    void LoadNamedPropertyMap(PstScanData<F> &, bool &pending) override { pending = false; }

    std::unique_ptr<PstItem> ReadMessage(PstScanData<F> &data, const FolderTreeNode<F> &node,
                                         ItemReadFlags &flags) override
    {
        std::unique_ptr<PstItem> item = m_items.ReadMessage(data, &node, m_what);
        flags.itemCut = m_items.m_bItemCut;
        flags.damagedMessage = m_items.m_bMessageDamaged;
        flags.tooLarge = flags.itemCut && m_limited;
        return item;
    }

private:
    PstItemReader<F> m_items;
    const ItemRead m_what;
    // Reads less per item than the walk does.
    bool m_limited = false;
};

// The walker's own store readers and item reader, as the walk reads them:
// a scan reads what the rows need, a save and the preview read items whole.
template <class F>
class ImportMails<F>::FileReader : public NodeReader<F> {
public:
    FileReader(ImportMails<F> &walker, ItemRead what) : m_walker(walker), m_what(what) {}

    quint64 fileSize() const override { return m_walker.PstFileSize(); }

    void LoadNamedPropertyMap(PstScanData<F> &data, bool &pending) override
    {
        m_walker.SetNameMapPending(pending);
        m_walker.PstStoreReader<F>::LoadNamedPropertyMap(data);
        pending = m_walker.NameMapPending();
    }

    std::unique_ptr<PstItem> ReadMessage(PstScanData<F> &data, const FolderTreeNode<F> &node,
                                         ItemReadFlags &flags) override
    {
        std::unique_ptr<PstItem> item = m_walker.PstItemReader<F>::ReadMessage(data, &node, m_what);
        flags.itemCut = m_walker.m_bItemCut;
        flags.damagedMessage = m_walker.m_bMessageDamaged;
        return item;
    }

    bool ReadTableRowIds(PstScanData<F> &data, const FolderTreeNode<F> &node, std::vector<quint32> &ids,
                         bool &whole) override
    {
        return m_walker.PstStoreReader<F>::ReadTableRowIds(data, node.dataBlock, ids, whole);
    }

    bool ReadTableClasses(PstScanData<F> &data, const FolderTreeNode<F> &node,
                          std::vector<std::pair<quint32, QByteArray>> &classes) override
    {
        constexpr qint32 kRowId = 0x67F2;
        constexpr qint32 kMessageClass = 0x001A;
        PropRows rows;
        const PstStoreReader<F> &store = m_walker;
        if (!store.ReadPropertyRows(data, node.dataBlock, store.ReadSubnodeList(data, node.subnodeBlock),
                                    ContextKind::Table, rows))
            return false;
        for (const PropRow &row : rows) {
            const PropValue *id = nullptr;
            const PropValue *messageClass = nullptr;
            for (const PropValue &v : row.values) {
                if (v.id == kRowId && v.data.size() >= 4)
                    id = &v;
                else if (v.id == kMessageClass)
                    messageClass = &v;
            }
            if (id && messageClass)
                classes.emplace_back(qFromLittleEndian<quint32>(id->data.constData()),
                                     ItemDecoder<F>::NarrowText(*messageClass));
        }
        return true;
    }

    std::unique_ptr<NodeReader<F>> forWorker() override
    {
        auto worker = std::make_unique<WorkerReader>(m_what, m_walker.m_nMaxItemBytes);
        if (!worker->open(m_walker.m_nPstFd, m_walker.PstFileSize()))
            return nullptr;
        return worker;
    }

private:
    ImportMails<F> &m_walker;
    const ItemRead m_what;
};

template <class F>
bool ImportMails<F>::OpenScannedFile(const QString &path, const std::optional<PstFileIdentity> &identity)
{
    if (!this->OpenPstFile(path))
        return false;
    // The scan's results describe the file as it was then.
    if (identity && PstFileIdentity::OfDescriptor(this->m_nPstFd) != identity) {
        this->ClosePstFile();
        return false;
    }
    return true;
}

template <class F>
bool ImportMails<F>::WalkFolderTree(PstScanData<F> &data, const PassSettings &settings)
{
    if (!data.firstTopLevel() || !OpenScannedFile(settings.pstPath, settings.identity)) {
        startWalk(settings);
        flushReports();
        return !data.firstTopLevel();
    }
    FileReader reader(*this, settings.mode == WriterMode::Save ? ItemRead::Whole : ItemRead::RowFields);
    Walk(data, reader, settings);
    this->ClosePstFile();
    return true;
}

template <class F>
void ImportMails<F>::LoadItemForPreview(PstScanData<F> &data, const Node *node)
{
    if (!node || !OpenScannedFile(m_previewLoader.path(), m_previewLoader.identity()))
        return;
    FileReader reader(*this, ItemRead::Whole);
    LoadItemForPreview(data, node, reader);
    this->ClosePstFile();
}

template class ImportMails<Format2002>;
template class ImportMails<Format2003>;
