#include "writers/MailWriter.h"

#include "writers/MailItemContent.h"
#include "writers/MboxFile.h"
#include "writers/MessageBuffer.h"
#include "writers/MimeMessage.h"
#include "writers/OutputFile.h"
#include "writers/TextHelpers.h"

template <class F>
MailWriter<F>::MailWriter(UuidSource uuids)
    : m_uuids(std::move(uuids))
{
}

template <class F>
void MailWriter<F>::WriteMailItem(const PstItem &item, WriterContext<F> &context)
{
    saveMailItem(item, context);
}

// The message is encoded into the buffer kept for the pass and goes to the
// mailbox, kept open for the folder, in one write (a large one in pieces of
// about a megabyte, so a large attachment is never held encoded whole). It
// stays in the mailbox only when every piece was written, else it is cut
// off again and counted.
template <class F>
void MailWriter<F>::saveMailItem(const PstItem &item, WriterContext<F> &context)
{
    const MailContent mail = MailContentFromItem<F>(item);
    const BoundarySource boundaries = [this] { return m_uuids().toByteArray(QUuid::WithoutBraces); };
    OutputAppender &out = context.outputs.file(FolderOutputs::Mail);
    const QByteArray &name = context.outputs.fileName(FolderOutputs::Mail, context.outputDir,
                                                        QLatin1StringView(".mbox"));
    bool written = out.open(context.outputDir, name, kMboxFileType, kMboxCreator);
    if (written) {
        MessageBuffer entry(context.outputs.messageBuffer(), MessageBuffer::Form::MailboxEntry,
                            [&out](QByteArrayView piece) { return out.writeNow(piece); });
        entry.separator(mail.submitTime);
        written = WriteMimeMessage(mail, boundaries, entry) && entry.finish() && out.commit();
        out.discard();
    }
    if (!written)
        ++context.failedItems;
    context.failedItems += out.takeCloseErrors();
}

template class MailWriter<Format2002>;
template class MailWriter<Format2003>;
