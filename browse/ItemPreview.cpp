#include "browse/ItemPreview.h"

#include "browse/PreviewAttachmentFiles.h"
#include "browse/PreviewAttachmentFolder.h"
#include "browse/PreviewBuffers.h"
#include "platform/CodePage.h"
#include "writers/MailItemContent.h"
#include "writers/MimeCharset.h"
#include "writers/MimeMessage.h"
#include "writers/RtfDecompressor.h"
#include "writers/RtfText.h"
#include "writers/StoredText.h"
#include "writers/TextHelpers.h"

#include <QUuid>

#include <utility>

namespace {

// The name an attachment is listed under, as stored and as text: its long
// file name, else its file name, else "fileno" and the number of the
// nameless ones before it.
template <class F>
std::pair<QByteArray, QString> AttachmentName(const PstAttachment &attachment, quint32 codePage, int &nameless)
{
    for (const QByteArray *name : {&attachment.longFilename, &attachment.filename}) {
        QString text = ItemText<F>(*name, codePage);
        if (!text.isEmpty())
            return {StoredText<F>(*name), std::move(text)};
    }
    const QByteArray counted = "fileno " + QByteArray::number(nameless++);
    QByteArray stored = StoredText<F>(QLatin1StringView(counted));
    QString text = ItemText<F>(stored, codePage);
    return {std::move(stored), std::move(text)};
}

// Text of our own in the store's form: UTF-16LE, or 8-bit in the item's
// code page.
template <class F>
QByteArray StoredTextOf(const QString &text, quint32 codePage)
{
    if constexpr (F::kUnicode) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    } else {
        const QByteArray utf8 = text.toUtf8();
        const char *name = CodePageName(codePage);
        const std::optional<QByteArray> bytes = ConvertBytes(utf8, name ? name : "WINDOWS-1252", "UTF-8", 1, "?");
        return bytes ? *bytes : utf8;
    }
}

// What the file of an attachment holds: its bytes, or for an attached
// message the message as MIME text, as the MBOX holds it.
template <class F>
QByteArray AttachmentFileBytes(const PstAttachment &attachment)
{
    if (!attachment.attachedMessage)
        return attachment.data;
    const BoundarySource boundaries = [] { return QUuid::createUuid().toByteArray(QUuid::WithoutBraces); };
    return BuildMimeMessage(MailContentFromItem<F>(*attachment.attachedMessage), boundaries);
}

} // namespace

template <class F>
void FillMailPreview(const PstItem &item)
{
    g_listAttachmentNames.clear();
    g_listAttachmentNameLengths.clear();
    g_listAttachmentPaths.clear();

    if (const PstMessageFields *message = item.message.get()) {
        if (!message->bodyHtml.isNull()) {
            g_pPreviewHtml = BeforeFirstZero(message->bodyHtml);
            g_nPreviewHtmlLen = g_pPreviewHtml.size();
            g_strPreviewHtmlCharset = HtmlCharset(g_pPreviewHtml, message->bodyHtmlCodePage);
        } else if (!message->body.isNull()) {
            g_pPreviewBody = message->body;
            g_nPreviewBodyLen = g_pPreviewBody.size();
        } else if (!message->rtfCompressed.isNull()) {
            // Without another body the RTF body is the mail's only text.
            const QByteArray rtf = DecompressRtf(message->rtfCompressed);
            if (!rtf.isNull()) {
                g_pPreviewBody = StoredTextOf<F>(RtfPlainText(rtf), item.codePage);
                g_nPreviewBodyLen = g_pPreviewBody.size();
            }
        }
    }

    if (item.attachments.empty())
        return;
    PreviewAttachmentFiles files(PreviewAttachmentFolder());
    int nameless = 0;
    // The item keeps its attachments from the last table row to the first.
    for (auto it = item.attachments.crbegin(); it != item.attachments.crend(); ++it) {
        const PstAttachment &attachment = **it;
        const auto [name, text] = AttachmentName<F>(attachment, item.codePage, nameless);
        g_listAttachmentNames.append(name);
        g_listAttachmentNameLengths.append(name.size());
        const QString fileName = attachment.attachedMessage && !text.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive)
                                     ? text + QLatin1String(".eml")
                                     : text;
        g_listAttachmentPaths.append(files.create(fileName, AttachmentFileBytes<F>(attachment)));
    }
}

template <class F>
void FillAppointmentPreview(const PstItem &item)
{
    const PstMessageFields *message = item.message.get();
    if (!item.appointment || !message || message->body.isNull())
        return;
    g_pPreviewBody = StoredText<F>(message->body);
    g_nPreviewBodyLen = g_pPreviewBody.size();
}

template void FillMailPreview<Format2002>(const PstItem &);
template void FillMailPreview<Format2003>(const PstItem &);
template void FillAppointmentPreview<Format2002>(const PstItem &);
template void FillAppointmentPreview<Format2003>(const PstItem &);
