#include "ui/ItemListRows.h"

#include "ui/EntryText.h"

#include <QFont>
#include <QIcon>
#include <QTreeWidget>

namespace {

constexpr int kShownColumns = 4;

QString Unknown()
{
    return QStringLiteral("Unknown");
}

template <class F>
void FillMailRow(QTreeWidgetItem *row, const MailListEntry<F> &entry)
{
    row->setText(ItemListColumn::Text, MailRowText(entry));
    row->setIcon(ItemListColumn::Kind, QIcon(QStringLiteral(":/images/img_Mail.png")));
}

template <class F>
void FillAppointmentRow(QTreeWidgetItem *row, const AppointmentListEntry<F> &entry)
{
    row->setText(ItemListColumn::Text, AppointmentRowText(entry));
    row->setIcon(ItemListColumn::Kind, QIcon(QStringLiteral(":/images/img_Cal.png")));
}

template <class F>
void FillContactRow(QTreeWidgetItem *row, const ContactListEntry<F> &entry)
{
    const QString name = ContactName(entry);
    row->setText(ItemListColumn::Text, name.isEmpty() ? Unknown() : name);
    row->setIcon(ItemListColumn::Kind, QIcon(QStringLiteral(":/images/img_Cont.png")));
}

// The hidden columns by which the preview finds the entry again.
template <class Entry>
void SetHiddenColumns(QTreeWidgetItem *row, const Entry &entry, RecordList recordList)
{
    row->setText(ItemListColumn::Node, entry.node ? QString::number(quint64(entry.node->nid)) : QStringLiteral("0"));
    row->setText(ItemListColumn::ItemKind, QString::number(int(entry.kind)));
    row->setText(ItemListColumn::RecordList, QString::number(int(recordList)));
}

QString WithCount(const QString &text, quint32 count)
{
    return text + QLatin1Char('(') + QString::number(count) + QLatin1Char(')');
}

} // namespace

QTreeWidgetItem *AppendItemRow(QTreeWidget *list)
{
    auto *row = new QTreeWidgetItem(list);
    const QFont font(QStringLiteral("Lucida Grande"), 11);
    for (int column = 0; column < kShownColumns; ++column) {
        row->setFont(column, font);
        row->setSizeHint(column, QSize(22, 22));
    }
    return row;
}

template <class F>
QString MailRowText(const MailListEntry<F> &entry)
{
    return entry.subject.isNull() ? Unknown() : EntryText<F>(entry.subject, entry.codePage);
}

template <class F>
QString AppointmentRowText(const AppointmentListEntry<F> &entry)
{
    return entry.subject.isNull() ? Unknown() : EntryText<F>(entry.subject, entry.codePage);
}

template <class F>
QString ContactName(const ContactListEntry<F> &entry)
{
    QString name;
    if (!entry.givenName.isNull())
        name += EntryText<F>(entry.givenName, entry.codePage) + QLatin1Char(' ');
    if (!entry.middleName.isNull())
        name += EntryText<F>(entry.middleName, entry.codePage) + QLatin1Char(' ');
    if (!entry.surname.isNull())
        name += EntryText<F>(entry.surname, entry.codePage);
    return name;
}

template <class F>
void AppendFolderRows(QTreeWidget *list, const FolderRecord<F> &record, RecordList recordList)
{
    for (const MailListEntry<F> *mail = record.mailHead; mail; mail = mail->next) {
        QTreeWidgetItem *row = AppendItemRow(list);
        SetHiddenColumns(row, *mail, recordList);
        FillMailRow(row, *mail);
        if (mail->attachmentCount > 0)
            row->setIcon(ItemListColumn::Attachment, QIcon(QStringLiteral(":/images/img_Attachment.png")));
        // Low (0) and high (2) importance are flagged; normal is not.
        if (mail->importance == 0 || mail->importance == 2)
            row->setIcon(ItemListColumn::Priority, QIcon(QStringLiteral(":/images/img_Priority.png")));
    }
    for (const AppointmentListEntry<F> *appointment = record.appointmentHead; appointment;
         appointment = appointment->next) {
        QTreeWidgetItem *row = AppendItemRow(list);
        SetHiddenColumns(row, *appointment, recordList);
        FillAppointmentRow(row, *appointment);
    }
    for (const ContactListEntry<F> *contact = record.contactHead; contact; contact = contact->next) {
        QTreeWidgetItem *row = AppendItemRow(list);
        SetHiddenColumns(row, *contact, recordList);
        FillContactRow(row, *contact);
    }
}

template <class F>
void AppendScanMailRow(QTreeWidget *list, const MailListEntry<F> *entry)
{
    QTreeWidgetItem *row = AppendItemRow(list);
    if (entry)
        FillMailRow(row, *entry);
}

template <class F>
void AppendScanAppointmentRow(QTreeWidget *list, const AppointmentListEntry<F> *entry)
{
    QTreeWidgetItem *row = AppendItemRow(list);
    if (entry && !entry->subject.isNull())
        FillAppointmentRow(row, *entry);
}

template <class F>
void AppendScanContactRow(QTreeWidget *list, const ContactListEntry<F> *entry)
{
    QTreeWidgetItem *row = AppendItemRow(list);
    if (entry)
        FillContactRow(row, *entry);
}

void ShowFolderMailCount(QTreeWidgetItem *folder, qint32 &suffixState, quint32 count)
{
    QString text = folder->text(0);
    if (suffixState == 2) {
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            text.truncate(open);
    }
    suffixState = 2;
    folder->setText(0, WithCount(text, count));
}

void ShowFolderEntryCount(QTreeWidgetItem *folder, quint32 count)
{
    QString text = folder->text(0);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open >= 0)
        text.truncate(open);
    folder->setText(0, WithCount(text, count));
}

template <class F>
FolderRecord<F> *RecordListHead(RecordList recordList)
{
    return recordList == RecordList::LostAndFound ? LostFoundRecordsOf<F>() : FolderRecordsOf<F>();
}

template <class F>
FolderRecord<F> *FindRecord(RecordList recordList, quint64 nodeId, quint64 parentId)
{
    using Id = typename F::Id;
    // Identifiers are as wide as the format's; a wider number names none.
    if (nodeId != quint64(Id(nodeId)) || parentId != quint64(Id(parentId)))
        return nullptr;
    return FindFolderRecord(RecordListHead<F>(recordList), [nodeId, parentId](const FolderRecord<F> &record) {
        return quint64(record.nodeId) == nodeId && quint64(record.parentId) == parentId;
    });
}

quint64 ColumnNumber(const QTreeWidgetItem *item, int column)
{
    bool ok = false;
    const quint64 number = item->text(column).toULongLong(&ok);
    return ok ? number : 0;
}

#define TARNWICK_ITEM_LIST_ROWS(F)                                                                      \
    template QString MailRowText<F>(const MailListEntry<F> &);                                          \
    template QString AppointmentRowText<F>(const AppointmentListEntry<F> &);                            \
    template QString ContactName<F>(const ContactListEntry<F> &);                                       \
    template void AppendFolderRows<F>(QTreeWidget *, const FolderRecord<F> &, RecordList);              \
    template void AppendScanMailRow<F>(QTreeWidget *, const MailListEntry<F> *);                        \
    template void AppendScanAppointmentRow<F>(QTreeWidget *, const AppointmentListEntry<F> *);          \
    template void AppendScanContactRow<F>(QTreeWidget *, const ContactListEntry<F> *);                  \
    template FolderRecord<F> *RecordListHead<F>(RecordList);                                            \
    template FolderRecord<F> *FindRecord<F>(RecordList, quint64, quint64);

TARNWICK_ITEM_LIST_ROWS(Format2002)
TARNWICK_ITEM_LIST_ROWS(Format2003)
