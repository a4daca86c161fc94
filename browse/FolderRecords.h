#pragma once

#include "browse/RowText.h"
#include "items/ItemKind.h"
#include "store/ScanRecords.h"

#include <QByteArray>
#include <QMetaType>
#include <QSet>

#include <deque>
#include <vector>

class QTreeWidgetItem;

// The folder records: one per folder the scan reported, with the rows of the
// item list chained on it. The scan's walk makes them as it reports its
// folders (engine/FolderReports.h) and chains one entry per item
// (browse/ListEntries.h), the window links its tree items to them, reads
// them for its views and keeps their check states, and a save reads the
// check states. Records and entries are plain data owned by their lists;
// ClearFolderRecords releases them.

enum class FolderCheckState : quint8 {
    NotSet = 0,          // the root record before the first check handling
    Checked = 1,
    PartiallyChecked = 2,
    Unchecked = 3,
};

// Makes a new element at the end of items and links it after tail: the lists
// of records and of rows are all chained this way. A deque never moves its
// elements when it grows, so the links stay valid.
template <class E>
E &AppendLinked(std::deque<E> &items, E *&head, E *&tail)
{
    E &item = items.emplace_back();
    if (tail)
        tail->next = &item;
    else
        head = &item;
    tail = &item;
    return item;
}

// The rows are complete when the scan announces them and never change
// afterwards, but for the next link of a list's tail. Texts are the item's
// bytes as stored (UTF-16LE in a Unicode store; in an ANSI store the 8-bit
// bytes before the first zero byte) unless said otherwise; null when absent.
// A text's length is its size(): no padding, no terminator. The scan keeps
// the texts in the record's text store (browse/RowText.h).

// One mail row.
template <class F>
struct MailListEntry {
    RowText date;                 // client-submit time, "05 June 2025 09:03 AM" in the user's locale, UTF-8
    RowText sender;               // Unicode store: UTF-8 "name <address>"; ANSI store: 8-bit "name[address]"
    RowText displayTo;
    RowText subject;
    qint32 attachmentCount = 0;
    qint32 importance = 0;        // above 0, else 0
    ItemKind kind = ItemKind::None;
    quint32 codePage = 1252;      // of the 8-bit texts (ANSI store): the item's
    const FolderTreeNode<F> *node = nullptr;
    MailListEntry *next = nullptr;
};

// One appointment row.
template <class F>
struct AppointmentListEntry {
    RowText subject;
    RowText organizerName;
    RowText organizerAddress;
    RowText displayTo;
    RowText location;
    RowText start;                // "01 January 2009 09:30:00" in the user's locale, UTF-8
    RowText end;
    ItemKind kind = ItemKind::None;
    quint32 codePage = 1252;      // of the 8-bit texts (ANSI store): the item's
    const FolderTreeNode<F> *node = nullptr;
    AppointmentListEntry *next = nullptr;
};

// One contact row.
template <class F>
struct ContactListEntry {
    RowText surname;
    RowText middleName;
    RowText givenName;
    RowText title;
    RowText company;
    RowText email1;
    RowText email2;
    RowText email3;
    RowText mobile;
    RowText business;
    RowText business2;
    RowText home;
    RowText home2;
    RowText pager;
    RowText car;
    RowText primary;
    RowText isdn;
    RowText homeFax;
    RowText businessFax;
    RowText primaryFax;
    RowText businessHomePage;
    ItemKind kind = ItemKind::None;
    quint32 codePage = 1252;      // of the 8-bit texts (ANSI store): the item's
    const FolderTreeNode<F> *node = nullptr;
    ContactListEntry *next = nullptr;
};

template <class F>
struct FolderRecord {
    using Id = typename F::Id;

    FolderRecord() = default;
    FolderRecord(const FolderRecord &) = delete;
    FolderRecord &operator=(const FolderRecord &) = delete;

    QTreeWidgetItem *treeItem = nullptr;     // null when the folder has none (window thread only)
    qint32 countSuffixState = 0;             // 2 once the count is shown beside the name
    FolderCheckState checkState = FolderCheckState::Unchecked;
    Id nodeId = 0;
    Id parentId = 0;
    qint32 kind = 0;                         // ItemKind of the folder
    quint32 itemCount = 0;                   // entries of all three lists
    // Entries the window has heard of: during a scan the walk chains further
    // entries while earlier announcements are on their way, so the window
    // counts for itself (window thread only).
    quint32 shownCount = 0;
    FolderRecord *next = nullptr;

    // The three lists, oldest entry at the head, newest at the tail.
    MailListEntry<F> *mailTail = nullptr;
    MailListEntry<F> *mailHead = nullptr;
    AppointmentListEntry<F> *appointmentHead = nullptr;
    AppointmentListEntry<F> *appointmentTail = nullptr;
    ContactListEntry<F> *contactHead = nullptr;
    ContactListEntry<F> *contactTail = nullptr;

    // Each chains a new empty entry at the tail of its list and counts it.
    MailListEntry<F> &appendMail() { return append(m_mails, mailHead, mailTail); }
    AppointmentListEntry<F> &appendAppointment() { return append(m_appointments, appointmentHead, appointmentTail); }
    ContactListEntry<F> &appendContact() { return append(m_contacts, contactHead, contactTail); }

    // A text for one of this record's entries, kept as long as the record.
    RowText keepText(const QByteArray &bytes) { return m_texts.keep(bytes); }

private:
    template <class E>
    E &append(std::deque<E> &entries, E *&head, E *&tail)
    {
        ++itemCount;
        return AppendLinked(entries, head, tail);
    }

    std::deque<MailListEntry<F>> m_mails;
    std::deque<AppointmentListEntry<F>> m_appointments;
    std::deque<ContactListEntry<F>> m_contacts;
    RowTextStore m_texts;
};

using FolderRecord2002 = FolderRecord<Format2002>;
using FolderRecord2003 = FolderRecord<Format2003>;
using MailListEntry2002 = MailListEntry<Format2002>;
using MailListEntry2003 = MailListEntry<Format2003>;
using AppointmentListEntry2002 = AppointmentListEntry<Format2002>;
using AppointmentListEntry2003 = AppointmentListEntry<Format2003>;
using ContactListEntry2002 = ContactListEntry<Format2002>;
using ContactListEntry2003 = ContactListEntry<Format2003>;

// Heads and tails of the record lists: per format a main list (the root
// record first, then one record per folder in the order the walk reports
// them) and a Lost&Found list holding at most one record, node 4 and parent
// 6, that stands for every Lost&Found folder.
extern FolderRecord2002 *g_pFolderRecords2002;
extern FolderRecord2002 *g_pFolderRecordsTail2002;
extern FolderRecord2002 *g_pLostFoundRecords2002;
extern FolderRecord2002 *g_pLostFoundRecordsTail2002;
extern FolderRecord2003 *g_pFolderRecords2003;
extern FolderRecord2003 *g_pFolderRecordsTail2003;
extern FolderRecord2003 *g_pLostFoundRecords2003;
extern FolderRecord2003 *g_pLostFoundRecordsTail2003;

// The heads of a format's lists, for code written over the format.
template <class F>
FolderRecord<F> *FolderRecordsOf();
template <class F>
FolderRecord<F> *LostFoundRecordsOf();

// The first record from head on that test accepts; null when none.
template <class F, class Test>
FolderRecord<F> *FindFolderRecord(FolderRecord<F> *head, Test test)
{
    for (FolderRecord<F> *record = head; record; record = record->next) {
        if (test(*record))
            return record;
    }
    return nullptr;
}

// The main records of a node, in list order; kept by node as they are
// added, so a lookup costs the same however many folders there are.
template <class F>
const std::vector<FolderRecord<F> *> &MainFolderRecords(quint64 nodeId);

// The first main record of a node; null when none.
template <class F>
FolderRecord<F> *MainFolderRecord(quint64 nodeId)
{
    const std::vector<FolderRecord<F> *> &records = MainFolderRecords<F>(nodeId);
    return records.empty() ? nullptr : records.front();
}

// The kind a folder's icon and record go by: mail for the kinds that have
// no icon of their own (0 and above 12).
constexpr qint32 IconKind(qint32 kind)
{
    return kind == 0 || kind > 12 ? 1 : kind;
}

// The folders the window's tree shows, kept with the records: the tree and
// the records are made together, as a scan reports its folders, and cleared
// together. The walk works out from it where a folder's item goes, and
// which kind its record takes (FolderTreeRecords, engine/FolderReports.h).
struct ShownFolders {
    QSet<quint64> nodeIds;   // the identifiers the tree's items carry
    bool root = false;       // the tree has a root item
};

template <class F>
ShownFolders &ShownFoldersOf();

// Node and parent identifiers of the single Lost&Found record.
constexpr quint32 kLostFoundRecordNodeId = 4;
constexpr quint32 kLostFoundRecordParentId = 6;

// Whether the list that g_bLostAndFoundItem selects (set: Lost&Found, clear:
// main) holds a record with these parent and node identifiers.
template <class F>
bool FolderRecordExists(quint64 parentId, quint64 nodeId);
inline bool FolderRecordExists2002(quint64 parentId, quint64 nodeId) { return FolderRecordExists<Format2002>(parentId, nodeId); }
inline bool FolderRecordExists2003(quint64 parentId, quint64 nodeId) { return FolderRecordExists<Format2003>(parentId, nodeId); }

// Sets the check state of the first main record of nodeId; the Lost&Found
// record is not searched.
template <class F>
void SetFolderCheckState(typename F::Id nodeId, quint8 state);
inline void SetFolderCheckState2002(quint32 nodeId, quint8 state) { SetFolderCheckState<Format2002>(nodeId, state); }
inline void SetFolderCheckState2003(quint64 nodeId, quint8 state) { SetFolderCheckState<Format2003>(nodeId, state); }

// The root record, appended to the main list with check state NotSet.
template <class F>
FolderRecord<F> *AddRootFolderRecord(typename F::Id parentId, typename F::Id nodeId, qint32 kind);

// The record of a reported folder (after the duplicate test): while
// g_bLostAndFoundItem is set the single Lost&Found record, made when missing
// and relabelled with this kind; otherwise a new main record. Both are
// unchecked. The window sets their tree items.
template <class F>
FolderRecord<F> *AddFolderRecord(typename F::Id parentId, typename F::Id nodeId, qint32 kind);

// Releases both lists of the format in g_nPstType with every entry on them,
// and forgets the folders shown; any other type releases nothing.
void ClearFolderRecords();

// The row signals carry a record and its new entry across threads; these
// names are the ones the signals are declared with.
Q_DECLARE_METATYPE(FolderRecord2002 *)
Q_DECLARE_METATYPE(FolderRecord2003 *)
Q_DECLARE_METATYPE(MailListEntry2002 *)
Q_DECLARE_METATYPE(MailListEntry2003 *)
Q_DECLARE_METATYPE(AppointmentListEntry2002 *)
Q_DECLARE_METATYPE(AppointmentListEntry2003 *)
Q_DECLARE_METATYPE(ContactListEntry2002 *)
Q_DECLARE_METATYPE(ContactListEntry2003 *)

// Registers the pointer types above by name, for connections made by name
// and queued calls.
void RegisterFolderRecordMetaTypes();
