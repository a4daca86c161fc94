#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

// A MIME message on its way out: its own text (header fields, part
// headers, boundaries) and its bodies and attachments, encoded straight
// into one buffer that goes on to the sink in large pieces, so that a large
// attachment is never held encoded whole and a small message goes out in
// one piece. The buffer's room is kept from message to message: its bytes
// are the storage's, whose size is what the buffer holds.
//
// As a mailbox entry it starts with the separator line, ends with an empty
// line, and every line of the message's own text that starts like a
// separator gets one more ">" (mboxrd). Encoded lines never start so
// (base64 has no blank, quoted-printable escapes such a line start), so
// they are neither scanned nor moved.
class MessageBuffer
{
public:
    using Sink = std::function<bool(QByteArrayView)>;

    enum class Form { Message, MailboxEntry };

    // The sink gets each full piece and the rest at finish().
    MessageBuffer(QByteArray &storage, Form form, Sink sink);

    // A mailbox entry's "From - " line with the submit time (a fixed date
    // without one); comes first.
    void separator(std::optional<qint64> submitTime);
    // The message's own text.
    void text(QByteArrayView bytes);
    // The same appended in place: header fields are built straight at the
    // end of the returned bytes, which only grow until the next call.
    QByteArray &textBytes();
    // Base64 lines of data (no line end after the last).
    void base64Lines(QByteArrayView data);
    // Quoted-printable of a text (LF, CR LF or CR line ends).
    void quotedPrintable(QByteArrayView text);
    // A text part's "Content-Transfer-Encoding" field, the empty line and
    // the text (any line ends, written as LF), quoted-printable or base64 as
    // ChooseTransferEncoding picks: in one pass where the encoded text stays
    // in the buffer, else counted first.
    void textBody(QByteArrayView text);

    // Hands the rest to the sink: for a mailbox entry with the line end of
    // an unfinished last line and the empty line that ends the entry.
    // False when the sink stopped at any point.
    bool finish();
    bool ok() const { return m_ok; }

    // Past this the buffer goes to the sink before more is encoded.
    static constexpr qsizetype kPieceSize = 1024 * 1024;

private:
    char *room(qsizetype size);
    void put(QByteArrayView bytes);
    void base64LinesOfText(QByteArrayView text);
    void drain();
    void quoteFromLines();
    bool lineStartsAt(qsizetype pos) const;

    QByteArray &m_storage;
    Form m_form;
    Sink m_sink;
    // Start of own text not yet checked for separator lines; -1 for none.
    qsizetype m_unchecked = -1;
    // What went to the sink ended a line (or nothing went yet).
    bool m_drainedLineEnd = true;
    bool m_ok = true;
};
