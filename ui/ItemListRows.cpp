#include "ui/ItemListRows.h"

#include "ui/EntryText.h"
#include "ui/ProgramIcons.h"

#include <QFont>
#include <QIcon>
#include <QTreeWidget>

namespace {

constexpr int kShownColumns = 4;

// A row of the item list. Every shown column of every row is drawn in the
// list's row font at the row size; the row answers them itself instead of
// keeping a font and a size on each of its cells.
class ItemListRow : public QTreeWidgetItem {
public:
    ItemListRow() : QTreeWidgetItem(UserType) {}

    QVariant data(int column, int role) const override
    {
        if (column >= 0 && column < kShownColumns) {
            if (role == Qt::FontRole)
                return QFont(QStringLiteral("Lucida Grande"), 11);
            if (role == Qt::SizeHintRole)
                return QSize(22, 22);
        }
        return QTreeWidgetItem::data(column, role);
    }
};

QString Unknown()
{
    return QStringLiteral("Unknown");
}

template <class F>
void FillMailRow(QTreeWidgetItem *row, const MailListEntry<F> &entry)
{
    row->setText(ItemListColumn::Text, MailRowText(entry));
    row->setIcon(ItemListColumn::Kind, ProgramIcon(QStringLiteral(":/images/img_Mail.png")));
}

template <class F>
void FillAppointmentRow(QTreeWidgetItem *row, const AppointmentListEntry<F> &entry)
{
    row->setText(ItemListColumn::Text, AppointmentRowText(entry));
    row->setIcon(ItemListColumn::Kind, ProgramIcon(QStringLiteral(":/images/img_Cal.png")));
}

template <class F>
void FillContactRow(QTreeWidgetItem *row, const ContactListEntry<F> &entry)
{
    const QString name = ContactName(entry);
    row->setText(ItemListColumn::Text, name.isEmpty() ? Unknown() : name);
    row->setIcon(ItemListColumn::Kind, ProgramIcon(QStringLiteral(":/images/img_Cont.png")));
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
    auto *row = new ItemListRow;
    list->addTopLevelItem(row);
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

// Rows are filled before they join the list, and a folder's rows join it
// together: each change of a row in the list is a change the list's views
// take up.
template <class F>
void AppendFolderRows(QTreeWidget *list, const FolderRecord<F> &record, RecordList recordList)
{
    QList<QTreeWidgetItem *> rows;
    rows.reserve(qsizetype(record.itemCount));
    for (const MailListEntry<F> *mail = record.mailHead; mail; mail = mail->next) {
        auto *row = rows.emplace_back(new ItemListRow);
        SetHiddenColumns(row, *mail, recordList);
        FillMailRow(row, *mail);
        if (mail->attachmentCount > 0)
            row->setIcon(ItemListColumn::Attachment, ProgramIcon(QStringLiteral(":/images/img_Attachment.png")));
        // Low (0) and high (2) importance are flagged; normal is not.
        if (mail->importance == 0 || mail->importance == 2)
            row->setIcon(ItemListColumn::Priority, ProgramIcon(QStringLiteral(":/images/img_Priority.png")));
    }
    for (const AppointmentListEntry<F> *appointment = record.appointmentHead; appointment;
         appointment = appointment->next) {
        auto *row = rows.emplace_back(new ItemListRow);
        SetHiddenColumns(row, *appointment, recordList);
        FillAppointmentRow(row, *appointment);
    }
    for (const ContactListEntry<F> *contact = record.contactHead; contact; contact = contact->next) {
        auto *row = rows.emplace_back(new ItemListRow);
        SetHiddenColumns(row, *contact, recordList);
        FillContactRow(row, *contact);
    }
    list->addTopLevelItems(rows);
}

template <class F>
QTreeWidgetItem *NewScanRow(const MailListEntry<F> *entry)
{
    auto *row = new ItemListRow;
    if (entry)
        FillMailRow(row, *entry);
    return row;
}

template <class F>
QTreeWidgetItem *NewScanRow(const AppointmentListEntry<F> *entry)
{
    auto *row = new ItemListRow;
    if (entry && !entry->subject.isNull())
        FillAppointmentRow(row, *entry);
    return row;
}

template <class F>
QTreeWidgetItem *NewScanRow(const ContactListEntry<F> *entry)
{
    auto *row = new ItemListRow;
    if (entry)
        FillContactRow(row, *entry);
    return row;
}

QString FolderTextWithMailCount(QString text, qint32 &suffixState, quint32 count)
{
    if (suffixState == 2) {
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            text.truncate(open);
    }
    suffixState = 2;
    return WithCount(text, count);
}

QString FolderTextWithEntryCount(QString text, quint32 count)
{
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open >= 0)
        text.truncate(open);
    return WithCount(text, count);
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
    template QTreeWidgetItem *NewScanRow<F>(const MailListEntry<F> *);                                  \
    template QTreeWidgetItem *NewScanRow<F>(const AppointmentListEntry<F> *);                           \
    template QTreeWidgetItem *NewScanRow<F>(const ContactListEntry<F> *);                               \
    template FolderRecord<F> *RecordListHead<F>(RecordList);                                            \
    template FolderRecord<F> *FindRecord<F>(RecordList, quint64, quint64);

TARNWICK_ITEM_LIST_ROWS(Format2002)
TARNWICK_ITEM_LIST_ROWS(Format2003)
