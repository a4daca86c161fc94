#include "writers/MailWriter.h"

#include "writers/MailItemContent.h"
#include "writers/MboxFile.h"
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

// The message goes to the file in pieces as it is encoded, so a large
// attachment is never held encoded as a whole; it stays in the mailbox only
// when every piece was written, else it is cut off again and counted.
template <class F>
void MailWriter<F>::saveMailItem(const PstItem &item, WriterContext<F> &context)
{
    const MailContent mail = MailContentFromItem<F>(item);
    const BoundarySource boundaries = [this] { return m_uuids().toByteArray(QUuid::WithoutBraces); };
    OutputAppender out;
    bool written = out.open(FolderOutputFilePath(context.outputDir, QStringLiteral(".mbox")), kMboxFileType,
                            kMboxCreator);
    if (written) {
        MboxEntryWriter entry([&out](QByteArrayView piece) { return out.write(piece); }, mail.submitTime);
        written = WriteMimeMessage(mail, boundaries, [&entry](QByteArrayView piece) { return entry.add(piece); })
            && entry.finish() && out.commit();
    }
    if (!written)
        ++context.failedItems;
}

template class MailWriter<Format2002>;
template class MailWriter<Format2003>;
