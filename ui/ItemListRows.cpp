/*
 * Builds the rows of the item list and the texts they show, and maps rows back to folder records.
 * AppendFolderRows walks a record's three linked lists of mail, appointment and contact entries.
 * For each entry it makes an ItemListRow that holds its icon and text itself, writes the node,
 * kind and record list into hidden columns, and adds all rows to the list in one call. NewScanRow
 * makes the same kind of row, without hidden columns, for entries that a scan announces. The
 * preview later reads those hidden columns with ColumnNumber and finds the folder record again
 * through RecordListHead and FindRecord.
 */
#include "ui/ItemListRows.h"

#include "ui/EntryText.h"
#include "ui/ProgramIcons.h"

#include <QFont>
#include <QIcon>
#include <QTreeWidget>

namespace {

// Columns Priority through Text (0 to 3) are the shown ones. Font and size hints are answered only
// for these, so the hidden columns 4 to 6 get the base item's values.
constexpr int kShownColumns = 4;

// A row of the item list. Every shown column is drawn in the row font at
// the row size, and the kind icon and the text are the row's own: the row
// answers them itself instead of keeping them as values of its cells, a
// list of values per cell that a row would otherwise make (a scan makes a
// row for every item). Setting either as a value replaces the row's own.
class ItemListRow : public QTreeWidgetItem {
public:
    // An empty row has no icon or text of its own, so every role except font and size falls
    // through to the base item.
    ItemListRow() : QTreeWidgetItem(UserType) {}
    // m_ownText is set, so the row answers its own text until a text is stored as a value through
    // setData.
    ItemListRow(QIcon kindIcon, QString text)
        : QTreeWidgetItem(UserType), m_kindIcon(std::move(kindIcon)), m_text(std::move(text)), m_ownText(true)
    {
    }

    // The row's own values are answered first and the base item's after. On the Text column the
    // own text overrides any stored display or edit value only while m_ownText holds.
    QVariant data(int column, int role) const override
    {
        if (column >= 0 && column < kShownColumns) {
            if (role == Qt::FontRole)
                return QFont(QStringLiteral("Lucida Grande"), 11);
            if (role == Qt::SizeHintRole)
                return QSize(22, 22);
        }
        // A null icon means the row has none of its own, so a decoration stored on the base item
        // is returned instead.
        if (column == ItemListColumn::Kind && role == Qt::DecorationRole && !m_kindIcon.isNull())
            return m_kindIcon;
        if (column == ItemListColumn::Text && (role == Qt::DisplayRole || role == Qt::EditRole) && m_ownText)
            return m_text;
        return QTreeWidgetItem::data(column, role);
    }

    // The row's own icon or text is dropped before the value is stored, so data returns the stored
    // value from then on. For example, setText on the Text column sets DisplayRole and discards
    // m_text for good.
    void setData(int column, int role, const QVariant &value) override
    {
        if (column == ItemListColumn::Kind && role == Qt::DecorationRole)
            m_kindIcon = QIcon();
        if (column == ItemListColumn::Text && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            m_ownText = false;
            m_text.clear();
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    QIcon m_kindIcon;                    // none when null
    QString m_text;
    // True only for rows made with a text, and reset by setData on the Text column's display or
    // edit role.
    bool m_ownText = false;
};

QString Unknown()
{
    return QStringLiteral("Unknown");
}

QIcon MailIcon()
{
    return ProgramIcon(QStringLiteral(":/images/img_Mail.png"));
}

QIcon AppointmentIcon()
{
    return ProgramIcon(QStringLiteral(":/images/img_Cal.png"));
}

QIcon ContactIcon()
{
    return ProgramIcon(QStringLiteral(":/images/img_Cont.png"));
}

template <class F>
QString ContactRowText(const ContactListEntry<F> &entry)
{
    const QString name = ContactName(entry);
    // A contact with no name parts, or whose parts give empty text, reads "Unknown".
    return name.isEmpty() ? Unknown() : name;
}

// The hidden columns by which the preview finds the entry again.
template <class Entry>
void SetHiddenColumns(QTreeWidgetItem *row, const Entry &entry, RecordList recordList)
{
    // An entry without a node gets "0", which is also what ColumnNumber returns for an unreadable
    // column.
    row->setText(ItemListColumn::Node, entry.node ? QString::number(quint64(entry.node->nid)) : QStringLiteral("0"));
    row->setText(ItemListColumn::ItemKind, QString::number(int(entry.kind)));
    row->setText(ItemListColumn::RecordList, QString::number(int(recordList)));
}

QString WithCount(const QString &text, quint32 count)
{
    // For example, "Inbox" and 12 give "Inbox(12)".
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
    return entry.subject.isNull() ? Unknown() : EntryText<F>(entry.subject.borrowed(), entry.codePage);
}

template <class F>
QString AppointmentRowText(const AppointmentListEntry<F> &entry)
{
    return entry.subject.isNull() ? Unknown() : EntryText<F>(entry.subject.borrowed(), entry.codePage);
}

template <class F>
QString ContactName(const ContactListEntry<F> &entry)
{
    QString name;
    if (!entry.givenName.isNull())
        name += EntryText<F>(entry.givenName.borrowed(), entry.codePage) + QLatin1Char(' ');
    if (!entry.middleName.isNull())
        name += EntryText<F>(entry.middleName.borrowed(), entry.codePage) + QLatin1Char(' ');
    if (!entry.surname.isNull())
        name += EntryText<F>(entry.surname.borrowed(), entry.codePage);
    return name;
}

// Rows are filled before they join the list, and a folder's rows join it
// together: each change of a row in the list is a change the list's views
// take up.
template <class F>
void AppendFolderRows(QTreeWidget *list, const FolderRecord<F> &record, RecordList recordList)
{
    QList<QTreeWidgetItem *> rows;
    // The reserve is only an allocation hint. If the three lists hold a different number of
    // entries, only how often the list grows changes.
    rows.reserve(qsizetype(record.itemCount));
    for (const MailListEntry<F> *mail = record.mailHead; mail; mail = mail->next) {
        // The kind icon and text become the row's own members. The attachment and priority icons
        // below are stored as values on other columns, so they do not clear them.
        auto *row = rows.emplace_back(new ItemListRow(MailIcon(), MailRowText(*mail)));
        SetHiddenColumns(row, *mail, recordList);
        if (mail->attachmentCount > 0)
            row->setIcon(ItemListColumn::Attachment, ProgramIcon(QStringLiteral(":/images/img_Attachment.png")));
        // Low (0) and high (2) importance are flagged; normal is not.
        if (mail->importance == 0 || mail->importance == 2)
            row->setIcon(ItemListColumn::Priority, ProgramIcon(QStringLiteral(":/images/img_Priority.png")));
    }
    for (const AppointmentListEntry<F> *appointment = record.appointmentHead; appointment;
         appointment = appointment->next) {
        auto *row = rows.emplace_back(new ItemListRow(AppointmentIcon(), AppointmentRowText(*appointment)));
        SetHiddenColumns(row, *appointment, recordList);
    }
    for (const ContactListEntry<F> *contact = record.contactHead; contact; contact = contact->next) {
        auto *row = rows.emplace_back(new ItemListRow(ContactIcon(), ContactRowText(*contact)));
        SetHiddenColumns(row, *contact, recordList);
    }
    // All rows are added in one call, after they are filled, so the list takes them up as one
    // change rather than one change per row.
    list->addTopLevelItems(rows);
}

template <class F>
QTreeWidgetItem *NewScanRow(const MailListEntry<F> *entry)
{
    // A null entry gives an empty row whose text and icon can be set as values later.
    return entry ? new ItemListRow(MailIcon(), MailRowText(*entry)) : new ItemListRow;
}

template <class F>
QTreeWidgetItem *NewScanRow(const AppointmentListEntry<F> *entry)
{
    // Unlike mails and contacts, an appointment without a subject also gives an empty row, not one
    // reading "Unknown".
    return entry && !entry->subject.isNull() ? new ItemListRow(AppointmentIcon(), AppointmentRowText(*entry))
                                             : new ItemListRow;
}

template <class F>
QTreeWidgetItem *NewScanRow(const ContactListEntry<F> *entry)
{
    return entry ? new ItemListRow(ContactIcon(), ContactRowText(*entry)) : new ItemListRow;
}

QString FolderTextWithMailCount(QString text, qint32 &suffixState, quint32 count)
{
    // An old count is cut, at the last "(", only once suffixState is 2. "Inbox(3)" with 7 becomes
    // "Inbox(7)". On the first call the text is taken as the bare name, so a "(" that belongs to
    // the name itself is kept.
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
    // The text is cut at the first "(", so a name with its own "(" loses that part: "Cal (old)(4)"
    // with 5 gives "Cal (5)".
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open >= 0)
        text.truncate(open);
    return WithCount(text, count);
}

template <class F>
FolderRecord<F> *RecordListHead(RecordList recordList)
{
    // Any value other than LostAndFound selects the main list.
    return recordList == RecordList::LostAndFound ? LostFoundRecordsOf<F>() : FolderRecordsOf<F>();
}

template <class F>
FolderRecord<F> *FindRecord(RecordList recordList, quint64 nodeId, quint64 parentId)
{
    using Id = typename F::Id;
    // Identifiers are as wide as the format's; a wider number names none.
    if (nodeId != quint64(Id(nodeId)) || parentId != quint64(Id(parentId)))
        return nullptr;
    // A record matches only when both its node and parent identifiers agree. Without the width
    // check above, a format with 32-bit identifiers would truncate 0x100000001 to 1 and match
    // record 1; with it, the call returns null.
    return FindFolderRecord(RecordListHead<F>(recordList), [nodeId, parentId](const FolderRecord<F> &record) {
        return quint64(record.nodeId) == nodeId && quint64(record.parentId) == parentId;
    });
}

quint64 ColumnNumber(const QTreeWidgetItem *item, int column)
{
    bool ok = false;
    // Read as decimal. Empty text or text like "12a" sets ok to false and gives 0.
    const quint64 number = item->text(column).toULongLong(&ok);
    return ok ? number : 0;
}

// Explicit instantiations for both formats, so the templates declared in the header link from
// other files without their definitions.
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
