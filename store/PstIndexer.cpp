#include "store/PstIndexer.h"

#include "store/CopyChoice.h"
#include "store/CryptGuess.h"
#include "store/MissedBlocks.h"
#include "store/MissedNodes.h"
#include "store/NodeTreeBuilder.h"
#include "store/PstFile.h"
#include "store/ScanProgress.h"
#include "store/StoreGlobals.h"
#include "store/StoreHeader.h"
#include "store/StoreScanner.h"
#include "store/WrittenFolders.h"

#include <QCoreApplication>

template <class F>
void PstIndexer<F>::scanPstFile(const QString &path, PstScanData<F> &data)
{
    ScanProgress silent;
    ScanProgress &progress = m_progress ? *m_progress : silent;
    const QString step = QCoreApplication::translate("CExtractAddresses", "Overall Scanning progress");

    progress.showScanProgress();
    progress.setStageRange(5, QCoreApplication::translate("CExtractAddresses", "Scanning File. Please wait..."));
    data = PstScanData<F>();

    PstFile file;
    if (!file.open(path))
        return;
    progress.stageStep(step);

    // The store's own index, where it can be read, claims the bytes of the
    // pages and blocks it names, adds the blocks whose damaged trailers hid
    // them from the scan, the node entries of leaf pages whose damaged
    // tails hid them, and decides between copies; without it the scan
    // gathers the evidence its pages give. A stopped scan is not completed
    // from the index.
    const std::optional<StoreHeader<F>> header = StoreHeader<F>::read(file);
    const std::optional<StoreIndex<F>> index = StoreIndex<F>::open(file, header);
    // A file shorter than its header records was cut: the scan still takes
    // what is left, and the pass says what is missing.
    data.missingBytes = header ? header->bytesMissing(file.size()) : 0;
    // The node pages the index names, to tell the older ones the scan meets.
    std::vector<typename StoreIndex<F>::PagePlace> indexPages;
    const std::optional<std::vector<quint64>> nodeLeaves = index ? index->nodeLeaves(&indexPages) : std::nullopt;
    StoreScanner<F> scanner(file, kScanStart, &progress, !index, m_split, nodeLeaves ? &*nodeLeaves : nullptr);
    scanner.read();
    IndexClaims<F> claims;
    std::vector<IndexedBlock<F>> indexed;
    const bool indexRead = index && !g_bAbortProcess.load();
    if (indexRead) {
        indexed = index->blocks(scanner.blockPagesMet(), &indexPages);
        claims.setBlocks(indexed);
        if (nodeLeaves)
            claims.setNodeLeaves(*nodeLeaves);
        for (const auto &page : indexPages)
            claims.addPage(page.offset, page.leaf ? ClaimKind::BlockLeafPage : ClaimKind::UpperPage);
        claims.seal();
    }
    ScanFindings<F> found = scanner.finish(claims);
    data.unreadableBytes = found.unreadableBytes;
    if (indexRead) {
        MissedBlocks<F>::add(file, indexed, found.blocks);
        MissedNodes<F>::add(*index, found);
    }
    std::vector<quint64>().swap(found.nodePages);
    CopyChoice<F> choice = CopyChoice<F>::choose(file, index, indexed, found);
    std::vector<IndexedBlock<F>>().swap(indexed);
    progress.stageStep(step);

    data.blocks = std::move(found.blocks);
    data.storeIndexRead = index && !g_bAbortProcess.load();
    const quint32 nodesBefore = g_nNodeCounter.load();
    NodeTreeBuilder<F>::build(data.blocks, found.linksWithParent, found.linksWithoutParent, data.tree);
    choice.markNamedNodes(data.blocks, data.tree);
    data.lostMails = choice.lostMails();
    data.cryptMethod = GuessCryptMethod(file, data.tree);
    // Folder entries a changed byte moved or renamed, put back where their
    // tables agree: the tree again, from the entries as written.
    if (const auto written = WrittenFolders<F>::apply(file, data, found.changedEntries, found.linksWithParent);
        !written.empty()) {
        choice.takeWritten(written);
        data.tree.clear();
        g_nNodeCounter.store(nodesBefore);
        NodeTreeBuilder<F>::build(data.blocks, found.linksWithParent, found.linksWithoutParent, data.tree);
        choice.markNamedNodes(data.blocks, data.tree);
    }
    progress.stageStep(step);
    std::vector<NbtLink<F>>().swap(found.linksWithParent);
    std::vector<NbtLink<F>>().swap(found.linksWithoutParent);
    // Lookups may come from another thread later (the preview): index now.
    data.tree.buildIndex();
    progress.stageStep(step);

    file.close();
    progress.stageStep(step);
}

template class PstIndexer<Format2002>;
template class PstIndexer<Format2003>;
