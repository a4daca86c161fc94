/*
 * Routes each placed item to the sink of the current pass and keeps the walk's counts. start picks
 * the save, list-entry or preview sink and resets its state. dispatch then hands the item to that
 * sink and books it as written, damaged or failed. It also books any items the sink reports lost
 * since the last call. finish closes the files the save kept open and books losses from that
 * close. The save sink's three writers share one WriterContext, and setSources rebuilds those
 * writers.
 */
#include "engine/ItemDispatch.h"

#include "browse/ItemPreview.h"
#include "engine/RunState.h"

template <class F>
void SaveSink<F>::setSources(const UuidSource &uuids, const ConversionClock &now)
{
    m_mailWriter = MailWriter<F>(uuids);
    m_calendarWriter = CalendarWriter<F>(uuids, now);
    m_contactWriter = ContactWriter<F>(uuids);
}

template <class F>
int SaveSink<F>::take(const PstItem &item, const ItemPlace<F> &place)
{
    // Set for every item, so a place without a directory gets a default one instead of the
    // previous item's.
    m_context.outputDir = place.outputDir ? *place.outputDir : OutputDirectory();
    // Zeroed so that the return counts only this item's failures.
    m_context.failedItems = 0;
    switch (item.kind) {
    case ItemKind::Mail:
        // A mail whose mailbox entry is built already is appended from that entry rather than
        // written from the item.
        if (place.builtMail)
            m_mailWriter.AppendMailboxEntry(*place.builtMail, m_context);
        else
            m_mailWriter.WriteMailItem(item, m_context);
        break;
    case ItemKind::Appointment:
        m_calendarWriter.WriteCalendarItem(item, m_context);
        break;
    case ItemKind::Contact:
        m_contactWriter.WriteContactItem(item, m_context);
        break;
    default:
        break;
    }
    return m_context.failedItems;
}

template <class F>
void SaveSink<F>::markDamaged(ItemKind kind)
{
    FolderOutputs &outputs = m_context.outputs;
    // Only the file of the item's kind is marked; other kinds change nothing.
    if (kind == ItemKind::Mail)
        outputs.file(FolderOutputs::Mail).lastItemDamaged();
    else if (kind == ItemKind::Appointment)
        outputs.file(FolderOutputs::Calendar).lastItemDamaged();
    else if (kind == ItemKind::Contact)
        outputs.file(FolderOutputs::Contacts).lastItemDamaged();
}

template <class F>
int ListEntryItemSink<F>::take(const PstItem &item, const ItemPlace<F> &place)
{
    // Adding a row never reports a failure.
    AddListEntry(item, ListEntryContext<F>{place.node, place.lostAndFound, &m_rows, &m_records});
    return 0;
}

template <class F>
int PreviewSink<F>::take(const PstItem &item, const ItemPlace<F> &)
{
    if (item.kind == ItemKind::Mail) {
        // dispatch sets this flag for each item; a mail or appointment preview clears it, and a
        // contact leaves it set.
        g_bWalkBatch = false;
        FillMailPreview<F>(item);
    } else if (item.kind == ItemKind::Appointment) {
        g_bWalkBatch = false;
        FillAppointmentPreview<F>(item);
    }
    return 0;
}

template <class F>
void ItemDispatch<F>::start(WriterMode mode)
{
    switch (mode) {
    case WriterMode::Save:
        m_save.start();
        m_sink = &m_save;
        break;
    case WriterMode::ListEntry:
        m_listEntries.start();
        m_sink = &m_listEntries;
        break;
    // The preview keeps no state between passes, so it has no start.
    case WriterMode::Preview:
        m_sink = &m_preview;
        break;
    }
}

template <class F>
void ItemDispatch<F>::dispatch(const PstItem &item, const ItemPlace<F> &place, bool cut, WalkCounts &counts)
{
    // Set before the kind check, so a skipped kind still leaves it set.
    g_bWalkBatch = true;
    qint64 *count = nullptr;
    switch (item.kind) {
    case ItemKind::Mail:
        count = &counts.mails;
        break;
    case ItemKind::Appointment:
        count = &counts.appointments;
        break;
    case ItemKind::Contact:
        count = &counts.contacts;
        break;
    default:
        // Any other kind is neither taken nor counted, and no lost items are collected for it.
        return;
    }
    const int failed = m_sink->take(item, place);
    // If take returns 1, failed grows by 1, and a cut item is not counted damaged. If take returns
    // 0 with cut, both mails and damaged grow by 1.
    if (failed != 0) {
        counts.failed += failed;
    } else {
        ++*count;
        if (cut) {
            ++counts.damaged;
            m_sink->markDamaged(item.kind);
        }
    }
    // Collected after every item, because a failed batch write can lose items taken earlier.
    countLost(m_sink->takeLostItems(), counts);
}

// Items counted as written that are not in their file after all: failed,
// and no longer written or damaged.
template <class F>
void ItemDispatch<F>::countLost(const LostItems &lost, WalkCounts &counts)
{
    counts.mails -= lost.mails;
    counts.appointments -= lost.appointments;
    counts.contacts -= lost.contacts;
    counts.damaged -= lost.damaged;
    // For example, 2 lost mails of which 1 was damaged give mails -2, damaged -1 and failed +2.
    counts.failed += lost.mails + lost.appointments + lost.contacts;
}

template <class F>
void ItemDispatch<F>::finish(WalkCounts &counts)
{
    // Only the save keeps files open between items.
    if (m_sink != &m_save)
        return;
    // Closing comes first, since a failed close is itself a way items get lost.
    m_save.finish();
    countLost(m_save.takeLostItems(), counts);
}

template class SaveSink<Format2002>;
template class SaveSink<Format2003>;
template class ListEntryItemSink<Format2002>;
template class ListEntryItemSink<Format2003>;
template class PreviewSink<Format2002>;
template class PreviewSink<Format2003>;
template class ItemDispatch<Format2002>;
template class ItemDispatch<Format2003>;
