/*
 * Turns each scanned mail, appointment or contact into a list row chained on its folder record.
 * AddListEntry dispatches on the item kind. AddEntry finds the record through EntryRecord, appends
 * a row, stamps node, kind and code page, and lets the kind's filler copy texts into the record
 * through keepText; only then does it call the sink. Times go through MailTime and ListDateText,
 * and senders through SenderText, which writes Unicode and ANSI stores differently.
 */
#include "browse/ListEntries.h"

#include "browse/ListDates.h"

#include "writers/MailDates.h"
#include "writers/MailItemContent.h"
#include "writers/SenderAddress.h"
#include "writers/StoredText.h"
#include "writers/TextHelpers.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace {

// The node identifier of the store's root folder: its items belong to no
// folder the window lists.
constexpr quint32 kRootFolderNid = 0x122;

// Lost&Found items skip the node lookup entirely. QHash::value gives null for an unknown key, so a
// miss falls through to the search. Only a found record is cached, so a parent without one is
// searched again for each of its items.
template <class F>
FolderRecord<F> *EntryRecord(const ListEntryContext<F> &context)
{
    if (context.lostAndFound)
        return LostFoundRecordsOf<F>();
    const FolderTreeNode<F> *node = context.node;
    if (!node || node->nidParent == kRootFolderNid)
        return nullptr;
    if (context.recordCache) {
        if (FolderRecord<F> *known = context.recordCache->value(node->nidParent))
            return known;
    }
    const std::vector<FolderRecord<F> *> &records = MainFolderRecords<F>(node->nidParent);
    const auto found = std::find_if(records.begin(), records.end(), [](const FolderRecord<F> *r) {
        return r->parentId != 0;
    });
    FolderRecord<F> *record = found == records.end() ? nullptr : *found;
    if (record && context.recordCache)
        context.recordCache->insert(node->nidParent, record);
    return record;
}

// A time as the item list shows it: local time in the user's locale, UTF-8;
// null when absent or beyond a four-digit year.
QByteArray ListTimeText(std::optional<quint64> fileTime, ListDateStyle style)
{
    const std::optional<qint64> seconds = MailTime(fileTime);
    if (!seconds)
        return {};
    return ListDateText(LocalWallTime(*seconds), style);
}

// A Unicode store's sender text: UTF-8 on one line, CR written as "\" and
// LF as "n".
QByteArray OneLineUtf8(const QByteArray &stored)
{
    QByteArray text = Utf16Text(stored).toUtf8();
    // UTF-8 never uses the bytes of CR or LF inside a multibyte character, so the byte-wise
    // replacement only touches real line breaks: "a", CR, LF, "b" becomes the text a\nb.
    for (char &c : text) {
        if (c == '\r')
            c = '\\';
        else if (c == '\n')
            c = 'n';
    }
    return text;
}

// The sender as the row shows it: the name, then the address when it holds
// an "@" (Unicode store: " <address>"; ANSI store: "[address]"); null with
// neither. Short names and addresses count like any other.
template <class F>
QByteArray SenderText(const PstMessageFields &message, quint32 codePage)
{
    // Both store forms take the address from SenderAddress. Unicode stores decode name and address
    // to one-line UTF-8, while ANSI stores keep their bytes as stored.
    const QByteArray &stored = SenderAddress<F>(message, codePage);
    QByteArray name;
    QByteArray address;
    if constexpr (F::kUnicode) {
        name = OneLineUtf8(message.sentRepresentingName);
        address = OneLineUtf8(stored);
    } else {
        name = StoredText<F>(message.sentRepresentingName);
        address = StoredText<F>(stored);
    }
    const bool withAddress = address.contains('@');
    if (name.isEmpty() && !withAddress)
        return {};
    QByteArray sender = name;
    if (withAddress) {
        sender += F::kUnicode ? QByteArrayView(" <") : QByteArrayView("[");
        sender += address;
        sender += F::kUnicode ? '>' : ']';
    }
    return sender;
}

template <class F>
void FillMailEntry(FolderRecord<F> &record, MailListEntry<F> &entry, const PstItem &item)
{
    // The count is set before the message check, so a mail without message fields still shows it
    // next to the placeholder subject; its other fields stay as the new row holds them.
    entry.attachmentCount = qint32(item.attachments.size());
    const PstMessageFields *message = item.message.get();
    if (!message) {
        entry.subject = record.keepText(StoredText<F>(QLatin1StringView("Subject: Unknown")));
        return;
    }
    entry.displayTo = record.keepText(StoredText<F>(message->displayTo));
    entry.sender = record.keepText(SenderText<F>(*message, item.codePage));
    const bool hasSubject = message->subject && !message->subject->text.isNull();
    // A report item with an original subject shows that one; otherwise the row shows the subject
    // text when present and not null, else the conversation topic.
    const bool report = IsReportMessageClass(item.messageClass) && !message->originalSubject.isNull();
    entry.subject = record.keepText(StoredText<F>(report       ? message->originalSubject
                                                  : hasSubject ? message->subject->text
                                                               : message->conversationTopic));
    // Negative importance values show as 0.
    entry.importance = qMax(qint32(message->importance), 0);
    // A missing or out-of-range submit time leaves a null date text.
    entry.date = record.keepText(ListTimeText(message->clientSubmitTime, ListDateStyle::Mail));
}

template <class F>
void FillAppointmentEntry(FolderRecord<F> &record, AppointmentListEntry<F> &entry, const PstItem &item)
{
    // Each part is filled only from the field group that exists, so an item lacking message or
    // appointment fields keeps those columns as the new row holds them.
    if (const PstMessageFields *message = item.message.get()) {
        if (message->subject)
            entry.subject = record.keepText(StoredText<F>(message->subject->text));
        entry.organizerName = record.keepText(StoredText<F>(message->sentRepresentingName));
        entry.organizerAddress = record.keepText(StoredText<F>(SenderAddress<F>(*message, item.codePage)));
        entry.displayTo = record.keepText(StoredText<F>(message->displayTo));
    }
    if (const PstAppointmentFields *appointment = item.appointment.get()) {
        entry.start = record.keepText(ListTimeText(appointment->startTime, ListDateStyle::Appointment));
        entry.end = record.keepText(ListTimeText(appointment->endTime, ListDateStyle::Appointment));
        entry.location = record.keepText(StoredText<F>(appointment->location));
    }
}

template <class F>
void FillContactEntry(FolderRecord<F> &record, ContactListEntry<F> &entry, const PstItem &item)
{
    using Row = ContactListEntry<F>;
    using Fields = PstContactFields;
    // Pairs each row column with the contact field it shows, so the loop below fills every column
    // the same way; a new column needs only a new pair here.
    static constexpr std::pair<RowText Row::*, QByteArray Fields::*> kTexts[] = {
        {&Row::surname, &Fields::surname},
        {&Row::middleName, &Fields::middleName},
        {&Row::givenName, &Fields::givenName},
        {&Row::title, &Fields::title},
        {&Row::company, &Fields::companyName},
        {&Row::email1, &Fields::email1Address},
        {&Row::email2, &Fields::email2Address},
        {&Row::email3, &Fields::email3Address},
        {&Row::mobile, &Fields::mobileTelephoneNumber},
        {&Row::business, &Fields::businessTelephoneNumber},
        {&Row::business2, &Fields::business2TelephoneNumber},
        {&Row::home, &Fields::homeTelephoneNumber},
        {&Row::home2, &Fields::home2TelephoneNumber},
        {&Row::pager, &Fields::pagerTelephoneNumber},
        {&Row::car, &Fields::carTelephoneNumber},
        {&Row::primary, &Fields::primaryTelephoneNumber},
        {&Row::isdn, &Fields::isdnNumber},
        {&Row::homeFax, &Fields::homeFaxNumber},
        {&Row::businessFax, &Fields::businessFaxNumber},
        {&Row::primaryFax, &Fields::primaryFaxNumber},
        {&Row::businessHomePage, &Fields::businessHomePage},
    };
    // Without contact fields, no column is touched.
    if (!item.contact)
        return;
    for (const auto &[row, field] : kTexts)
        entry.*row = record.keepText(StoredText<F>((*item.contact).*field));
}

// Chains a new row on the item's record, fills it, and only then announces
// it: the window may read it as soon as it hears of it.
template <class F, class Entry, class Append, class Fill, class Announce>
void AddEntry(const PstItem &item, const ListEntryContext<F> &context, Append append, Fill fill, Announce announce)
{
    // A null record still reaches the sink, with a null row too, so the sink hears of the item
    // even when no row is made.
    FolderRecord<F> *record = EntryRecord(context);
    Entry *entry = nullptr;
    if (record) {
        // The append member returns a reference to the new row. Node, kind and code page are
        // stamped before the filler runs, and the filler completes the row before the announcement
        // below.
        entry = &(record->*append)();
        entry->node = context.node;
        entry->kind = item.kind;
        entry->codePage = item.codePage;
        fill(*record, *entry, item);
    }
    if (context.entrySink)
        (context.entrySink->*announce)(record, entry);
}

} // namespace

template <class F>
void AddMailListEntry(const PstItem &item, const ListEntryContext<F> &context)
{
    AddEntry<F, MailListEntry<F>>(item, context, &FolderRecord<F>::appendMail, FillMailEntry<F>,
                                  &ListEntrySink<F>::MailEntryAdded);
}

template <class F>
void AddAppointmentListEntry(const PstItem &item, const ListEntryContext<F> &context)
{
    AddEntry<F, AppointmentListEntry<F>>(item, context, &FolderRecord<F>::appendAppointment,
                                         FillAppointmentEntry<F>, &ListEntrySink<F>::AppointmentEntryAdded);
}

template <class F>
void AddContactListEntry(const PstItem &item, const ListEntryContext<F> &context)
{
    AddEntry<F, ContactListEntry<F>>(item, context, &FolderRecord<F>::appendContact, FillContactEntry<F>,
                                     &ListEntrySink<F>::ContactEntryAdded);
}

template <class F>
void AddListEntry(const PstItem &item, const ListEntryContext<F> &context)
{
    // Other kinds fall to the default and make neither a row nor an announcement.
    switch (item.kind) {
    case ItemKind::Mail:
        AddMailListEntry(item, context);
        break;
    case ItemKind::Appointment:
        AddAppointmentListEntry(item, context);
        break;
    case ItemKind::Contact:
        AddContactListEntry(item, context);
        break;
    default:
        break;
    }
}

// These instantiations for the two formats are the ones that the header's extern declarations
// point other files to.
template void AddListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
template void AddListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
template void AddMailListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
template void AddMailListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
template void AddAppointmentListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
template void AddAppointmentListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
template void AddContactListEntry<Format2002>(const PstItem &, const ListEntryContext<Format2002> &);
template void AddContactListEntry<Format2003>(const PstItem &, const ListEntryContext<Format2003> &);
