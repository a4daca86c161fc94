#include "engine/FolderReports.h"

#include "engine/RunState.h"

template <class F>
void FolderTreeRecords<F>::root(Id parentId, Id nodeId, const QByteArray &name, qint32 kind, const Sink &sink)
{
    Report report;
    report.what = Report::What::Root;
    report.parentId = parentId;
    report.nodeId = nodeId;
    report.name = name;
    report.kind = kind;
    report.record = AddRootFolderRecord<F>(parentId, nodeId, kind);
    ShownFolders &shown = ShownFoldersOf<F>();
    shown.nodeIds.insert(quint64(nodeId));
    shown.root = true;
    if (sink)
        sink(report);
}

template <class F>
void FolderTreeRecords<F>::folder(Id parentId, Id nodeId, const QByteArray &name, qint32 kind, const Sink &sink)
{
    if (FolderRecordExists<F>(parentId, nodeId))
        return;
    Report report;
    report.parentId = parentId;
    report.nodeId = nodeId;
    report.name = name;
    report.kind = kind;
    report.lostAndFound = g_bLostAndFoundItem;
    ShownFolders &shown = ShownFoldersOf<F>();
    qint32 storedKind = kind;
    if (shown.nodeIds.contains(quint64(parentId))) {
        report.place = Report::Place::UnderParent;
        storedKind = IconKind(kind);
    } else if (F::kUnicode && !report.lostAndFound) {
        // The window names a root it makes itself after the file.
        if (!shown.root)
            root(0, 0, QByteArray(), 0, sink);
        report.place = Report::Place::UnderRoot;
    }
    if (report.place != Report::Place::None)
        shown.nodeIds.insert(quint64(nodeId));
    report.record = AddFolderRecord<F>(parentId, nodeId, storedKind);
    if (sink)
        sink(report);
}

template <class F>
void FolderTreeRecords<F>::lostAndFound(const Sink &sink)
{
    FolderRecord<F> *record = LostFoundRecordsOf<F>();
    ShownFolders &shown = ShownFoldersOf<F>();
    if (record && !shown.root)
        root(0, 0, QByteArray(), 0, sink);
    Report report;
    report.what = Report::What::LostAndFound;
    report.place = Report::Place::UnderRoot;
    report.lostAndFound = true;
    report.kind = 1;
    report.parentId = kLostFoundRecordParentId;
    report.nodeId = kLostFoundRecordNodeId;
    report.record = record;
    if (record)
        shown.nodeIds.insert(kLostFoundRecordNodeId);
    if (sink)
        sink(report);
}

template <class F>
void FolderReports<F>::start()
{
    m_folders.clear();
    m_namedIds.clear();
    m_lostAndFoundKind.reset();
    m_rootReported = false;
}

template <class F>
void FolderReports<F>::root(const QByteArray &name, Id nodeId)
{
    m_rootReported = true;
    m_namedIds.insert(quint64(nodeId));
    FolderTreeRecords<F>::root(0, nodeId, name, 0, m_sink);
}

template <class F>
void FolderReports<F>::folder(const FolderListEntry<F> &entry, qint32 kind, bool lostAndFound)
{
    const Id parent = entry.parentId;
    const Id id = entry.id;
    if (lostAndFound) {
        if (m_lostAndFoundKind == kind && !m_namedIds.contains(quint64(parent)))
            return;
        m_lostAndFoundKind = kind;
    } else {
        const std::pair<quint64, quint64> key{quint64(parent), quint64(id)};
        if (m_folders.contains(key))
            return;
        m_folders.insert(key);
        // Without a root item the window makes one of identifier 0 for a
        // folder it cannot place.
        if (!m_rootReported)
            m_namedIds.insert(0);
    }
    m_namedIds.insert(quint64(id));
    FolderTreeRecords<F>::folder(parent, id, entry.name, kind, m_sink);
}

template <class F>
void FolderReports<F>::lostAndFound()
{
    FolderTreeRecords<F>::lostAndFound(m_sink);
}

template struct FolderTreeRecords<Format2002>;
template struct FolderTreeRecords<Format2003>;
template class FolderReports<Format2002>;
template class FolderReports<Format2003>;
