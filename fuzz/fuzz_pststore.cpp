// libFuzzer target: the input is a whole PST file. It is scanned in both
// formats, and every node of each rebuilt tree is read through the store
// readers: its subnode list, its property or table context (by both
// readers, and its table's row identifiers), the contexts and data of its
// subnodes; and the name-to-id map is loaded. Then the whole conversion
// runs on the scan: the walk of a scan pass, the walk of a save pass with
// the writers into a temporary folder, and the gathering of the calendar
// and contact files.

#include "browse/FolderRecords.h"
#include "engine/CImportMails2002.h"
#include "engine/CImportMails2003.h"
#include "engine/Gathering.h"
#include "engine/RunState.h"
#include "platform/TreeRemoval.h"
#include "store/PstIndexer.h"
#include "store/PstStoreReader.h"
#include "writers/WriterGlobals.h"

#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Subnodes read per node; the rest only count towards the list.
constexpr size_t kSubnodesPerNode = 64;

volatile qint64 g_sink = 0;

void touch(const PropRows &rows)
{
    for (const PropRow &row : rows)
        for (const PropValue &v : row.values)
            g_sink = g_sink + v.id + v.type + v.length() + (v.name() ? 1 : 0);
}

template <class F>
void readStore(const QString &path, PstScanData<F> &scan)
{
    PstStoreReader<F> reader;
    if (!reader.OpenPstFile(path))
        return;
    reader.SetNameMapPending(true);
    while (scan.namedPropMap.empty() && reader.NameMapPending())
        reader.LoadNamedPropertyMap(scan);

    for (auto *node = scan.firstTopLevel(); node; node = FolderTree<F>::preorderNext(node)) {
        const auto subnodes = reader.ReadSubnodeList(scan, node->subnodeBlock);
        PropRows rows;
        for (const ContextKind kind : {ContextKind::Property, ContextKind::Table})
            reader.ReadPropertyRows(scan, node->dataBlock, subnodes, kind, rows);
        reader.ReadPropertyRowsSingleBlock(scan, node->dataBlock, subnodes, true, rows);
        touch(rows);
        std::vector<quint32> ids;
        bool whole = false;
        reader.ReadTableRowIds(scan, node->dataBlock, ids, whole);
        g_sink = g_sink + qint64(ids.size());
        for (size_t i = 0; i < subnodes.size() && i < kSubnodesPerNode; ++i) {
            const SubnodeEntry<F> &e = subnodes[i];
            PropRows sub;
            for (const ContextKind kind : {ContextKind::Property, ContextKind::Table})
                reader.ReadPropertyRows(scan, e.dataBlock, subnodes, kind, sub);
            reader.ReadPropertyRowsSingleBlock(scan, e.dataBlock, SubnodeTree::nested(subnodes, e.nid), false, sub);
            touch(sub);
            QByteArray bytes;
            g_sink = g_sink + reader.ReadSubnodeData(scan, e.dataBlock, bytes, 0);
            g_sink = g_sink + reader.ReadSubnodeData(scan, e.dataBlock, bytes, 1 + qint32(e.nid % 97));
        }
    }
}

// A scan walk and a save walk over the scan, as the worker runs them.
template <class Walker, class F>
void convertStore(const QString &path, PstScanData<F> &scan)
{
    static QTemporaryDir output;
    if (!scan.firstTopLevel() || !output.isValid())
        return;
    Walker walker;
    PassSettings settings;
    settings.pstPath = path;
    settings.mode = WriterMode::ListEntry;
    g_bAddRootItem = true;
    walker.WalkFolderTree(scan, settings);

    settings.mode = WriterMode::Save;
    settings.outputRoot = output.filePath(QStringLiteral("out.mbox"));
    walker.WalkFolderTree(scan, settings);
    g_sink = g_sink + walker.counts().mails + walker.counts().failed;
    GatherCalendarAndContactFiles(g_listCalendarFiles, g_listContactFiles, walker.outputRoot());
    // Folders nest deeper than a path may name: removed level by level.
    RemoveTree(walker.outputRoot());

    g_nPstType = F::kUnicode ? 2 : 1;
    ClearFolderRecords();
    g_nPstType = 0;
}

template <class Walker, class F>
void fuzzStore(const QString &path)
{
    PstScanData<F> scan;
    PstIndexer<F>().scanPstFile(path, scan);
    readStore(path, scan);
    convertStore<Walker>(path, scan);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memfd_create("pst", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (done == size) {
        const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
        fuzzStore<CImportMails2002, Format2002>(path);
        fuzzStore<CImportMails2003, Format2003>(path);
    }
    close(fd);
    return 0;
}
