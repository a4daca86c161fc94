#include "writers/MailItemContent.h"

#include "items/PstItem.h"
#include "store/PstFormat.h"
#include "writers/MailDates.h"
#include "writers/MimeCharset.h"
#include "writers/RtfDecompressor.h"
#include "writers/SenderAddress.h"
#include "writers/TextHelpers.h"

namespace {

// Attached messages are nested no deeper than this.
constexpr int kMaxNesting = 16;

template <class F>
class ItemReader
{
public:
    explicit ItemReader(const PstItem &item)
        : m_item(item)
    {
    }

    MailContent content(int depth) const;

private:
    // A present text stays non-null even when it is empty.
    QString text(const QByteArray &bytes) const
    {
        if (bytes.isNull())
            return QString();
        const QString decoded = ItemText<F>(bytes, m_item.codePage);
        return decoded.isNull() ? QStringLiteral("") : decoded;
    }

    QString firstPresent(std::initializer_list<const QByteArray *> fields) const
    {
        for (const QByteArray *field : fields) {
            if (!field->isNull())
                return text(*field);
        }
        return QString();
    }

    MailMailbox sender(const PstMessageFields &message) const;
    void addRecipients(MailContent &mail) const;
    MailBody body(const PstMessageFields &message) const;
    QStringList reportLines(const PstMessageFields &message) const;
    void addAttachments(MailContent &mail, int depth) const;

    const PstItem &m_item;
};

// A Unicode store's sender needs a name of two characters or more and an
// address of six bytes or more with an "@"; an ANSI store's sender takes
// what is there, the address standing in for a missing name.
template <class F>
MailMailbox ItemReader<F>::sender(const PstMessageFields &message) const
{
    const QString name = text(message.sentRepresentingName);
    const QString address = text(SenderAddress<F>(message, m_item.codePage)).trimmed();
    if constexpr (F::kUnicode) {
        MailMailbox from;
        if (name.size() >= 2)
            from.name = name;
        // Every unit takes a byte or more in UTF-8: only a short address is
        // converted to be counted.
        if ((address.size() > 5 || address.toUtf8().size() > 5) && address.contains(QLatin1Char('@')))
            from.address = address;
        return from;
    } else {
        if (!address.isNull())
            return {name.isNull() ? address : name, address};
        return {name, QString()};
    }
}

// The address of a recipient: its e-mail address when that is an Internet
// address, else its SMTP address, else whatever address it has.
template <class F>
void ItemReader<F>::addRecipients(MailContent &mail) const
{
    for (auto it = m_item.recipients.rbegin(); it != m_item.recipients.rend(); ++it) {
        const PstRecipient &recipient = *it;
        QList<MailMailbox> *list = recipient.recipientType == 1 ? &mail.to
            : recipient.recipientType == 2                      ? &mail.cc
            : recipient.recipientType == 3                      ? &mail.bcc
                                                                : nullptr;
        QString address = text(recipient.emailAddress);
        if (!address.contains(QLatin1Char('@'))) {
            const QString smtp = text(recipient.smtpAddress);
            if (!smtp.isEmpty())
                address = smtp;
        }
        if (list && !address.trimmed().isEmpty())
            list->append({text(recipient.displayName), address});
    }
}

template <class F>
MailBody ItemReader<F>::body(const PstMessageFields &message) const
{
    MailBody body;
    if (!message.bodyHtml.isNull()) {
        body.kind = MailBody::Kind::Html;
        body.bytes = BeforeFirstZero(message.bodyHtml);
        body.charset = HtmlCharset(body.bytes, message.bodyHtmlCodePage);
    } else if (!message.body.isNull()) {
        body.kind = MailBody::Kind::Plain;
        body.bytes = ItemTextUtf8<F>(message.body, m_item.codePage);
    } else if (!message.rtfCompressed.isNull()) {
        // Without another body the RTF body is the message's only text.
        body.bytes = DecompressRtf(message.rtfCompressed);
        if (!body.bytes.isNull())
            body.kind = MailBody::Kind::Rtf;
    }
    return body;
}

template <class F>
QStringList ItemReader<F>::reportLines(const PstMessageFields &message) const
{
    QStringList lines;
    if (!IsReportMessageClass(m_item.messageClass))
        return lines;
    const std::pair<const char *, const QByteArray *> fields[] = {
        {"Subject: ", &message.originalSubject},
        {"BCC: ", &message.originalDisplayBcc},
        {"CC: ", &message.originalDisplayCc},
        {"To: ", &message.originalDisplayTo},
    };
    for (const auto &[label, field] : fields) {
        if (!field->isNull())
            lines.append(QLatin1String(label) + text(*field));
    }
    return lines;
}

template <class F>
void ItemReader<F>::addAttachments(MailContent &mail, int depth) const
{
    for (auto it = m_item.attachments.rbegin(); it != m_item.attachments.rend(); ++it) {
        const PstAttachment &attachment = **it;
        MailAttachment part;
        part.name = text(attachment.longFilename);
        if (part.name.isEmpty())
            part.name = text(attachment.filename);
        part.mimeTag = text(attachment.mimeTag);
        part.contentId = text(attachment.contentId);
        part.data = attachment.data;
        if (attachment.attachedMessage && depth < kMaxNesting)
            part.message = std::make_unique<MailContent>(
                ItemReader<F>(*attachment.attachedMessage).content(depth + 1));
        mail.attachments.push_back(std::move(part));
    }
}

template <class F>
MailContent ItemReader<F>::content(int depth) const
{
    MailContent mail;
    addAttachments(mail, depth);
    const PstMessageFields *message = m_item.message.get();
    if (!message) {
        mail.subject = QStringLiteral("Unknown");
        return mail;
    }

    mail.submitTime = MailTime(message->clientSubmitTime);
    // A message without a delivery time keeps its sending time as its date.
    mail.date = MailTime(message->messageDeliveryTime);
    if (!mail.date)
        mail.date = mail.submitTime;

    addRecipients(mail);
    mail.toText = firstPresent({&message->displayTo, &message->receivedRepresentingEmailAddress,
                                &message->receivedByEmailAddress});
    mail.ccText = text(message->displayCc);
    mail.bccText = text(message->displayBcc);
    mail.from = sender(*message);

    if (message->subject && !message->subject->text.isNull())
        mail.subject = text(message->subject->text);
    else
        mail.subject = text(message->conversationTopic);

    mail.body = body(*message);
    mail.reportLines = reportLines(*message);
    return mail;
}

} // namespace

bool IsReportMessageClass(const QByteArray &messageClass)
{
    constexpr const char *kReportClasses[] = {
        "IPM.Recall.Report.Failure",
        "IPM.Recall.Report.Success",
        "REPORT.IPM.Note.IPNRN",
        "REPORT.IPM.Note.NDR",
    };
    return std::any_of(std::begin(kReportClasses), std::end(kReportClasses), [&messageClass](const char *cls) {
        return messageClass.compare(cls, Qt::CaseInsensitive) == 0;
    });
}

template <class F>
MailContent MailContentFromItem(const PstItem &item)
{
    return ItemReader<F>(item).content(0);
}

template MailContent MailContentFromItem<Format2002>(const PstItem &item);
template MailContent MailContentFromItem<Format2003>(const PstItem &item);
