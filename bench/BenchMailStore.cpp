/*
 * Builds a mail store on top of CompleteStoreFile. open writes the message store and name map
 * nodes, addFolder and addMail stream folders and their mails, and finish writes the top and root
 * folders. Only the current folder's mails are kept in m_mails. closeFolder writes that folder's
 * node and tables when the next folder starts or at finish, after its mail nodes are already
 * written; this works because CompleteStoreFile::finish sorts nodes by nid.
 */
#include "bench/BenchMailStore.h"

#include "tests/engine/SyntheticStore.h"

namespace {

// Fixed node identifiers of the message store, the name map, the root folder and the top folder.
// Here, as in every nid, the low five bits carry the type.
constexpr quint32 kMessageStoreNid = 0x21;
constexpr quint32 kNameMapNid = 0x61;
constexpr quint32 kRootNid = 0x122;
constexpr quint32 kTopNid = 0x8022;

// A folder's tables share its index: hierarchy, contents, associated contents.
quint32 hierarchyTable(quint32 folderNid) { return (folderNid & ~0x1Fu) | 0x0D; }
// For example, folder 0x8042 has its hierarchy table at 0x804D, its contents at 0x804E and its
// associated contents at 0x804F.
quint32 contentsTable(quint32 folderNid) { return (folderNid & ~0x1Fu) | 0x0E; }
quint32 associatedTable(quint32 folderNid) { return (folderNid & ~0x1Fu) | 0x0F; }

// The store's own identifier, which its entry identifiers carry.
const QByteArray kStoreUid = QByteArray::fromHex("5b0c7a1e93d24c8fa1e04d2b6c8f3a71");

} // namespace

template <class F>
bool BenchMailStore<F>::open(const QString &path, quint8 cryptMethod)
{
    using S = SyntheticStore<F>;
    // Fails only when the file cannot be opened, and then nothing is written.
    if (!m_file.open(path, cryptMethod))
        return false;
    // The top folder's entry identifier: flags, the store's identifier, the node.
    const QByteArray topEntryId = LtpBytes::u32(0) + kStoreUid + LtpBytes::u32(kTopNid);
    // The message store node has parent 0. Its properties include the store identifier and the top
    // folder's entry identifier.
    m_file.addNode(kMessageStoreNid,
                   m_file.write(PcBuilder()
                                    .add(0x0FF9, PropType::Binary, kStoreUid)
                                    .add(0x3001, S::textType(), S::text(QStringLiteral("Benchmark mails")))
                                    .addInt(0x35DF, PropType::Int32, 0x01)
                                    .add(0x35E0, PropType::Binary, topEntryId)
                                    .addInt(0x67FF, PropType::Int32, 0)
                                    .build()),
                   0);
    m_file.addNode(kNameMapNid, m_file.write(S::nameMap()), 0);
    return true;
}

template <class F>
void BenchMailStore<F>::writeFolder(quint32 nid, quint32 parentNid, const QString &name,
                                    const std::vector<Folder> &subfolders, const std::vector<Mail> &mails,
                                    const char *containerClass)
{
    using S = SyntheticStore<F>;
    const QByteArray className = S::text(QString::fromLatin1(containerClass));
    PcBuilder folder;
    folder.add(0x3001, S::textType(), S::text(name))
        .addInt(0x3602, PropType::Int32, quint32(mails.size()))
        .addInt(0x3603, PropType::Int32, 0)
        .addInt(0x360A, PropType::Boolean, subfolders.empty() ? 0 : 1);
    // The class property is left out when the encoded class name is empty, as it is for the top
    // and root folders, which are written with "".
    if (!className.isEmpty())
        folder.add(0x3613, S::textType(), className);
    // The folder's node points at its parent; its three tables are added with parent 0.
    m_file.addNode(nid, m_file.write(folder.build()), parentNid);

    TcBuilder<F> hierarchy;
    hierarchy.addColumn(0x67F2, PropType::Int32)
        .addColumn(0x67F3, PropType::Int32)
        .addColumn(0x3001, S::textType())
        .addColumn(0x3602, PropType::Int32)
        .addColumn(0x3603, PropType::Int32)
        .addColumn(0x360A, PropType::Boolean)
        .addColumn(0x3613, S::textType());
    std::vector<quint32> ids;
    // One row per subfolder: its mail count, zero in the 0x3603 column and its has-subfolders flag
    // as one byte. The row ids are the subfolder nids in the same order.
    for (const Folder &f : subfolders) {
        hierarchy.addRow({LtpBytes::u32(f.nid), LtpBytes::u32(0), S::text(f.name), LtpBytes::u32(f.mails),
                          LtpBytes::u32(0), QByteArray(1, char(f.subfolders)), S::text(QStringLiteral("IPF.Note"))});
        ids.push_back(f.nid);
    }
    m_file.addNode(hierarchyTable(nid), m_file.write(hierarchy.setRowIds(ids).build()), 0);

    TcBuilder<F> contents;
    contents.addColumn(0x67F2, PropType::Int32)
        .addColumn(0x67F3, PropType::Int32)
        .addColumn(0x0017, PropType::Int32)
        .addColumn(0x001A, S::textType())
        .addColumn(0x0036, PropType::Int32)
        .addColumn(0x0037, S::textType())
        .addColumn(0x0042, S::textType())
        .addColumn(0x0E04, S::textType())
        .addColumn(0x0E07, PropType::Int32)
        .addColumn(0x0E17, PropType::Int32);
    ids.clear();
    const QByteArray noteClass = S::text(QStringLiteral("IPM.Note"));
    const QByteArray sender = S::text(QStringLiteral("Ann Sender"));
    const QByteArray to = S::text(QStringLiteral("Bob Receiver"));
    // Every mail row shares the same class, sender and recipient texts; only the nid and the
    // subject vary.
    for (const Mail &m : mails) {
        contents.addRow({LtpBytes::u32(m.nid), LtpBytes::u32(0), LtpBytes::u32(1), noteClass, LtpBytes::u32(0),
                         S::text(m.subject), sender, to, LtpBytes::u32(1), LtpBytes::u32(0)});
        ids.push_back(m.nid);
    }
    m_file.addNode(contentsTable(nid), m_file.write(contents.setRowIds(ids).build()), 0);

    TcBuilder<F> associated;
    associated.addColumn(0x67F2, PropType::Int32).addColumn(0x67F3, PropType::Int32).addColumn(0x001A, S::textType());
    // The associated contents table has columns but no rows.
    m_file.addNode(associatedTable(nid), m_file.write(associated.build()), 0);
}

template <class F>
void BenchMailStore<F>::closeFolder()
{
    // Before the first addFolder there is nothing to close.
    if (m_folders.empty())
        return;
    Folder &last = m_folders.back();
    // The count stored here is what the top folder's hierarchy row shows for this folder in
    // finish.
    last.mails = quint32(m_mails.size());
    writeFolder(last.nid, kTopNid, last.name, {}, m_mails, "IPF.Note");
    m_mails.clear();
}

template <class F>
quint32 BenchMailStore<F>::addFolder(const QString &name)
{
    closeFolder();
    // Folder nids put m_nextFolder above the low five bits. The first is (0x402 << 5) | 0x02 =
    // 0x8042, and the next is 0x8062.
    m_folders.push_back({(m_nextFolder++ << 5) | 0x02, name, 0});
    return m_folders.back().nid;
}

template <class F>
quint32 BenchMailStore<F>::addMail(const QString &subject, const QString &body, const QString &fileName,
                                const QByteArray &attachment)
{
    // The first mail gets (0x10000 << 5) | 0x04 = 0x200004. Its node hangs under m_folders.back(),
    // so addFolder must have been called first.
    const quint32 nid = (m_nextMail++ << 5) | 0x04;
    m_file.addNode(nid, m_file.write(SyntheticStore<F>::mailContent(subject, body, fileName, attachment)),
                   m_folders.back().nid);
    m_mails.push_back({nid, subject});
    return nid;
}

template <class F>
bool BenchMailStore<F>::finish()
{
    // The last folder is closed first, so its mail count is set before the top folder's hierarchy
    // table lists all the folders.
    closeFolder();
    writeFolder(kTopNid, kRootNid, QStringLiteral("Top of Personal Folders"), m_folders, {}, "");
    // The root folder names itself as its parent.
    writeFolder(kRootNid, kRootNid, QString(), {{kTopNid, QStringLiteral("Top of Personal Folders"), 0, true}}, {}, "");
    return m_file.finish();
}

template class BenchMailStore<Format2002>;
template class BenchMailStore<Format2003>;
