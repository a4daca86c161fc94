#include "engine/FolderReports.h"

namespace {

// The folder tree builders of each format.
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

template <class F>
void FolderReports<F>::start()
{
    m_folders.clear();
    m_namedIds.clear();
    m_lostAndFoundKind.reset();
    m_rootReported = false;
}

template <class F>
template <class Call>
void FolderReports<F>::call(Call call)
{
    if (m_beforeCall)
        m_beforeCall();
    CallFolderTreeBuilder(*m_builder, call);
}

template <class F>
void FolderReports<F>::root(const QByteArray &name, Id nodeId)
{
    if (!m_builder)
        return;
    m_rootReported = true;
    m_namedIds.insert(quint64(nodeId));
    call([this, name, nodeId] { BuilderCalls<F>::root(*m_builder, 0, nodeId, name, 0); });
}

template <class F>
void FolderReports<F>::folder(const FolderListEntry<F> &entry, qint32 kind, bool lostAndFound)
{
    if (!m_builder)
        return;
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
    const QByteArray name = entry.name;
    call([this, parent, id, name, kind] { BuilderCalls<F>::folder(*m_builder, parent, id, name, kind); });
}

template <class F>
void FolderReports<F>::lostAndFound()
{
    if (m_builder)
        CallFolderTreeBuilder(*m_builder, [this] { BuilderCalls<F>::lostAndFound(*m_builder); });
}

template class FolderReports<Format2002>;
template class FolderReports<Format2003>;
