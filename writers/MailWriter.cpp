#include "writers/MailWriter.h"

#include "writers/MailItemContent.h"
#include "writers/MboxFile.h"
#include "writers/MessageBuffer.h"
#include "writers/MimeMessage.h"
#include "writers/OutputFile.h"
#include "writers/TextHelpers.h"

namespace {

QByteArray BoundaryText(const QUuid &uuid)
{
    return uuid.toByteArray(QUuid::WithoutBraces);
}

template <class F>
bool commitMail(OutputAppender &out, const WriterContext<F> &context)
{
    return context.batchMails ? out.commitLater() : out.commit();
}

// Opens the folder's mailbox for the next message.
template <class F>
bool openMailbox(OutputAppender &out, WriterContext<F> &context)
{
    const QByteArray &name = context.outputs.fileName(FolderOutputs::Mail, context.outputDir,
                                                        QLatin1StringView(".mbox"));
    return out.open(context.outputDir, name, kMboxFileType, kMboxCreator);
}

} // namespace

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
// mailbox, kept open for the folder: in a save walk a small one waits there
// with the messages before it for one write, a large one goes out in pieces of about
// a megabyte, so a large attachment is never held encoded whole. It stays
// in the mailbox only when every piece was written, else it is cut off
// again and counted.
template <class F>
void MailWriter<F>::saveMailItem(const PstItem &item, WriterContext<F> &context)
{
    const MailContent mail = MailContentFromItem<F>(item);
    const BoundarySource boundaries = [this] { return BoundaryText(m_uuids()); };
    OutputAppender &out = context.outputs.file(FolderOutputs::Mail);
    bool written = openMailbox(out, context);
    if (written) {
        MessageBuffer entry(context.outputs.messageBuffer(), MessageBuffer::Form::MailboxEntry,
                            [&out](QByteArrayView piece) { return out.write(piece); });
        entry.separator(mail.submitTime);
        written = WriteMimeMessage(mail, boundaries, entry) && entry.finish() && commitMail(out, context);
        out.discard();
    }
    if (!written)
        ++context.failedItems;
}

template <class F>
bool MailWriter<F>::BuildMailboxEntry(const PstItem &item, QByteArray &storage, Entry &entry, qsizetype limit)
{
    entry.bytes.clear();
    entry.boundaries.clear();
    const MailContent mail = MailContentFromItem<F>(item);
    const BoundarySource boundaries = [&entry] {
        entry.boundaries.push_back(BoundaryText(QUuid::createUuid()));
        return entry.boundaries.back();
    };
    MessageBuffer buffer(storage, MessageBuffer::Form::MailboxEntry, [&entry, limit](QByteArrayView piece) {
        if (entry.bytes.size() + piece.size() > limit)
            return false;
        entry.bytes.append(piece);
        return true;
    });
    buffer.separator(mail.submitTime);
    return WriteMimeMessage(mail, boundaries, buffer) && buffer.finish();
}

template <class F>
void MailWriter<F>::AppendMailboxEntry(Entry &entry, WriterContext<F> &context)
{
    OutputAppender &out = context.outputs.file(FolderOutputs::Mail);
    bool written = openMailbox(out, context);
    if (written) {
        // Each stand-in becomes the boundary the writer would have drawn in
        // its place: the same length, so nothing else moves.
        for (const QByteArray &standIn : entry.boundaries) {
            const QByteArray boundary = BoundaryText(m_uuids());
            for (qsizetype at = entry.bytes.indexOf(standIn); at >= 0; at = entry.bytes.indexOf(standIn, at + standIn.size()))
                std::copy(boundary.cbegin(), boundary.cend(), entry.bytes.begin() + at);
        }
        written = out.write(entry.bytes) && commitMail(out, context);
        out.discard();
    }
    if (!written)
        ++context.failedItems;
}

template class MailWriter<Format2002>;
template class MailWriter<Format2003>;
