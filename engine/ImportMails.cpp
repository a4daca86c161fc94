#include "engine/ImportMails.h"

#include "browse/FolderRecords.h"
#include "engine/RunState.h"
#include "engine/StoreCodePage.h"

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
    m_reports.setBeforeCall([this] { flushReports(); });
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

    while (m_pCursorNode && !g_bAbortProcess.load(std::memory_order_relaxed)) {
        Node *node = m_pCursorNode;
        reportWalkStep();
        g_bLostAndFoundItem = false;
        this->m_pCurrentNode = node;

        visitNode(node, reader, settings);

        m_pCurrentItem.reset();
        m_pCursorNode = nextNode(node, scan);
    }
    // The writers keep their files open from item to item: closed here,
    // before the calendar and contact files are closed and gathered.
    m_counts.failed += m_dispatch.finish();

    m_placement.clear();
    std::vector<bool>().swap(m_itemsDone);
    m_pScanData = nullptr;
    m_pCursorNode = nullptr;
    g_bLostAndFoundItem = false;
    m_counts.failed += m_outputFolders.failedCount();
    flushReports();
    if (scan)
        m_reports.lostAndFound();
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
    m_reports.start();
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
        m_reports.root(kRootItemName, Id(node->nidParent));
    }

    const auto added = m_placement.addFolder(*node, item.displayName, qint32(item.kind), m_nStoreCodePage);
    if (added.listed)
        ++m_counts.folders;
    if (!added.entry)
        return;
    if (scan)
        m_reports.folder(*added.entry, qint32(item.kind), false);
    else
        CreateOutputFolders(m_placement.paths(), added.path);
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

    const auto placed = m_placement.placeItem(*node, lostAndFoundOnly);
    if (!placed)
        return;
    qint32 reportedKind = qint32(item.kind);
    if (placed->lostAndFound) {
        g_bLostAndFoundItem = true;
        if (node->nidParent == 0)
            reportedKind = 1;
    }

    if (settings.mode != WriterMode::Save)
        m_reports.folder(placed->folder, reportedKind, placed->lostAndFound);
    else
        CreateOutputFolders(m_placement.paths(), placed->path);

    if (done >= 0)
        m_itemsDone[size_t(done)] = true;
    m_dispatch.dispatch(item, ItemPlace<F>{node, placed->lostAndFound, &m_outputDir}, this->m_bItemCut, m_counts);
}

template <class F>
qsizetype ImportMails<F>::itemDoneIndex(const Node *node) const
{
    const Node *first = m_pScanData->tree.findFirst(node->nid);
    return first && first->serial < m_itemsDone.size() ? qsizetype(first->serial) : -1;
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
    this->m_nPstFileSize = reader.fileSize();
    m_previewLoader.load(data, *node, reader, m_dispatch.preview());
    this->m_pCurrentNode = node;
}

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
        return item;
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
