#pragma once

#include "browse/FolderRecords.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The rows of the item list: one per mail, appointment and contact entry of
// a folder record, with the item's node, kind and record list in hidden
// columns from which the preview finds the entry again.
namespace ItemListColumn {
enum : int {
    Priority = 0,
    Kind = 1,
    Attachment = 2,
    Text = 3,
    Node = 4,        // node identifier, decimal (hidden)
    ItemKind = 5,    // item kind, decimal (hidden)
    RecordList = 6,  // "0" main list, "1" Lost&Found (hidden)
};
}

// Which record list a folder or a row names.
enum class RecordList { Main = 0, LostAndFound = 1 };

// A new empty row at the end of the list, with the list's font and size on
// its shown columns.
QTreeWidgetItem *AppendItemRow(QTreeWidget *list);

// The text of a row: a mail's or appointment's subject ("Unknown" without
// one), a contact's name.
template <class F>
QString MailRowText(const MailListEntry<F> &entry);
template <class F>
QString AppointmentRowText(const AppointmentListEntry<F> &entry);
// Given name, middle name and surname, each but the last followed by a
// blank; empty when the contact has none of them.
template <class F>
QString ContactName(const ContactListEntry<F> &entry);

// The rows of a clicked folder: its mails, then its appointments, then its
// contacts, each in arrival order.
template <class F>
void AppendFolderRows(QTreeWidget *list, const FolderRecord<F> &record, RecordList recordList);

// The row of an entry a scan has just announced (no hidden columns), not
// yet in a list; empty for no entry (appointments: also for one without a
// subject).
template <class F>
QTreeWidgetItem *NewScanRow(const MailListEntry<F> *entry);
template <class F>
QTreeWidgetItem *NewScanRow(const AppointmentListEntry<F> *entry);
template <class F>
QTreeWidgetItem *NewScanRow(const ContactListEntry<F> *entry);

// A folder's text with its item count: mails keep one "(n)" at the end of
// the name, which they add the first time (suffixState becomes 2) and replace
// after; appointments and contacts cut the text before its first "(".
QString FolderTextWithMailCount(QString text, qint32 &suffixState, quint32 count);
QString FolderTextWithEntryCount(QString text, quint32 count);

// The records of a format's main or Lost&Found list.
template <class F>
FolderRecord<F> *RecordListHead(RecordList recordList);

// The first record of the list with these identifiers; null when none.
template <class F>
FolderRecord<F> *FindRecord(RecordList recordList, quint64 nodeId, quint64 parentId);

// A column's decimal number; 0 when empty or not a number.
quint64 ColumnNumber(const QTreeWidgetItem *item, int column);
