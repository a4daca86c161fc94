#pragma once

#include "browse/ListEntries.h"
#include "browse/ListEntrySink.h"
#include "engine/PassSettings.h"
#include "items/PstItem.h"
#include "store/ScanRecords.h"
#include "writers/CalendarWriter.h"
#include "writers/ContactWriter.h"
#include "writers/MailWriter.h"
#include "writers/WriterContext.h"

#include <QString>

#include <utility>

// What a walk met and wrote. Each item counts once: written (of its
// kind), and among those damaged when it was read from data that failed a
// check; or failed, when it is not written.
struct WalkCounts {
    qint64 folders = 0;        // folders registered
    qint64 mails = 0;          // items handed to their sink (in a save:
    qint64 appointments = 0;   // written without failure)
    qint64 contacts = 0;
    qint64 failed = 0;         // items and folders not written, directories not made
    qint64 damaged = 0;        // items and folders written from damaged data,
                               // also counted as written
};

// Where the walk placed the item in hand.
template <class F>
struct ItemPlace {
    const FolderTreeNode<F> *node = nullptr;
    // Placed in Lost&Found rather than in its parent folder.
    bool lostAndFound = false;
    // Save: output directory of its folder.
    const OutputDirectory *outputDir = nullptr;
    // Save: the mail's mailbox entry, when it was built already.
    typename MailWriter<F>::Entry *builtMail = nullptr;
};

// Items of each kind counted as written that are not in their file after
// all, and how many of them were counted damaged.
struct LostItems {
    int mails = 0;
    int appointments = 0;
    int contacts = 0;
    int damaged = 0;
};

// What a pass does with each item it places.
template <class F>
class ItemSink {
public:
    virtual ~ItemSink() = default;
    // Takes a mail, appointment or contact; the number of items that could
    // not be written.
    virtual int take(const PstItem &item, const ItemPlace<F> &place) = 0;
    // Items lost after all since the last call: with a later failed write
    // of the batch they waited in, or with their file's failed close.
    virtual LostItems takeLostItems() { return {}; }
    // The item just taken was read from damaged data: losing it after all
    // takes it from the damaged count too.
    virtual void markDamaged(ItemKind) {}
};

// The save: the writers append the item to its folder's file.
template <class F>
class SaveSink : public ItemSink<F> {
public:
    void setSources(const UuidSource &uuids, const ConversionClock &now);
    // A save starts: nothing open, the local time zone read anew, mails
    // written in batches.
    void start()
    {
        m_context = {};
        m_context.batchMails = true;
    }
    int take(const PstItem &item, const ItemPlace<F> &place) override;
    LostItems takeLostItems() override
    {
        FolderOutputs &outputs = m_context.outputs;
        LostItems lost{outputs.takeLostItems(FolderOutputs::Mail), outputs.takeLostItems(FolderOutputs::Calendar),
                       outputs.takeLostItems(FolderOutputs::Contacts)};
        for (const auto kind : {FolderOutputs::Mail, FolderOutputs::Calendar, FolderOutputs::Contacts})
            lost.damaged += outputs.takeLostDamaged(kind);
        return lost;
    }
    void markDamaged(ItemKind kind) override;
    // Closes the files kept open from item to item.
    void finish() { m_context.outputs.closeAll(); }

private:
    MailWriter<F> m_mailWriter;
    CalendarWriter<F> m_calendarWriter;
    ContactWriter<F> m_contactWriter;
    WriterContext<F> m_context;
};

// The scan: the item's row, chained on its folder record and announced.
template <class F>
class ListEntryItemSink : public ItemSink<F> {
public:
    explicit ListEntryItemSink(ListEntrySink<F> &rows) : m_rows(rows) {}
    // A walk starts: the records may be new ones, the local time zone is
    // read anew.
    void start()
    {
        m_records.clear();
        m_zone = LocalTimeZone();
    }
    int take(const PstItem &item, const ItemPlace<F> &place) override;

private:
    ListEntrySink<F> &m_rows;
    FolderRecordCache<F> m_records;
    LocalTimeZone m_zone;
};

// The preview: mails and appointments fill the preview buffers; a contact
// is shown from its row.
template <class F>
class PreviewSink : public ItemSink<F> {
public:
    int take(const PstItem &item, const ItemPlace<F> &place) override;
};

// Hands each placed item to the sink of the pass and counts it.
template <class F>
class ItemDispatch {
public:
    explicit ItemDispatch(ListEntrySink<F> &rows) : m_listEntries(rows) {}

    // Where the writers take MIME boundaries, UIDs and the conversion time
    // from.
    void setWriterSources(const UuidSource &uuids, const ConversionClock &now) { m_save.setSources(uuids, now); }

    // A pass of this mode starts: its sink takes the items from now on.
    void start(WriterMode mode);

    // Hands the item to the sink and counts it. An item read cut short
    // (damaged) is written with what was read and counted damaged too,
    // unless it could not be written: then it is failed alone.
    void dispatch(const PstItem &item, const ItemPlace<F> &place, bool cut, WalkCounts &counts);

    // The walk has placed its last item: what the sink kept open is closed,
    // and items that could not be written after all are counted as failed.
    void finish(WalkCounts &counts);

    // The sink of the preview, for one item outside a walk.
    ItemSink<F> &preview() { return m_preview; }

private:
    static void countLost(const LostItems &lost, WalkCounts &counts);

    SaveSink<F> m_save;
    ListEntryItemSink<F> m_listEntries;
    PreviewSink<F> m_preview;
    ItemSink<F> *m_sink = &m_save;
};

extern template class SaveSink<Format2002>;
extern template class SaveSink<Format2003>;
extern template class ListEntryItemSink<Format2002>;
extern template class ListEntryItemSink<Format2003>;
extern template class PreviewSink<Format2002>;
extern template class PreviewSink<Format2003>;
extern template class ItemDispatch<Format2002>;
extern template class ItemDispatch<Format2003>;
