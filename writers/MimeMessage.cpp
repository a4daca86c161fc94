#include "writers/MimeMessage.h"

#include "writers/MailDates.h"
#include "writers/MimeAttachment.h"

#include <algorithm>

namespace {

// Attached messages inside attached messages: the decoder bounds the depth,
// this keeps the writer safe on its own.
constexpr int kMaxNesting = 16;

// The message's text and encoded parts on their way to the buffer, and
// where its boundaries come from.
class Out {
public:
    Out(MessageBuffer &buffer, const BoundarySource &boundaries) : m_buffer(buffer), m_boundaries(boundaries) {}

    Out &operator<<(QByteArrayView bytes)
    {
        m_buffer.text(bytes);
        return *this;
    }
    // Header fields are built straight into the message's own text.
    QByteArray &bytes() { return m_buffer.textBytes(); }
    void base64(QByteArrayView data) { m_buffer.base64Lines(data); }
    void textBody(QByteArrayView text) { m_buffer.textBody(text); }
    QByteArray boundary() const { return m_boundaries(); }
    bool ok() const { return m_buffer.ok(); }

private:
    MessageBuffer &m_buffer;
    const BoundarySource &m_boundaries;
};

void multipartHeader(Out &out, QByteArrayView subtype, QByteArrayView boundary)
{
    out << "Content-Type: multipart/" << subtype << ";\n boundary=\"" << boundary << "\"\n";
}

void bodyPart(Out &out, const MailBody &body)
{
    switch (body.kind) {
    case MailBody::Kind::Plain:
        out << "Content-Type: text/plain; charset=\"utf-8\"\n";
        out.textBody(body.bytes);
        break;
    case MailBody::Kind::Html:
        out << "Content-Type: text/html; charset=\"" << body.charset << "\"\n";
        out.textBody(body.bytes);
        break;
    case MailBody::Kind::Rtf:
        out << "Content-Type: text/rtf\n";
        out.textBody(body.bytes);
        break;
    case MailBody::Kind::None:
        break;
    }
}

void appendHeaderBlock(QByteArray &out, const MailContent &mail)
{
    auto addresses = [&out](QByteArrayView field, const QList<MailMailbox> &list, const QString &text) {
        const QList<MailMailbox> mailboxes = list.isEmpty() ? MailboxesFromDisplayText(text) : list;
        if (std::any_of(mailboxes.begin(), mailboxes.end(), [](const MailMailbox &m) { return !m.isEmpty(); }))
            AppendAddressHeader(out, field, mailboxes);
    };
    addresses("To", mail.to, mail.toText);
    addresses("Cc", mail.cc, mail.ccText);
    addresses("Bcc", mail.bcc, mail.bccText);
    if (!mail.from.isEmpty())
        AppendMailboxHeader(out, "From", mail.from);
    if (!mail.subject.isNull())
        AppendUnstructuredHeader(out, "Subject", mail.subject);
    if (mail.date) {
        out += "Date: ";
        AppendHeaderDate(out, *mail.date);
        out += '\n';
    }
    out += "MIME-Version: 1.0\n";
}

// The names of a message's attachments as their parts give them.
QStringList attachmentNames(const std::vector<MailAttachment> &attachments)
{
    QStringList names;
    int unnamed = 0;
    for (const MailAttachment &attachment : attachments) {
        QString name = AttachmentPartName(attachment.name);
        if (name.isEmpty())
            name = QStringLiteral("fileno %1").arg(unnamed++);
        names.append(name);
    }
    return names;
}

bool isEightBit(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
}

void appendAttachmentHeader(QByteArray &out, const QString &name, const MailAttachment &attachment)
{
    AppendAttachmentHeader(out, name, attachment.mimeTag, attachment.contentId);
}

// Bodies and attachments are encoded to 7-bit; only header fields (an
// address with non-ASCII characters) can bring 8-bit bytes into a message.
bool hasEightBitBytes(const MailContent &mail, int depth)
{
    QByteArray header;
    appendHeaderBlock(header, mail);
    if (isEightBit(header))
        return true;
    const QStringList names = attachmentNames(mail.attachments);
    for (size_t i = 0; i < mail.attachments.size(); ++i) {
        const MailAttachment &attachment = mail.attachments[i];
        if (attachment.message && depth < kMaxNesting) {
            if (hasEightBitBytes(*attachment.message, depth + 1))
                return true;
            continue;
        }
        header.clear();
        appendAttachmentHeader(header, names[qsizetype(i)], attachment);
        if (isEightBit(header))
            return true;
    }
    return false;
}

void writeMessage(Out &out, const MailContent &mail, int depth);

void attachedMessagePart(Out &out, const QString &name, const MailContent &message, int depth)
{
    out << "Content-Type: message/rfc822\n";
    AppendUnstructuredHeader(out.bytes(), "Content-Description", name);
    {
        HeaderFolder disposition(out.bytes(), "Content-Disposition");
        disposition.addWord("attachment");
        disposition.addParameter("filename", name);
        disposition.end();
    }
    out << (hasEightBitBytes(message, depth + 1) ? "Content-Transfer-Encoding: 8bit\n\n"
                                                 : "Content-Transfer-Encoding: 7bit\n\n");
    writeMessage(out, message, depth + 1);
}

void writeMessage(Out &out, const MailContent &mail, int depth)
{
    appendHeaderBlock(out.bytes(), mail);
    const bool hasBody = mail.body.kind != MailBody::Kind::None;
    if (!hasBody && mail.reportLines.isEmpty() && mail.attachments.empty()) {
        out << "\n";
        return;
    }

    // Each part: "--" boundary, the part, LF; then the closing delimiter.
    const QByteArray outer = out.boundary();
    const auto delimiter = [&out, &outer] { out << "--" << outer << "\n"; };
    multipartHeader(out, "mixed", outer);
    out << "\n";
    if (hasBody) {
        const QByteArray inner = out.boundary();
        delimiter();
        multipartHeader(out, "alternative", inner);
        out << "\n--" << inner << "\n";
        bodyPart(out, mail.body);
        out << "\n--" << inner << "--\n";
    }
    if (!mail.reportLines.isEmpty()) {
        delimiter();
        out << "Content-Type: text/plain; charset=\"utf-8\"\n";
        out.textBody(mail.reportLines.join(QLatin1Char('\n')).toUtf8());
        out << "\n";
    }
    const QStringList names = attachmentNames(mail.attachments);
    for (size_t i = 0; i < mail.attachments.size() && out.ok(); ++i) {
        const MailAttachment &attachment = mail.attachments[i];
        const QString &name = names[qsizetype(i)];
        delimiter();
        if (attachment.message && depth < kMaxNesting) {
            attachedMessagePart(out, name, *attachment.message, depth);
        } else {
            appendAttachmentHeader(out.bytes(), name, attachment);
            out.base64(attachment.data);
        }
        out << "\n";
    }
    out << "--" << outer << "--\n";
}

} // namespace

bool WriteMimeMessage(const MailContent &mail, const BoundarySource &boundaries, MessageBuffer &buffer)
{
    Out out(buffer, boundaries);
    writeMessage(out, mail, 0);
    return out.ok();
}

QByteArray BuildMimeMessage(const MailContent &mail, const BoundarySource &boundaries)
{
    QByteArray message;
    QByteArray storage;
    MessageBuffer buffer(storage, MessageBuffer::Form::Message, [&message](QByteArrayView piece) {
        message += piece;
        return true;
    });
    WriteMimeMessage(mail, boundaries, buffer);
    buffer.finish();
    return message;
}
