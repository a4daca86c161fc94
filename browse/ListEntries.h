#pragma once

#include "browse/ListEntrySink.h"
#include "items/PstItem.h"

#include <QHash>

// While a scan walks the store, each mail, appointment and contact becomes
// one row chained on the folder record of its folder, counted there and
// announced through the sink.
//
// The record: with the item placed in Lost&Found, the first Lost&Found
// record; otherwise the first main record whose node identifier is the
// parent identifier of the item's node and whose own parent is not 0; never
// one for an item directly below the root folder (0x122). Without a record
// no row is made, and the announcement carries neither record nor row.

// The main records of the parent folders met so far, by node identifier. A
// record found stays the first match while a scan walks (records are only
// appended), so one walk can keep them; a new walk starts with none.
template <class F>
using FolderRecordCache = QHash<quint64, FolderRecord<F> *>;

// Where the walk placed the item, and where its row is announced (none: it
// is chained unannounced).
template <class F>
struct ListEntryContext {
    const FolderTreeNode<F> *node = nullptr;
    bool lostAndFound = false;
    ListEntrySink<F> *entrySink = nullptr;
    FolderRecordCache<F> *recordCache = nullptr;
};

// The row of a mail, appointment or contact; other kinds make none.
template <class F>
void AddListEntry(const PstItem &item, const ListEntryContext<F> &context);

template <class F>
void AddMailListEntry(const PstItem &item, const ListEntryContext<F> &context);
template <class F>
void AddAppointmentListEntry(const PstItem &item, const ListEntryContext<F> &context);
template <class F>
void AddContactListEntry(const PstItem &item, const ListEntryContext<F> &context);

extern template void AddListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
extern template void AddListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
extern template void AddMailListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
extern template void AddMailListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
extern template void AddAppointmentListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
extern template void AddAppointmentListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
extern template void AddContactListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
extern template void AddContactListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
