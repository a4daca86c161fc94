#include "engine/ImportMails.h"

#include "engine/FolderRecords.h"
#include "engine/RunState.h"
#include "engine/StoreCodePage.h"

#include <QFileInfo>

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

// Folder tree builders of each format.
template <class F>
struct BuilderCalls;

template <>
struct BuilderCalls<Format2003> {
    static void root(FolderTreeBuilder &b, quint64 p, quint64 n, const QByteArray &name, qint32 k) { b.AddRootFolderItem2003(p, n, name, k); }
    static void folder(FolderTreeBuilder &b, quint64 p, quint64 n, const QByteArray &name, qint32 k) { b.AddFolderItem2003(p, n, name, k); }
    static void lostAndFound(FolderTreeBuilder &b) { b.AddLostAndFoundItem2003(); }
};

template <>
struct BuilderCalls<Format2002> {
    static void root(FolderTreeBuilder &b, quint32 p, quint32 n, const QByteArray &name, qint32 k) { b.AddRootFolderItem2002(p, n, name, k); }
    static void folder(FolderTreeBuilder &b, quint32 p, quint32 n, const QByteArray &name, qint32 k) { b.AddFolderItem2002(p, n, name, k); }
    static void lostAndFound(FolderTreeBuilder &b) { b.AddLostAndFoundItem2002(); }
};

} // namespace

QString WalkCaption(WriterMode mode)
{
    return mode == WriterMode::Save ? QStringLiteral("Saving in progress. Please wait...")
                                    : QStringLiteral("Scanning in progress. Please wait...");
}

template <class F>
ImportMails<F>::ImportMails(QObject *parent)
    : CImportMails(parent), PstStoreReader<F>(), PstItemReader<F>(static_cast<PstStoreReader<F> &>(*this))
{
}

template <class F>
void ImportMails<F>::SetScannedFile(const QString &path, const std::optional<PstFileIdentity> &identity)
{
    m_scannedPath = path;
    m_scannedIdentity = identity;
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
        return;
    }

    m_pFolderList.clear();
    ClearNameStack(m_pNameStack);
    m_itemsDone.assign(size_t(data.tree.nodeCount()), false);
    m_checkStatesIndexed = false;
    m_szPstDir = QFileInfo(settings.pstPath).path();
    this->m_nPstFileSize = reader.fileSize();
    m_context = {};
    m_context.mode = settings.mode;
    m_context.entrySink = this;

    bool pending = true;
    while (data.namedPropMap.empty() && pending)
        reader.LoadNamedPropertyMap(data, pending);
    this->SetNameMapPending(pending);
    if constexpr (!F::kUnicode) {
        m_nStoreCodePage = StoreCodePage(data, reader);
        g_nStoreCodePage = m_nStoreCodePage;
    }

    while (m_pCursorNode && !g_bAbortProcess.load(std::memory_order_relaxed)) {
        Node *node = m_pCursorNode;
        reportWalkStep();
        this->m_bEmbeddedMessage = false;
        this->m_bCcRecipientSeen = false;
        this->m_bToRecipientSeen = false;
        m_bLostAndFound = false;
        g_bLostAndFoundItem = false;
        this->m_pCurrentNode = node;

        visitNode(node, reader, settings);

        m_pCurrentItem.reset();
        ClearNameStack(m_pNameStack);
        m_pCursorNode = nextNode(node, scan);
    }
    // The writers keep their files open from item to item: closed here,
    // before the calendar and contact files are closed and gathered.
    m_counts.failed += m_context.outputs.closeAll();

    m_pFolderList.clear();
    std::vector<bool>().swap(m_itemsDone);
    m_pScanData = nullptr;
    m_pCursorNode = nullptr;
    g_bLostAndFoundItem = false;
    m_counts.failed += m_outputFolders.failedCount();
    if (scan && m_pBuilder)
        CallFolderTreeBuilder(*m_pBuilder, [this] { BuilderCalls<F>::lostAndFound(*m_pBuilder); });
}

// Every walk, also one that finds nothing to walk, starts from nothing.
template <class F>
void ImportMails<F>::startWalk(const PassSettings &settings)
{
    reportWalkStart(g_nNodeCounter, WalkCaption(settings.mode));
    m_counts = {};
    m_pCurrentItem.reset();
    m_pTempFiles.clear();
    m_strOutputDir.clear();
    if (settings.mode == WriterMode::Save)
        m_outputFolders.start(settings.outputRoot);
}

template <class F>
void ImportMails<F>::visitNode(Node *node, NodeReader<F> &reader, const PassSettings &settings)
{
    // A save of the checked folders: a node no checked record governs is
    // passed over, unless it is an item bound for a checked Lost&Found.
    bool lostAndFoundOnly = false;
    if (settings.saveCheckedOnly) {
        const int state = GetFolderCheckState(node->nid, node->nidParent);
        if (state != 1 && state != 2) {
            if (state > 0 || !lostAndFoundChecked())
                return;
            lostAndFoundOnly = true;
        }
    }

    if (!decodeUsable(node, reader))
        return;

    if (m_pCurrentItem->folder) {
        if (!lostAndFoundOnly)
            registerFolder(node, settings);
        return;
    }
    placeItem(node, settings, lostAndFoundOnly);
}

template <class F>
void ImportMails<F>::readNode(Node *node, NodeReader<F> &reader)
{
    ItemReadFlags flags;
    m_pCurrentItem = reader.ReadMessage(*m_pScanData, *node, flags);
    this->m_pCurrentNode = node;
    this->m_bToRecipientSeen = flags.toRecipientSeen;
    this->m_bCcRecipientSeen = flags.ccRecipientSeen;
    this->m_bEmbeddedMessage = this->m_bEmbeddedMessage || flags.embeddedMessage;
    this->m_bItemCut = flags.itemCut;
}

// Decodes the node into m_pCurrentItem. In the tested identifier range an
// unusable item is replaced by the first copy of the node (its following
// siblings of the same identifier) that decodes to a named folder; the node
// then reads that copy's blocks from now on.
template <class F>
bool ImportMails<F>::decodeUsable(Node *node, NodeReader<F> &reader)
{
    readNode(node, reader);
    const bool tested = quint64(node->nid) >= kFirstTestedNid && quint64(node->nid) <= kLastTestedNid
        && node->nidParent != 0;
    if (!tested || IsUsable(m_pCurrentItem.get()))
        return m_pCurrentItem != nullptr;

    m_pCurrentItem.reset();
    for (Node *copy = node->nextSibling; copy && copy->nid == node->nid; copy = copy->nextSibling) {
        if (!copy->dataBlock)
            continue;
        node->dataBlock = copy->dataBlock;
        node->subnodeBlock = copy->subnodeBlock;
        readNode(node, reader);
        if (m_pCurrentItem && m_pCurrentItem->folder && !m_pCurrentItem->displayName.isEmpty())
            return true;
        m_pCurrentItem.reset();
    }
    return false;
}

template <class F>
void ImportMails<F>::registerFolder(Node *node, const PassSettings &settings)
{
    // Folders without a name (the store's root, search roots) give no level.
    const PstItem &item = *m_pCurrentItem;
    if (item.displayName.isEmpty())
        return;
    const bool scan = settings.mode != WriterMode::Save;
    if (scan && g_bAddRootItem) {
        g_bAddRootItem = false;
        if (m_pBuilder) {
            const Id parent = Id(node->nidParent);
            CallFolderTreeBuilder(*m_pBuilder, [this, parent] { BuilderCalls<F>::root(*m_pBuilder, 0, parent, kRootItemName, 0); });
        }
    }

    if (m_pFolderList.find(node->nid) || !(node->parent || node->firstChild))
        return;
    // An 8-bit folder name is in the store's code page: folders record none.
    const FolderListEntry<F> &entry = m_pFolderList.add(node->nid, Id(node->nidParent), item.displayName,
                                                        qint32(item.kind), m_nStoreCodePage);
    ++m_counts.folders;

    if (!node->parent && (!node->firstChild || node->childCount == 0))
        return;
    pushEntry(entry);
    if (node->nidParent == 0)
        return;
    QSet<Id> met{node->nid};
    climb(Id(node->nidParent), met);

    if (scan)
        reportFolder(m_pFolderList.last(), qint32(item.kind));
    else
        CreateOutputFolders();
}

template <class F>
void ImportMails<F>::placeItem(Node *node, const PassSettings &settings, bool lostAndFoundOnly)
{
    const PstItem &item = *m_pCurrentItem;
    if (!IsPlacedKind(item.kind) || (item.kind == ItemKind::Mail && IsEmptyMail(item)))
        return;
    const qsizetype done = itemDoneIndex(node);
    if (done >= 0 && m_itemsDone[size_t(done)])
        return;

    const FolderListEntry<F> *folder = node->parent ? m_pFolderList.find(node->parent->nid) : nullptr;
    if (lostAndFoundOnly && folder)
        return;

    qint32 reportedKind = qint32(item.kind);
    FolderListEntry<F> placed;
    if (folder) {
        placed = *folder;
        pushEntry(placed);
        QSet<Id> met{placed.id};
        climb(placed.parentId, met);
    } else {
        // No listed folder holds the item: it goes to Lost&Found, below a
        // folder of its missing parent when it names one.
        m_bLostAndFound = true;
        g_bLostAndFoundItem = true;
        if (node->nidParent != 0)
            placed = addLostAndFound(Id(node->nidParent));
        else
            reportedKind = 1;
        const FolderListEntry<F> top = addLostAndFound(kLostAndFoundId);
        if (node->nidParent == 0)
            placed = top;
    }

    if (settings.mode != WriterMode::Save)
        reportFolder(placed, reportedKind);
    else
        CreateOutputFolders();

    if (done >= 0)
        m_itemsDone[size_t(done)] = true;
    dispatchItem();
}

template <class F>
FolderListEntry<F> ImportMails<F>::addLostAndFound(Id parentId)
{
    QByteArray name;
    Id listParent = kLostAndFoundId;
    if (parentId == kLostAndFoundId) {
        name = FolderListName<F>(QStringLiteral("Lost&Found"));
        listParent = 0;
    } else {
        name = FolderListName<F>(QStringLiteral("Lost&Found_") + QString::number(quint64(parentId), 16));
    }
    const FolderListEntry<F> &entry = m_pFolderList.addLostAndFound(parentId, listParent, name);
    pushEntry(entry);
    return entry;
}

template <class F>
qsizetype ImportMails<F>::itemDoneIndex(const Node *node) const
{
    const Node *first = m_pScanData->tree.findFirst(node->nid);
    return first && first->serial < m_itemsDone.size() ? qsizetype(first->serial) : -1;
}

template <class F>
void ImportMails<F>::dispatchItem()
{
    const PstItem &item = *m_pCurrentItem;
    g_bWalkBatch = true;
    m_context.outputDir = m_strOutputDir;
    m_context.node = this->m_pCurrentNode;
    m_context.lostAndFound = m_bLostAndFound;
    m_context.toRecipientSeen = this->m_bToRecipientSeen;
    m_context.ccRecipientSeen = this->m_bCcRecipientSeen;

    const int failedBefore = m_context.failedItems;
    qint64 *count = nullptr;
    switch (item.kind) {
    case ItemKind::Mail:
        m_mailWriter.WriteMailItem(item, m_context);
        count = &m_counts.mails;
        break;
    case ItemKind::Appointment:
        m_calendarWriter.WriteCalendarItem(item, m_context);
        count = &m_counts.appointments;
        break;
    case ItemKind::Contact:
        m_contactWriter.WriteContactItem(item, m_context);
        count = &m_counts.contacts;
        break;
    default:
        break;
    }
    RemoveTempFiles();
    if (!count)
        return;
    // An item written without what did not fit is no item saved whole.
    if (this->m_bItemCut && m_context.failedItems == failedBefore)
        ++m_context.failedItems;
    if (m_context.failedItems == failedBefore)
        ++*count;
    else
        m_counts.failed += m_context.failedItems - failedBefore;
}

template <class F>
void ImportMails<F>::pushEntry(const FolderListEntry<F> &entry)
{
    NameStackNode level;
    level.text = entry.name;
    level.hexText = F::kUnicode;
    level.codePage = entry.codePage;
    level.folderId = quint64(entry.id);
    level.lostAndFound = entry.lostAndFound;
    PushFolderName(m_pNameStack, std::move(level));
}

// Pushes the names of the listed ancestors, from the folder of identifier
// `from` up; stops at 0, at a folder not listed, or at one already met.
template <class F>
void ImportMails<F>::climb(Id from, QSet<Id> &met)
{
    for (Id id = from; id != 0 && !met.contains(id);) {
        const FolderListEntry<F> *entry = m_pFolderList.find(id);
        if (!entry)
            return;
        met.insert(id);
        pushEntry(*entry);
        id = entry->parentId;
    }
}

template <class F>
void ImportMails<F>::reportFolder(const FolderListEntry<F> &entry, qint32 kind)
{
    if (!m_pBuilder)
        return;
    const Id parent = entry.parentId;
    const Id id = entry.id;
    const QByteArray name = entry.name;
    CallFolderTreeBuilder(*m_pBuilder, [this, parent, id, name, kind] {
        BuilderCalls<F>::folder(*m_pBuilder, parent, id, name, kind);
    });
}

template <class F>
typename ImportMails<F>::Node *ImportMails<F>::nextNode(Node *node, bool scan)
{
    if (node->firstChild)
        return node->firstChild;
    while (!node->nextSibling) {
        node = node->parent;
        if (!node)
            return nullptr;
        if (scan)
            reportParentChanged();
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
    m_szPstDir = QFileInfo(m_scannedPath).path();
    this->m_nPstFileSize = reader.fileSize();
    this->m_bCcRecipientSeen = false;
    this->m_bToRecipientSeen = false;
    this->m_pCurrentNode = node;

    ItemReadFlags flags;
    std::unique_ptr<PstItem> item = reader.ReadMessage(data, *node, flags);
    this->m_pCurrentNode = node;
    if (!item)
        return;

    // The preview's own context: whatever the run state says, a preview
    // never writes a file and announces no row.
    WriterContext<F> context;
    context.mode = WriterMode::Preview;
    context.node = node;
    context.toRecipientSeen = flags.toRecipientSeen;
    context.ccRecipientSeen = flags.ccRecipientSeen;
    if (item->kind == ItemKind::Mail) {
        g_bWalkBatch = false;
        m_mailWriter.WriteMailItem(*item, context);
    } else if (item->kind == ItemKind::Appointment) {
        g_bWalkBatch = false;
        m_calendarWriter.WriteCalendarItem(*item, context);
    }
}

// The walker's own store readers and item reader, as the walk reads them.
template <class F>
class ImportMails<F>::FileReader : public NodeReader<F> {
public:
    explicit FileReader(ImportMails<F> &walker) : m_walker(walker) {}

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
        std::unique_ptr<PstItem> item = m_walker.PstItemReader<F>::ReadMessage(data, &node);
        flags.toRecipientSeen = m_walker.m_bToRecipientSeen;
        flags.ccRecipientSeen = m_walker.m_bCcRecipientSeen;
        flags.embeddedMessage = m_walker.m_bEmbeddedMessage;
        flags.itemCut = m_walker.m_bItemCut;
        return item;
    }

private:
    ImportMails<F> &m_walker;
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
        return !data.firstTopLevel();
    }
    FileReader reader(*this);
    Walk(data, reader, settings);
    this->ClosePstFile();
    return true;
}

template <class F>
void ImportMails<F>::LoadItemForPreview(PstScanData<F> &data, const Node *node)
{
    if (!node || !OpenScannedFile(m_scannedPath, m_scannedIdentity))
        return;
    FileReader reader(*this);
    LoadItemForPreview(data, node, reader);
    this->ClosePstFile();
}

template class ImportMails<Format2002>;
template class ImportMails<Format2003>;
