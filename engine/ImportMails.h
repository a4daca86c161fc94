#pragma once

#include "engine/CImportMails.h"
#include "engine/FolderTreeBuilder.h"
#include "engine/NodeReader.h"
#include "engine/PassSettings.h"
#include "items/PstItemReader.h"
#include "store/PstStoreReader.h"
#include "store/ScanRecords.h"
#include "writers/CalendarWriter.h"
#include "writers/ContactWriter.h"
#include "writers/MailWriter.h"
#include "writers/WriterContext.h"

#include <QHash>
#include <QSet>

#include <vector>

// What a walk met and wrote.
struct WalkCounts {
    qint64 folders = 0;        // folders registered
    qint64 mails = 0;          // items handed to their writer (in a save:
    qint64 appointments = 0;   // written without failure)
    qint64 contacts = 0;
    qint64 failed = 0;         // items not written, directories not made
};

// The caption of a walk's progress bar.
QString WalkCaption(WriterMode mode);

// The walker of one store format, written once for both: the walk of a
// scan or a save over the rebuilt node tree, the item reader, and the
// single-item load of the preview. The named classes CImportMails2002 and
// CImportMails2003 add the signals the reports and the writers' new rows go
// out through.
template <class F>
class ImportMails : public CImportMails, public PstStoreReader<F>, public PstItemReader<F>,
                    public ListEntrySink<F> {
public:
    using Id = typename F::Id;
    using Node = FolderTreeNode<F>;

    // Node identifiers whose items must pass the usability test.
    static constexpr quint64 kFirstTestedNid = 0x8001;
    static constexpr quint64 kLastTestedNid = 0x200023;
    // The folder-list identifier of the top Lost&Found folder.
    static constexpr Id kLostAndFoundId = 5;

    explicit ImportMails(QObject *parent = nullptr);

    // Where the writers take MIME boundaries, UIDs and the conversion time
    // from (fresh UUIDs and the clock unless set).
    void SetWriterSources(const UuidSource &uuids, const ConversionClock &now)
    {
        m_mailWriter = MailWriter<F>(uuids);
        m_calendarWriter = CalendarWriter<F>(uuids, now);
        m_contactWriter = ContactWriter<F>(uuids);
    }

    // Where a scan's walk reports the folders; none reports nothing.
    void setFolderTreeBuilder(FolderTreeBuilder *builder) { m_pBuilder = builder; }

    // Walks the node tree of a scan result: in a scan the folders go to the
    // tree builder and the items to the writers' list entries, in a save
    // the folders become directories and the items are written. Reads the
    // scanned file; false, with nothing walked, when the store has a tree
    // but the file cannot be opened or has changed since the scan.
    bool WalkFolderTree(PstScanData<F> &data, const PassSettings &settings);

    // The same walk over items the reader gives.
    void Walk(PstScanData<F> &data, NodeReader<F> &reader, const PassSettings &settings);

    // The file the scan read; preview loads read it, unless it changed.
    void SetScannedFile(const QString &path, const std::optional<PstFileIdentity> &identity);

    // Decodes one node again and lets its writer fill the preview: mails
    // and appointments; other kinds fill nothing. Always in preview mode.
    void LoadItemForPreview(PstScanData<F> &data, const Node *node);
    void LoadItemForPreview(PstScanData<F> &data, const Node *node, NodeReader<F> &reader);

    // The check state that governs a node in a save of the checked folders:
    // the first main record of the node itself, else of its parent, else 0;
    // -1 with no records or a parent identifier of 0.
    int GetFolderCheckState(Id nodeId, Id parentId);

    const WalkCounts &counts() const { return m_counts; }
    CalendarWriter<F> &calendarWriter() { return m_calendarWriter; }
    ContactWriter<F> &contactWriter() { return m_contactWriter; }
    MailWriter<F> &mailWriter() { return m_mailWriter; }

    PstScanData<F> *m_pScanData = nullptr;
    // The node in hand; null once a walk has run to its end.
    Node *m_pCursorNode = nullptr;
    FolderList<F> m_pFolderList;

protected:
    // The walk's reports, sent as the named class's signals.
    virtual void reportWalkStart(uint maximum, const QString &caption) = 0;
    virtual void reportWalkStep() = 0;
    virtual void reportParentChanged() = 0;
    // Called before every blocking call to the folder tree builder and at
    // the end of every walk: reports held back must go out first.
    virtual void flushReports() {}

private:
    class FileReader;
    // Opens the scanned file for reading, refusing it when it changed.
    bool OpenScannedFile(const QString &path, const std::optional<PstFileIdentity> &identity);

    void startWalk(const PassSettings &settings);
    void visitNode(Node *node, NodeReader<F> &reader, const PassSettings &settings);
    bool decodeUsable(Node *node, NodeReader<F> &reader);
    void registerFolder(Node *node, const PassSettings &settings);
    void placeItem(Node *node, const PassSettings &settings, bool lostAndFoundOnly);
    void dispatchItem();
    Node *nextNode(Node *node, bool scan);

    void readNode(Node *node, NodeReader<F> &reader);
    void pushEntry(const FolderListEntry<F> &entry);
    void climb(Id from, QSet<Id> &met);
    void reportFolder(const FolderListEntry<F> &entry, qint32 kind);
    FolderListEntry<F> addLostAndFound(Id parentId);
    bool lostAndFoundChecked() const;
    void indexCheckStates();

    FolderTreeBuilder *m_pBuilder = nullptr;
    MailWriter<F> m_mailWriter;
    CalendarWriter<F> m_calendarWriter;
    ContactWriter<F> m_contactWriter;
    WriterContext<F> m_context;
    WalkCounts m_counts;

    // Items already handed to a writer in this walk, one bit per node
    // identifier, kept at the first node of the identifier in pre-order:
    // older copies of a node never add a second copy of its item.
    std::vector<bool> m_itemsDone;
    // The bit of a node's identifier; -1 when the tree does not list it.
    qsizetype itemDoneIndex(const Node *node) const;
    // First main folder record of each node identifier, for the check filter.
    QHash<Id, quint8> m_checkStates;
    bool m_checkStatesIndexed = false;

    QString m_scannedPath;
    std::optional<PstFileIdentity> m_scannedIdentity;
    // Code page of the store's 8-bit folder names (ANSI stores).
    quint32 m_nStoreCodePage = 1252;
};

extern template class ImportMails<Format2002>;
extern template class ImportMails<Format2003>;
