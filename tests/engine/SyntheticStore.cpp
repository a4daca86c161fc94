#include "tests/engine/SyntheticStore.h"

#include "items/PropertySets.h"

namespace {

// Keys of the named properties the items use, as the map below gives them.
constexpr quint16 kStartKey = 0x8000;   // appointment start, LID 0x820D
constexpr quint16 kEndKey = 0x8001;     // appointment end, LID 0x820E
constexpr quint16 kEmail1Key = 0x8002;  // contact e-mail 1, LID 0x8083

// 1 May 2020 10:00 UTC as a FILETIME.
constexpr quint64 kSubmitTime = 132327576000000000ull;

} // namespace

template <class F>
SyntheticStore<F>::SyntheticStore()
{
    m_store.image.setCryptMethod(1);

    // The root folder names itself as its parent, as in stores Outlook writes.
    m_store.addNode(kRootNid, m_store.write(PcBuilder()
                                                .addInt(0x3602, PropType::Int32, 0)
                                                .addInt(0x3603, PropType::Int32, 0)
                                                .build()),
                    kRootNid);
    m_store.addNode(0x61, m_store.write(nameMap()), kRootNid);
    m_store.addNode(kTopNid, m_store.write(PcBuilder()
                                               .add(0x3001, textType(), text(QStringLiteral("Top of Personal Folders")))
                                               .addInt(0x3602, PropType::Int32, 0)
                                               .addInt(0x3603, PropType::Int32, 0)
                                               .build()),
                    kRootNid);
}

template <class F>
NodeContent SyntheticStore<F>::nameMap(bool entryStreamInSubnode)
{
    NameMapBuilder map;
    if (entryStreamInSubnode)
        map.setEntryStreamInSubnode();
    const quint16 appointment = map.addGuid(PropertySets::kAppointment);
    const quint16 address = map.addGuid(PropertySets::kAddress);
    map.addNumeric(kStartKey - 0x8000, 0x820D, appointment)
        .addNumeric(kEndKey - 0x8000, 0x820E, appointment)
        .addNumeric(kEmail1Key - 0x8000, 0x8083, address);
    return map.build();
}

template <class F>
QByteArray SyntheticStore<F>::text(const QString &value)
{
    return F::kUnicode ? LtpBytes::utf16(value) : value.toLatin1();
}

template <class F>
quint16 SyntheticStore<F>::textType()
{
    return F::kUnicode ? PropType::Unicode : PropType::String8;
}

template <class F>
quint32 SyntheticStore<F>::addFolder(quint32 parentNid, const QString &name, const char *containerClass)
{
    const quint32 nid = (m_nextFolder++ << 5) | 0x02;
    m_store.addNode(nid, m_store.write(PcBuilder()
                                           .add(0x3001, textType(), text(name))
                                           .addInt(0x3602, PropType::Int32, 0)
                                           .addInt(0x3603, PropType::Int32, 0)
                                           .add(0x3613, textType(), text(QString::fromLatin1(containerClass)))
                                           .build()),
                    parentNid);
    return nid;
}

template <class F>
quint32 SyntheticStore<F>::addMail(quint32 folderNid, const QString &subject, const QString &body)
{
    return addMail(folderNid, subject, body, {}, {});
}

template <class F>
quint32 SyntheticStore<F>::addMail(quint32 folderNid, const QString &subject, const QString &body,
                                   const QString &fileName, const QByteArray &attachment)
{
    const quint32 nid = nextItemNid();
    m_store.addNode(nid, m_store.write(mailContent(subject, body, fileName, attachment)), folderNid);
    return nid;
}

template <class F>
quint32 SyntheticStore<F>::addMailWithMessage(quint32 folderNid, const QString &subject, const QString &body,
                                              const QString &innerSubject, const QString &innerBody)
{
    constexpr quint32 kObjectNid = 0x8025;
    constexpr quint32 kMessageNid = 0x200064;
    const NodeContent inner = mailContent(innerSubject, innerBody, {}, {});
    TcBuilder<F> attachments;
    attachments.addColumn(0x67F2, PropType::Int32).addColumn(0x67F3, PropType::Int32).addColumn(0x3705, PropType::Int32);
    attachments.addRow({LtpBytes::u32(kObjectNid), LtpBytes::u32(0), LtpBytes::u32(5)});
    attachments.setRowIds({kObjectNid});
    // The object names the message's subnode and size.
    const NodeContent object = PcBuilder()
                                   .addInt(0x3705, PropType::Int32, 5)
                                   .add(0x3001, textType(), text(innerSubject))
                                   .add(0x3701, PropType::Object, LtpBytes::u32(kMessageNid) + LtpBytes::u32(1000))
                                   .addSubnode(kMessageNid, inner)
                                   .build();
    NodeContent mail = mailContent(subject, body, {}, {});
    mail.subnodes.push_back({0x671, attachments.build()});
    mail.subnodes.push_back({kObjectNid, object});
    const quint32 nid = nextItemNid();
    m_store.addNode(nid, m_store.write(mail), folderNid);
    return nid;
}

template <class F>
void SyntheticStore<F>::addMailCopy(quint32 nid, quint32 folderNid, const QString &subject, const QString &body)
{
    m_store.addNode(nid, m_store.write(mailContent(subject, body, {}, {})), folderNid);
}

template <class F>
NodeContent SyntheticStore<F>::mailContent(const QString &subject, const QString &body, const QString &fileName,
                                           const QByteArray &attachment)
{
    // Tables name each row in their first cell, as Outlook writes them.
    TcBuilder<F> recipients;
    recipients.addColumn(0x67F2, PropType::Int32)
        .addColumn(0x67F3, PropType::Int32)
        .addColumn(0x3002, textType())
        .addColumn(0x3001, textType())
        .addColumn(0x0C15, PropType::Int32)
        .addColumn(0x3003, textType())
        .addColumn(0x39FE, textType());
    recipients.addRow({LtpBytes::u32(1), LtpBytes::u32(0), text("SMTP"), text("Bob Receiver"), LtpBytes::u32(1),
                       text("bob@example.com"), text("bob@example.com")});

    PcBuilder message;
    if (!fileName.isEmpty()) {
        constexpr quint32 kObjectNid = 0x8025;
        TcBuilder<F> attachments;
        attachments.addColumn(0x67F2, PropType::Int32)
            .addColumn(0x67F3, PropType::Int32)
            .addColumn(0x0E20, PropType::Int32)
            .addColumn(0x3705, PropType::Int32);
        attachments.addRow({LtpBytes::u32(kObjectNid), LtpBytes::u32(0), LtpBytes::u32(quint32(attachment.size())),
                            LtpBytes::u32(1)});
        attachments.setRowIds({kObjectNid});
        message.addSubnode(kObjectNid, PcBuilder()
                                           .addInt(0x3705, PropType::Int32, 1)
                                           .add(0x3707, textType(), text(fileName))
                                           .addInt(0x0E20, PropType::Int32, quint32(attachment.size()))
                                           .addInSubnode(0x3701, PropType::Binary, attachment)
                                           .build());
        message.addSubnode(0x671, attachments.build());
    }
    return message
        .add(0x001A, textType(), text("IPM.Note"))
        .add(0x0037, textType(), text(subject))
        .add(0x1000, textType(), text(body))
        .add(0x0039, PropType::Time, LtpBytes::u64(kSubmitTime))
        .add(0x0042, textType(), text("Ann Sender"))
        .add(0x0065, textType(), text("ann@example.com"))
        .add(0x0064, textType(), text("SMTP"))
        .add(0x0E04, textType(), text("Bob Receiver"))
        .addInt(0x0E07, PropType::Int32, 1)
        .addSubnode(0x692, recipients.build())
        .build();
}

template <class F>
quint32 SyntheticStore<F>::addAppointment(quint32 folderNid, const QString &subject, quint64 start, quint64 end)
{
    const quint32 nid = nextItemNid();
    m_store.addNode(nid, m_store.write(appointmentContent(subject, start, end)), folderNid);
    return nid;
}

template <class F>
NodeContent SyntheticStore<F>::appointmentContent(const QString &subject, quint64 start, quint64 end)
{
    return PcBuilder()
        .add(0x001A, textType(), text("IPM.Appointment"))
        .add(0x0037, textType(), text(subject))
        .add(0x1000, textType(), text("Agenda: " + subject))
        .add(kStartKey, PropType::Time, LtpBytes::u64(start))
        .add(kEndKey, PropType::Time, LtpBytes::u64(end))
        .build();
}

template <class F>
quint32 SyntheticStore<F>::addContact(quint32 folderNid, const QString &given, const QString &surname,
                                      const QString &email)
{
    const quint32 nid = nextItemNid();
    m_store.addNode(nid, m_store.write(PcBuilder()
                                           .add(0x001A, textType(), text("IPM.Contact"))
                                           .add(0x3001, textType(), text(given + ' ' + surname))
                                           .add(0x3A06, textType(), text(given))
                                           .add(0x3A11, textType(), text(surname))
                                           .add(kEmail1Key, textType(), text(email))
                                           .build()),
                    folderNid);
    return nid;
}

template class SyntheticStore<Format2002>;
template class SyntheticStore<Format2003>;
