/*
 * Owns each format's folder records in deques and publishes them through the global head and tail
 * pointers. The main list is indexed by node in a hash, so lookups and duplicate tests do not walk
 * the chain. The Lost&Found list holds one shared record. Which list a new record joins depends on
 * g_bLostAndFoundItem at the time of the call. ClearFolderRecords picks the format from
 * g_nPstType, so that value must still name the scanned format when it runs.
 */
#include "browse/FolderRecords.h"

#include "browse/BrowseGlobals.h"

#include <QHash>

#include <algorithm>

// These stay null until their list's first append, and return to null on release.
FolderRecord2002 *g_pFolderRecords2002 = nullptr;
FolderRecord2002 *g_pFolderRecordsTail2002 = nullptr;
FolderRecord2002 *g_pLostFoundRecords2002 = nullptr;
FolderRecord2002 *g_pLostFoundRecordsTail2002 = nullptr;
FolderRecord2003 *g_pFolderRecords2003 = nullptr;
FolderRecord2003 *g_pFolderRecordsTail2003 = nullptr;
FolderRecord2003 *g_pLostFoundRecords2003 = nullptr;
FolderRecord2003 *g_pLostFoundRecordsTail2003 = nullptr;

namespace {

// Several main records may share a node, so each node maps to all of its records in append order.
template <class F>
using RecordsByNode = QHash<quint64, std::vector<FolderRecord<F> *>>;

// One record list: the records it owns and the head and tail that the rest
// of the program reads; the main lists also keep their records by node.
template <class F>
struct RecordList {
    // The references bind to this file's static deques and the exported globals, so a RecordList
    // is a cheap view that MainList and LostFoundList build anew on every call.
    std::deque<FolderRecord<F>> &records;
    FolderRecord<F> *&head;
    FolderRecord<F> *&tail;
    // Null for the Lost&Found lists, which keep no index.
    RecordsByNode<F> *byNode = nullptr;

    FolderRecord<F> *append() { return &AppendLinked(records, head, tail); }

    void release()
    {
        // Swapping with an empty deque frees the storage, which clear() need not do. Every record
        // and its entries die here, so pointers held elsewhere, such as row signals still queued,
        // dangle afterwards.
        std::deque<FolderRecord<F>>().swap(records);
        head = nullptr;
        tail = nullptr;
        if (byNode)
            RecordsByNode<F>().swap(*byNode);
    }
};

ShownFolders s_shown2002;
ShownFolders s_shown2003;
std::deque<FolderRecord2002> s_records2002;
std::deque<FolderRecord2002> s_lostFound2002;
std::deque<FolderRecord2003> s_records2003;
std::deque<FolderRecord2003> s_lostFound2003;
RecordsByNode<Format2002> s_byNode2002;
RecordsByNode<Format2003> s_byNode2003;

template <class F>
RecordList<F> MainList();
template <class F>
RecordList<F> LostFoundList();

template <>
RecordList<Format2002> MainList() { return {s_records2002, g_pFolderRecords2002, g_pFolderRecordsTail2002, &s_byNode2002}; }
template <>
RecordList<Format2003> MainList() { return {s_records2003, g_pFolderRecords2003, g_pFolderRecordsTail2003, &s_byNode2003}; }
template <>
RecordList<Format2002> LostFoundList() { return {s_lostFound2002, g_pLostFoundRecords2002, g_pLostFoundRecordsTail2002}; }
template <>
RecordList<Format2003> LostFoundList() { return {s_lostFound2003, g_pLostFoundRecords2003, g_pLostFoundRecordsTail2003}; }

// A new main record, kept by its node.
template <class F>
FolderRecord<F> *AppendMain(typename F::Id nodeId)
{
    RecordList<F> list = MainList<F>();
    FolderRecord<F> *record = list.append();
    (*list.byNode)[quint64(nodeId)].push_back(record);
    return record;
}

} // namespace

template <class F>
const std::vector<FolderRecord<F> *> &MainFolderRecords(quint64 nodeId)
{
    // A static empty vector lets an unknown node still get a reference back.
    static const std::vector<FolderRecord<F> *> none;
    const RecordsByNode<F> &byNode = *MainList<F>().byNode;
    const auto it = byNode.constFind(nodeId);
    return it == byNode.constEnd() ? none : *it;
}

template <class F>
FolderRecord<F> *FolderRecordsOf()
{
    return MainList<F>().head;
}

template <class F>
FolderRecord<F> *LostFoundRecordsOf()
{
    return LostFoundList<F>().head;
}

template <class F>
ShownFolders &ShownFoldersOf()
{
    if constexpr (F::kUnicode)
        return s_shown2003;
    else
        return s_shown2002;
}

template <class F>
bool FolderRecordExists(quint64 parentId, quint64 nodeId)
{
    const auto matches = [parentId, nodeId](const FolderRecord<F> &r) {
        return quint64(r.parentId) == parentId && quint64(r.nodeId) == nodeId;
    };
    // Lost&Found mode scans the single Lost&Found record, whose identifiers are parent 6 and node
    // 4, so only a query for parent 6, node 4 finds it.
    if (g_bLostAndFoundItem)
        return FindFolderRecord(LostFoundList<F>().head, matches) != nullptr;
    const std::vector<FolderRecord<F> *> &records = MainFolderRecords<F>(nodeId);
    return std::any_of(records.begin(), records.end(), [&](const FolderRecord<F> *r) { return matches(*r); });
}

template <class F>
void SetFolderCheckState(typename F::Id nodeId, quint8 state)
{
    // When several records share a node, only the first changes; unknown nodes are ignored. The
    // quint8 goes straight into the enum, so 0 to 3 are the meaningful values.
    if (FolderRecord<F> *record = MainFolderRecord<F>(nodeId))
        record->checkState = FolderCheckState(state);
}

// The tree item is the window's to set: a scan makes its records on the
// walking thread, the window links its items to them as the reports reach
// it.
template <class F>
FolderRecord<F> *Label(FolderRecord<F> *record, FolderCheckState state, typename F::Id parentId,
                       typename F::Id nodeId, qint32 kind)
{
    // treeItem is left untouched: null for a new record, or the earlier item when the Lost&Found
    // record is relabelled.
    record->checkState = state;
    record->nodeId = nodeId;
    record->parentId = parentId;
    record->kind = kind;
    return record;
}

template <class F>
FolderRecord<F> *AddRootFolderRecord(typename F::Id parentId, typename F::Id nodeId, qint32 kind)
{
    return Label<F>(AppendMain<F>(nodeId), FolderCheckState::NotSet, parentId, nodeId, kind);
}

template <class F>
FolderRecord<F> *AddFolderRecord(typename F::Id parentId, typename F::Id nodeId, qint32 kind)
{
    // The Lost&Found record is made on the first call and reused afterwards, so every Lost&Found
    // folder shares one record and its entries. Each call changes only its kind and resets it to
    // unchecked; parentId and nodeId are ignored.
    if (g_bLostAndFoundItem) {
        RecordList<F> list = LostFoundList<F>();
        return Label<F>(list.head ? list.head : list.append(), FolderCheckState::Unchecked,
                        kLostFoundRecordParentId, kLostFoundRecordNodeId, kind);
    }
    return Label<F>(AppendMain<F>(nodeId), FolderCheckState::Unchecked, parentId, nodeId, kind);
}

void ClearFolderRecords()
{
    // A type of 0, or any other value, leaves both formats' records in place.
    if (g_nPstType == 1) {
        MainList<Format2002>().release();
        LostFoundList<Format2002>().release();
        s_shown2002 = {};
    } else if (g_nPstType == 2) {
        MainList<Format2003>().release();
        LostFoundList<Format2003>().release();
        s_shown2003 = {};
    }
}

void RegisterFolderRecordMetaTypes()
{
    // Must run before a queued connection first carries one of these pointers.
    qRegisterMetaType<FolderRecord2002 *>();
    qRegisterMetaType<FolderRecord2003 *>();
    qRegisterMetaType<MailListEntry2002 *>();
    qRegisterMetaType<MailListEntry2003 *>();
    qRegisterMetaType<AppointmentListEntry2002 *>();
    qRegisterMetaType<AppointmentListEntry2003 *>();
    qRegisterMetaType<ContactListEntry2002 *>();
    qRegisterMetaType<ContactListEntry2003 *>();
}

// Explicit instantiations for both formats, since the templates are defined only in this file.
template ShownFolders &ShownFoldersOf<Format2002>();
template ShownFolders &ShownFoldersOf<Format2003>();
template FolderRecord2002 *FolderRecordsOf<Format2002>();
template FolderRecord2003 *FolderRecordsOf<Format2003>();
template FolderRecord2002 *LostFoundRecordsOf<Format2002>();
template FolderRecord2003 *LostFoundRecordsOf<Format2003>();
template const std::vector<FolderRecord2002 *> &MainFolderRecords<Format2002>(quint64);
template const std::vector<FolderRecord2003 *> &MainFolderRecords<Format2003>(quint64);
template bool FolderRecordExists<Format2002>(quint64, quint64);
template bool FolderRecordExists<Format2003>(quint64, quint64);
template void SetFolderCheckState<Format2002>(quint32, quint8);
template void SetFolderCheckState<Format2003>(quint64, quint8);
template FolderRecord2002 *AddRootFolderRecord<Format2002>(quint32, quint32, qint32);
template FolderRecord2003 *AddRootFolderRecord<Format2003>(quint64, quint64, qint32);
template FolderRecord2002 *AddFolderRecord<Format2002>(quint32, quint32, qint32);
template FolderRecord2003 *AddFolderRecord<Format2003>(quint64, quint64, qint32);
