#include "writers/MessageBuffer.h"

#include "writers/ByteAppend.h"
#include "writers/MailDates.h"
#include "writers/MboxFile.h"
#include "writers/MimeEncoding.h"

#include <cstring>

namespace {

// Data encoded at a time: whole base64 lines of 57 bytes, about 1 MB of
// lines; quoted-printable text a quarter of that, since it can triple.
constexpr qsizetype kBase64Input = 57 * 12288;
constexpr qsizetype kQuotedPrintableInput = 256 * 1024;
// Text with line ends made LF at a time for base64: whole lines.
constexpr qsizetype kNormalizedInput = 57 * 128;

// The end of a piece of text from pos for encoding line by line: after the
// last line end (LF, CR LF or a lone CR) within size bytes, else after the
// first one beyond them (a line stays whole), else the end of the text. A
// CR LF is never cut in two.
qsizetype textPieceEnd(QByteArrayView text, qsizetype pos, qsizetype size)
{
    if (text.size() - pos <= size)
        return text.size();
    const auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
    qsizetype end = pos + size - 1;
    while (end >= pos && !lineEnd(text[end]))
        --end;
    if (end < pos) {
        end = pos + size;
        while (end < text.size() && !lineEnd(text[end]))
            ++end;
        if (end == text.size())
            return end;
    }
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        ++end;
    return end + 1;
}

constexpr QByteArrayView kQuotedPrintableField = "Content-Transfer-Encoding: quoted-printable\n\n";
constexpr QByteArrayView kBase64Field = "Content-Transfer-Encoding: base64\n\n";

} // namespace

MessageBuffer::MessageBuffer(QByteArray &storage, Form form, Sink sink)
    : m_storage(storage)
    , m_form(form)
    , m_sink(std::move(sink))
{
    m_storage.resize(0);
}

// Grows the bytes by size and returns where the new ones start; the caller
// cuts back what it did not use.
char *MessageBuffer::room(qsizetype size)
{
    const qsizetype used = m_storage.size();
    if (m_storage.capacity() < used + size)
        m_storage.reserve(qMax(used + size, qMin(2 * m_storage.capacity(), kPieceSize + size)));
    m_storage.resize(used + size);
    return m_storage.data() + used;
}

void MessageBuffer::put(QByteArrayView bytes)
{
    AppendBytes(m_storage, bytes);
}

void MessageBuffer::separator(std::optional<qint64> submitTime)
{
    put("From - ");
    if (submitTime)
        AppendSeparatorDate(m_storage, *submitTime);
    else
        put("Tue Jun 10 12:00:00 2025");
    put("\n");
}

QByteArray &MessageBuffer::textBytes()
{
    if (m_unchecked < 0)
        m_unchecked = m_storage.size();
    return m_storage;
}

void MessageBuffer::text(QByteArrayView bytes)
{
    if (!m_ok || bytes.isEmpty())
        return;
    AppendBytes(textBytes(), bytes);
}

void MessageBuffer::base64Lines(QByteArrayView data)
{
    quoteFromLines();
    for (qsizetype pos = 0; pos < data.size() && m_ok; pos += kBase64Input) {
        const QByteArrayView piece = data.sliced(pos, qMin(kBase64Input, data.size() - pos));
        const qsizetype size = (pos > 0 ? 1 : 0) + Base64LinesSize(piece.size());
        if (!m_storage.isEmpty() && m_storage.size() + size > kPieceSize)
            drain();
        char *out = room(size);
        if (pos > 0)
            *out++ = '\n';
        m_storage.truncate(EncodeBase64LinesTo(piece, out) - m_storage.constData());
    }
}

// Base64 lines of a text whose line ends are made LF on the way, a few
// lines at a time.
void MessageBuffer::base64LinesOfText(QByteArrayView text)
{
    if (!text.contains('\r')) {
        base64Lines(text);
        return;
    }
    quoteFromLines();
    char lines[kNormalizedInput];
    qsizetype filled = 0;
    bool first = true;
    const auto flush = [&] {
        const qsizetype size = (first ? 0 : 1) + Base64LinesSize(filled);
        if (!m_storage.isEmpty() && m_storage.size() + size > kPieceSize)
            drain();
        char *out = room(size);
        if (!first)
            *out++ = '\n';
        m_storage.truncate(EncodeBase64LinesTo(QByteArrayView(lines, filled), out) - m_storage.constData());
        first = false;
        filled = 0;
    };
    for (qsizetype i = 0; i < text.size() && m_ok; ++i) {
        char c = text[i];
        if (c == '\r') {
            c = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        lines[filled++] = c;
        if (filled == kNormalizedInput)
            flush();
    }
    if (filled > 0 && m_ok)
        flush();
}

void MessageBuffer::quotedPrintable(QByteArrayView text)
{
    quoteFromLines();
    // Each line is encoded on its own: pieces that end after a line end
    // give the lines of the whole text.
    for (qsizetype pos = 0; pos < text.size() && m_ok;) {
        const qsizetype end = textPieceEnd(text, pos, kQuotedPrintableInput);
        const QByteArrayView piece = text.sliced(pos, end - pos);
        const qsizetype bound = QuotedPrintableBound(piece.size());
        if (!m_storage.isEmpty() && m_storage.size() + bound > kPieceSize)
            drain();
        m_storage.truncate(EncodeQuotedPrintableTo(piece, room(bound)) - m_storage.constData());
        pos = end;
    }
}

void MessageBuffer::textBody(QByteArrayView text)
{
    quoteFromLines();
    if (!m_ok)
        return;
    const qsizetype bound = QuotedPrintableBound(text.size());
    if (bound > kPieceSize) {
        // Too large to be taken back once encoded: counted first.
        const bool base64 = ChooseTransferEncoding(TallyText(text)) == TransferEncoding::Base64;
        put(base64 ? kBase64Field : kQuotedPrintableField);
        if (base64)
            base64LinesOfText(text);
        else
            quotedPrintable(text);
        return;
    }
    if (!m_storage.isEmpty() && m_storage.size() + kQuotedPrintableField.size() + bound > kPieceSize)
        drain();
    const qsizetype start = m_storage.size();
    put(kQuotedPrintableField);
    TextTally tally;
    m_storage.truncate(EncodeQuotedPrintableTo(text, room(bound), &tally) - m_storage.constData());
    if (ChooseTransferEncoding(tally) == TransferEncoding::QuotedPrintable)
        return;
    m_storage.truncate(start);
    put(kBase64Field);
    base64LinesOfText(text);
}

bool MessageBuffer::lineStartsAt(qsizetype pos) const
{
    return pos == 0 ? m_drainedLineEnd : m_storage[pos - 1] == '\n';
}

// Gives each line of the own text since the last check that starts like a
// separator one more ">". Only a line that needs it moves what follows.
void MessageBuffer::quoteFromLines()
{
    const qsizetype from = m_unchecked;
    m_unchecked = -1;
    if (from < 0 || m_form != Form::MailboxEntry)
        return;
    const auto nextLine = [this](qsizetype pos) {
        const qsizetype size = m_storage.size();
        const void *end = std::memchr(m_storage.constData() + pos, '\n', size_t(size - pos));
        return end ? static_cast<const char *>(end) - m_storage.constData() + 1 : size;
    };
    for (qsizetype pos = lineStartsAt(from) ? from : nextLine(from); pos < m_storage.size(); pos = nextLine(pos)) {
        const char first = m_storage[pos];
        if ((first == '>' || first == 'F')
            && StartsLikeSeparator(QByteArrayView(m_storage.constData() + pos, m_storage.size() - pos)))
            m_storage.insert(pos, '>');
    }
}

void MessageBuffer::drain()
{
    quoteFromLines();
    if (m_storage.isEmpty())
        return;
    if (m_ok)
        m_ok = m_sink(QByteArrayView(m_storage));
    m_drainedLineEnd = m_storage.back() == '\n';
    m_storage.resize(0);
}

bool MessageBuffer::finish()
{
    quoteFromLines();
    if (m_form == Form::MailboxEntry && m_ok) {
        const bool lineEnded = !m_storage.isEmpty() ? m_storage.back() == '\n' : m_drainedLineEnd;
        if (!lineEnded)
            put("\n");
        put("\n");
    }
    drain();
    // Only a single line far longer than a piece makes the buffer grow
    // past a few pieces; such room is not kept for the next message.
    if (m_storage.capacity() > 4 * kPieceSize)
        m_storage = QByteArray();
    return m_ok;
}
