#include "writers/MimeMessage.h"

#include "writers/MailDates.h"
#include "writers/MimeAttachment.h"
#include "writers/MimeEncoding.h"

namespace {

// Attached messages inside attached messages: the decoder bounds the depth,
// this keeps the writer safe on its own.
constexpr int kMaxNesting = 16;

QByteArray multipartHeader(QByteArrayView subtype, const QByteArray &boundary)
{
    return "Content-Type: multipart/" + subtype.toByteArray() + ";\n boundary=\"" + boundary + "\"\n";
}

// Parts joined into the body of a multipart entity (after its header and
// the empty line): no line end after the closing delimiter.
QByteArray multipartBody(const QList<QByteArray> &parts, const QByteArray &boundary)
{
    QByteArray out;
    for (const QByteArray &part : parts)
        out += "--" + boundary + '\n' + part + '\n';
    out += "--" + boundary + "--";
    return out;
}

QByteArray textPart(QByteArrayView contentType, const QByteArray &text)
{
    const EncodedBody body = EncodeTextBody(NormalizeLineEnds(text));
    return "Content-Type: " + contentType.toByteArray() + "\nContent-Transfer-Encoding: " + body.name
        + "\n\n" + body.lines;
}

QByteArray bodyPart(const MailBody &body)
{
    switch (body.kind) {
    case MailBody::Kind::Plain:
        return textPart("text/plain; charset=\"utf-8\"", body.text.toUtf8());
    case MailBody::Kind::Html:
        return textPart("text/html; charset=\"" + body.charset + '"', body.bytes);
    case MailBody::Kind::Rtf:
        return textPart("text/rtf", body.bytes);
    case MailBody::Kind::None:
        break;
    }
    return QByteArray();
}

QByteArray buildMessage(const MailContent &mail, const BoundarySource &boundaries, int depth);

QByteArray attachedMessagePart(const QString &name, const MailContent &message,
                               const BoundarySource &boundaries, int depth)
{
    const QByteArray inner = buildMessage(message, boundaries, depth + 1);
    const bool eightBit = std::any_of(inner.begin(), inner.end(), [](char c) { return uchar(c) >= 0x80; });

    HeaderFolder disposition("Content-Disposition");
    disposition.addWord("attachment");
    disposition.addParameter("filename", name);

    QByteArray part = "Content-Type: message/rfc822\n";
    part += UnstructuredHeader("Content-Description", name);
    part += disposition.field();
    part += eightBit ? "Content-Transfer-Encoding: 8bit\n\n" : "Content-Transfer-Encoding: 7bit\n\n";
    part += inner;
    return part;
}

QList<QByteArray> attachmentParts(const std::vector<MailAttachment> &attachments,
                                  const BoundarySource &boundaries, int depth)
{
    QList<QByteArray> parts;
    int unnamed = 0;
    for (const MailAttachment &attachment : attachments) {
        QString name = AttachmentPartName(attachment.name);
        if (name.isEmpty())
            name = QStringLiteral("fileno %1").arg(unnamed++);
        if (attachment.message && depth < kMaxNesting)
            parts.append(attachedMessagePart(name, *attachment.message, boundaries, depth));
        else
            parts.append(AttachmentPart(name, attachment.mimeTag, attachment.data, attachment.contentId));
    }
    return parts;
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

QByteArray buildMessage(const MailContent &mail, const BoundarySource &boundaries, int depth)
{
    QByteArray out = headerBlock(mail);
    const bool hasBody = mail.body.kind != MailBody::Kind::None;
    if (!hasBody && mail.reportLines.isEmpty() && mail.attachments.empty())
        return out + '\n';

    const QByteArray outer = boundaries();
    QList<QByteArray> parts;
    if (hasBody) {
        const QByteArray inner = boundaries();
        parts.append(multipartHeader("alternative", inner) + '\n'
                     + multipartBody({bodyPart(mail.body)}, inner));
    }
    if (!mail.reportLines.isEmpty())
        parts.append(textPart("text/plain; charset=\"utf-8\"", mail.reportLines.join(QLatin1Char('\n')).toUtf8()));
    parts += attachmentParts(mail.attachments, boundaries, depth);

    out += multipartHeader("mixed", outer) + '\n';
    out += multipartBody(parts, outer) + '\n';
    return out;
}

} // namespace

QByteArray BuildMimeMessage(const MailContent &mail, const BoundarySource &boundaries)
{
    return buildMessage(mail, boundaries, 0);
}
