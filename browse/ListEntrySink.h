#pragma once

#include "browse/FolderRecords.h"

// Where the rows chained while a scan walks the store are announced: the
// walker sends each on to the window. A row is complete before it
// is announced. Without a folder record both pointers are null.
template <class F>
class ListEntrySink {
public:
    virtual ~ListEntrySink() = default;

    virtual void MailEntryAdded(FolderRecord<F> *record, MailListEntry<F> *entry) = 0;
    virtual void AppointmentEntryAdded(FolderRecord<F> *record, AppointmentListEntry<F> *entry) = 0;
    virtual void ContactEntryAdded(FolderRecord<F> *record, ContactListEntry<F> *entry) = 0;
};
