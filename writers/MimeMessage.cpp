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
    void base64(QByteArrayView data) { m_buffer.base64Lines(data); }
    void quotedPrintable(QByteArrayView text) { m_buffer.quotedPrintable(text); }
    QByteArray boundary() const { return m_boundaries(); }
    bool ok() const { return m_buffer.ok(); }

private:
    MessageBuffer &m_buffer;
    const BoundarySource &m_boundaries;
};

QByteArray multipartHeader(QByteArrayView subtype, const QByteArray &boundary)
{
    return "Content-Type: multipart/" + subtype.toByteArray() + ";\n boundary=\"" + boundary + "\"\n";
}

void textPart(Out &out, QByteArrayView contentType, const QByteArray &text)
{
    const QByteArray normalized = NormalizeLineEnds(text);
    const bool base64 = ChooseTransferEncoding(normalized) == TransferEncoding::Base64;
    out << "Content-Type: " << contentType << "\nContent-Transfer-Encoding: "
        << (base64 ? QByteArrayView("base64") : QByteArrayView("quoted-printable")) << "\n\n";
    if (base64)
        out.base64(normalized);
    else
        out.quotedPrintable(normalized);
}

void bodyPart(Out &out, const MailBody &body)
{
    switch (body.kind) {
    case MailBody::Kind::Plain:
        textPart(out, "text/plain; charset=\"utf-8\"", body.text.toUtf8());
        break;
    case MailBody::Kind::Html:
        textPart(out, "text/html; charset=\"" + body.charset + '"', body.bytes);
        break;
    case MailBody::Kind::Rtf:
        textPart(out, "text/rtf", body.bytes);
        break;
    case MailBody::Kind::None:
        break;
    }
}

QByteArray headerBlock(const MailContent &mail)
{
    QByteArray out;
    auto addresses = [&out](QByteArrayView field, const QList<MailMailbox> &list, const QString &text) {
        const QList<MailMailbox> mailboxes = list.isEmpty() ? MailboxesFromDisplayText(text) : list;
        if (std::any_of(mailboxes.begin(), mailboxes.end(), [](const MailMailbox &m) { return !m.isEmpty(); }))
            out += AddressHeader(field, mailboxes);
    };
    addresses("To", mail.to, mail.toText);
    addresses("Cc", mail.cc, mail.ccText);
    addresses("Bcc", mail.bcc, mail.bccText);
    if (!mail.from.isEmpty())
        out += MailboxHeader("From", mail.from);
    if (!mail.subject.isNull())
        out += UnstructuredHeader("Subject", mail.subject);
    if (mail.date)
        out += "Date: " + HeaderDate(*mail.date) + '\n';
    out += "MIME-Version: 1.0\n";
    return out;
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

QByteArray attachmentHeader(const QString &name, const MailAttachment &attachment)
{
    // The part of an empty attachment is its header alone.
    return AttachmentPart(name, attachment.mimeTag, QByteArray(), attachment.contentId);
}

// Bodies and attachments are encoded to 7-bit; only header fields (an
// address with non-ASCII characters) can bring 8-bit bytes into a message.
bool hasEightBitBytes(const MailContent &mail, int depth)
{
    if (isEightBit(headerBlock(mail)))
        return true;
    const QStringList names = attachmentNames(mail.attachments);
    for (size_t i = 0; i < mail.attachments.size(); ++i) {
        const MailAttachment &attachment = mail.attachments[i];
        if (attachment.message && depth < kMaxNesting ? hasEightBitBytes(*attachment.message, depth + 1)
                                                      : isEightBit(attachmentHeader(names[qsizetype(i)], attachment)))
            return true;
    }
    return false;
}

void writeMessage(Out &out, const MailContent &mail, int depth);

void attachedMessagePart(Out &out, const QString &name, const MailContent &message, int depth)
{
    HeaderFolder disposition("Content-Disposition");
    disposition.addWord("attachment");
    disposition.addParameter("filename", name);

    out << "Content-Type: message/rfc822\n" << UnstructuredHeader("Content-Description", name)
        << disposition.field();
    out << (hasEightBitBytes(message, depth + 1) ? "Content-Transfer-Encoding: 8bit\n\n"
                                                 : "Content-Transfer-Encoding: 7bit\n\n");
    writeMessage(out, message, depth + 1);
}

void writeMessage(Out &out, const MailContent &mail, int depth)
{
    out << headerBlock(mail);
    const bool hasBody = mail.body.kind != MailBody::Kind::None;
    if (!hasBody && mail.reportLines.isEmpty() && mail.attachments.empty()) {
        out << "\n";
        return;
    }

    // Each part: "--" boundary, the part, LF; then the closing delimiter.
    const QByteArray outer = out.boundary();
    const QByteArray delimiter = "--" + outer + '\n';
    out << multipartHeader("mixed", outer) << "\n";
    if (hasBody) {
        const QByteArray inner = out.boundary();
        out << delimiter << multipartHeader("alternative", inner) << "\n--" << inner << "\n";
        bodyPart(out, mail.body);
        out << "\n--" << inner << "--\n";
    }
    if (!mail.reportLines.isEmpty()) {
        out << delimiter;
        textPart(out, "text/plain; charset=\"utf-8\"", mail.reportLines.join(QLatin1Char('\n')).toUtf8());
        out << "\n";
    }
    const QStringList names = attachmentNames(mail.attachments);
    for (size_t i = 0; i < mail.attachments.size() && out.ok(); ++i) {
        const MailAttachment &attachment = mail.attachments[i];
        const QString &name = names[qsizetype(i)];
        out << delimiter;
        if (attachment.message && depth < kMaxNesting) {
            attachedMessagePart(out, name, *attachment.message, depth);
        } else {
            out << attachmentHeader(name, attachment);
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
