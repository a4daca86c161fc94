#pragma once

#include "browse/ListEntrySink.h"
#include "engine/CImportMails.h"
#include "engine/DecodePool.h"
#include "engine/FolderContents.h"
#include "engine/FolderPlacement.h"
#include "engine/FolderReports.h"
#include "engine/ItemDispatch.h"
#include "engine/NodeReader.h"
#include "engine/PassSettings.h"
#include "engine/PreviewLoader.h"
#include "items/PstItemReader.h"
#include "store/PstStoreReader.h"
#include "store/ScanRecords.h"
#include "store/StoreGlobals.h"

#include <QHash>

#include <vector>

// The caption of a walk's progress bar.
QString WalkCaption(WriterMode mode);

// The walker of one store format, written once for both: the walk of a
// scan or a save over the rebuilt node tree, and the single-item load of
// the preview. Its parts: the folder placement (folder list, name stack,
// Lost&Found), the folder reports to the tree builders, the item dispatch
// to the one sink of the pass, and the preview loader. The named classes
// CImportMails2002 and CImportMails2003 add the signals the reports and the
// new rows go out through.
template <class F>
class ImportMails : public CImportMails, public PstStoreReader<F>, public PstItemReader<F>,
                    public ListEntrySink<F> {
public:
    using Id = typename F::Id;
    using Node = FolderTreeNode<F>;

    // Node identifiers whose items must pass the usability test.
    static constexpr quint64 kFirstTestedNid = 0x8001;
    static constexpr quint64 kLastTestedNid = 0x200023;

    explicit ImportMails(QObject *parent = nullptr);

    // Where the writers take MIME boundaries, UIDs and the conversion time
    // from (fresh UUIDs and the clock unless set).
    void SetWriterSources(const UuidSource &uuids, const ConversionClock &now)
    {
        m_dispatch.setWriterSources(uuids, now);
    }

    // Threads that decode items beside a walk (and build small mails of a
    // save), whatever the store's size: 0 or 1 for none, the walk reads
    // every item itself; -1 for DefaultDecodeThreads(). The output is the
    // same either way.
    void SetDecodeThreads(int threads) { m_decodeThreads = threads; }

    // Walks the node tree of a scan result: in a scan the folders get their
    // records and go out as reports, and the items become rows of the item
    // list; in a save the folders become directories and the writers write
    // the items. Reads the scanned file; false, with nothing walked, when
    // the store has a tree but the file cannot be opened or has changed
    // since the scan.
    bool WalkFolderTree(PstScanData<F> &data, const PassSettings &settings);

    // The same walk over items the reader gives.
    void Walk(PstScanData<F> &data, NodeReader<F> &reader, const PassSettings &settings);

    // The file the scan read; preview loads read it, unless it changed.
    void SetScannedFile(const QString &path, const std::optional<PstFileIdentity> &identity)
    {
        m_previewLoader.setScannedFile(path, identity);
    }

    // Decodes one node again and fills the preview with it: mails and
    // appointments; other kinds fill nothing.
    void LoadItemForPreview(PstScanData<F> &data, const Node *node);
    void LoadItemForPreview(PstScanData<F> &data, const Node *node, NodeReader<F> &reader);

    // The check state that governs a node in a save of the checked folders:
    // the first main record of the node itself, else of its parent, else 0;
    // -1 with no records or a parent identifier of 0.
    int GetFolderCheckState(Id nodeId, Id parentId);

    const WalkCounts &counts() const { return m_counts; }
    // The folders the last walk (a save's, a scan's) met or found lost,
    // with what each one lists that it could not write or read (counted
    // failed).
    const std::vector<typename FolderContents<F>::Folder> &savedFolders() const { return m_contents.folders(); }
    const FolderPlacement<F> &placement() const { return m_placement; }

    PstScanData<F> *m_pScanData = nullptr;
    // The node in hand; null once a walk has run to its end.
    Node *m_pCursorNode = nullptr;

protected:
    // The walk's reports, sent as the named class's signals.
    virtual void reportWalkStart(uint maximum, const QString &caption) = 0;
    virtual void reportWalkStep() = 0;
    virtual void reportParentChanged() = 0;
    // A folder for the window's tree, its record made.
    virtual void reportFolder(const FolderReport<F> &report) = 0;
    // Runs once at the end of every walk: what the walk holds back goes out.
    virtual void flushReports() {}

private:
    class FileReader;
    // Opens the scanned file for reading, refusing it when it changed.
    bool OpenScannedFile(const QString &path, const std::optional<PstFileIdentity> &identity);

    class WorkerReader;
    struct NodeFilter {
        bool skip = false;
        bool lostAndFoundOnly = false;
    };

    void startWalk(const PassSettings &settings);
    void walkInOrder(NodeReader<F> &reader, const PassSettings &settings);
    void walkOnPool(std::vector<std::unique_ptr<NodeReader<F>>> workers, NodeReader<F> &reader,
                    const PassSettings &settings);
    NodeFilter filterNode(const Node *node, const PassSettings &settings);
    static void DecodeUsable(PstScanData<F> &data, const Node &node, NodeReader<F> &reader, DecodedNode<F> &out);
    void takeDecoded(Node *node, DecodedNode<F> &decoded, const PassSettings &settings, bool lostAndFoundOnly);
    // What became of a folder node: listed (by it or by another copy of
    // it), its directory not made (counted failed), or not listed.
    enum class FolderMet { Listed, DirectoryFailed, NotListed };
    // Reads give up once a stop is asked for: an item read cut short then
    // may owe that to the stop, and is not taken.
    static bool cutByStop(const DecodedNode<F> &decoded) { return decoded.cut && StopRequested(); }
    FolderMet registerFolder(Node *node, const PassSettings &settings);
    void placeItem(Node *node, const PassSettings &settings, bool lostAndFoundOnly,
                   typename MailWriter<F>::Entry *builtMail);
    static Node *nextNode(Node *node, int &foldersLeft);

    bool lostAndFoundChecked() const;
    void indexCheckStates();

    FolderPlacement<F> m_placement;
    FolderReports<F> m_reports;
    ItemDispatch<F> m_dispatch;
    FolderContents<F> m_contents;
    PreviewLoader<F> m_previewLoader;
    WalkCounts m_counts;

    // Items already handed to a sink in this walk, one bit per node
    // identifier, kept at the first node of the identifier in pre-order:
    // older copies of a node never add a second copy of its item.
    std::vector<bool> m_itemsDone;
    // The bit of a node's identifier; -1 when the tree does not list it.
    qsizetype itemDoneIndex(const Node *node) const;
    // Messages of which a copy did not come back whole, and folders whose
    // live node did not, by the same bits: those no copy of which reached
    // a sink (a folder: the folder list) are lost, counted failed at the
    // end. A folder the walk has counts damaged at once.
    std::vector<bool> m_itemsDamaged;
    qint64 damagedItemsLost(PstScanData<F> &data, NodeReader<F> &reader);
    // The nodes the walk placed an item from, or listed a folder from, by
    // serial: of the nodes of one identifier, the one whose folder got the
    // item.
    std::vector<bool> m_nodesPlaced;
    // First main folder record of each node identifier, for the check filter.
    QHash<Id, quint8> m_checkStates;
    bool m_checkStatesIndexed = false;

    // Code page of the store's 8-bit folder names (ANSI stores).
    quint32 m_nStoreCodePage = 1252;
    // Threads that decode beside the walk; -1 for DefaultDecodeThreads().
    int m_decodeThreads = -1;
};

extern template class ImportMails<Format2002>;
extern template class ImportMails<Format2003>;
