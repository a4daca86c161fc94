/*
 * Keeps the folder list of a save and passes the loss count to MissingCount. start() clears it for
 * a new save, and addFolder() records each normal folder once. listedUnwritten() reads a folder's
 * contents table the first time it is asked and caches the sorted ids of its unwritten-class
 * items. countMissing() runs the count and keeps its written-twice figure.
 */
#include "engine/FolderContents.h"

#include "engine/MissingCount.h"
#include "items/ItemClassification.h"
#include "store/NodeTypes.h"

#include <algorithm>

using namespace NodeTypes;

template <class F>
void FolderContents<F>::start()
{
    m_folders.clear();
    m_met.clear();
    m_writtenTwice = 0;
    m_unwrittenListed.clear();
}

template <class F>
bool FolderContents<F>::listedUnwritten(PstScanData<F> &data, NodeReader<F> &reader, quint64 folder, quint64 item)
{
    using Id = typename F::Id;
    if (!isNormalFolder(folder))
        return false;
    const Id table = Id(sibling(folder, kContentsTable));
    auto [at, added] = m_unwrittenListed.try_emplace(quint64(table));
    std::vector<quint32> &unwritten = at->second;
    if (added) {
        std::vector<std::pair<quint32, QByteArray>> classes;
        // Copies are tried in tree order until one reads. Once the store index has been read, only
        // the copies it names are tried, and classes is cleared each time so a failed read leaves
        // nothing behind.
        for (const Node *t = data.tree.findFirst(table); t && t->nid == table; t = t->nextSibling) {
            classes.clear();
            if ((!data.storeIndexRead || t->named) && reader.ReadTableClasses(data, *t, classes))
                break;
        }
        for (const auto &[id, messageClass] : classes) {
            if (IsUnwrittenClass(messageClass))
                unwritten.push_back(id);
        }
        std::sort(unwritten.begin(), unwritten.end());
    }
    // Table ids are 32-bit, so a larger item id is never listed.
    return item <= 0xFFFFFFFFu && std::binary_search(unwritten.begin(), unwritten.end(), quint32(item));
}

template <class F>
void FolderContents<F>::addFolder(const Node &folder, quint32 contentCount)
{
    const quint64 nid = quint64(folder.nid);
    // insert().second makes a folder met again add nothing.
    if (isNormalFolder(nid) && m_met.insert(nid).second)
        m_folders.push_back({nid, contentCount, 0});
}

template <class F>
qint64 FolderContents<F>::countMissing(PstScanData<F> &data, NodeReader<F> &reader, bool everyFolder,
                                        const std::function<bool(const Node &)> &written)
{
    MissingCount<F> count(*this, data, reader, written);
    const qint64 missing = count.run(everyFolder);
    m_writtenTwice = count.writtenTwice();
    return missing;
}

template class FolderContents<Format2002>;
template class FolderContents<Format2003>;
