#include "writers/MessageBuffer.h"

#include "writers/MailDates.h"
#include "writers/MboxFile.h"
#include "writers/MimeEncoding.h"

#include <cstring>

namespace {

// Data encoded at a time: whole base64 lines of 57 bytes, about 1 MB of
// lines; quoted-printable text a quarter of that, since it can triple.
constexpr qsizetype kBase64Input = 57 * 12288;
constexpr qsizetype kQuotedPrintableInput = 256 * 1024;

} // namespace

MessageBuffer::MessageBuffer(QByteArray &storage, Form form, Sink sink)
    : m_storage(storage)
    , m_form(form)
    , m_sink(std::move(sink))
{
}

char *MessageBuffer::room(qsizetype size)
{
    if (m_storage.size() < m_size + size)
        m_storage.resize(qMax(m_size + size, qMin(2 * m_storage.size(), kPieceSize + size)));
    return m_storage.data() + m_size;
}

void MessageBuffer::separator(std::optional<qint64> submitTime)
{
    QByteArray line = "From - ";
    line += submitTime ? SeparatorDate(*submitTime) : QByteArrayLiteral("Tue Jun 10 12:00:00 2025");
    line += '\n';
    std::memcpy(room(line.size()), line.constData(), size_t(line.size()));
    m_size += line.size();
}

void MessageBuffer::text(QByteArrayView bytes)
{
    if (!m_ok || bytes.isEmpty())
        return;
    if (m_unchecked < 0)
        m_unchecked = m_size;
    std::memcpy(room(bytes.size()), bytes.data(), size_t(bytes.size()));
    m_size += bytes.size();
}

void MessageBuffer::base64Lines(QByteArrayView data)
{
    quoteFromLines();
    for (qsizetype pos = 0; pos < data.size() && m_ok; pos += kBase64Input) {
        const QByteArrayView piece = data.sliced(pos, qMin(kBase64Input, data.size() - pos));
        const qsizetype size = (pos > 0 ? 1 : 0) + Base64LinesSize(piece.size());
        if (m_size > 0 && m_size + size > kPieceSize)
            drain();
        char *out = room(size);
        if (pos > 0)
            *out++ = '\n';
        m_size = EncodeBase64LinesTo(piece, out) - m_storage.constData();
    }
}

void MessageBuffer::quotedPrintable(QByteArrayView text)
{
    quoteFromLines();
    // Each line is encoded on its own: pieces that end after an LF give the
    // lines of the whole text.
    for (qsizetype pos = 0; pos < text.size() && m_ok;) {
        const qsizetype end = LinePieceEnd(text, pos, kQuotedPrintableInput);
        const QByteArrayView piece = text.sliced(pos, end - pos);
        const qsizetype bound = QuotedPrintableBound(piece.size());
        if (m_size > 0 && m_size + bound > kPieceSize)
            drain();
        m_size = EncodeQuotedPrintableTo(piece, room(bound)) - m_storage.constData();
        pos = end;
    }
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
        const void *end = std::memchr(m_storage.constData() + pos, '\n', size_t(m_size - pos));
        return end ? static_cast<const char *>(end) - m_storage.constData() + 1 : m_size;
    };
    for (qsizetype pos = lineStartsAt(from) ? from : nextLine(from); pos < m_size; pos = nextLine(pos)) {
        const char first = m_storage[pos];
        if ((first == '>' || first == 'F')
            && StartsLikeSeparator(QByteArrayView(m_storage.constData() + pos, m_size - pos))) {
            room(1);
            char *at = m_storage.data() + pos;
            std::memmove(at + 1, at, size_t(m_size - pos));
            *at = '>';
            ++m_size;
        }
    }
}

void MessageBuffer::drain()
{
    quoteFromLines();
    if (m_size == 0)
        return;
    if (m_ok)
        m_ok = m_sink(QByteArrayView(m_storage.constData(), m_size));
    m_drainedLineEnd = m_storage[m_size - 1] == '\n';
    m_size = 0;
}

bool MessageBuffer::finish()
{
    quoteFromLines();
    if (m_form == Form::MailboxEntry && m_ok) {
        const bool lineEnded = m_size > 0 ? m_storage[m_size - 1] == '\n' : m_drainedLineEnd;
        char *out = room(2);
        if (!lineEnded)
            *out++ = '\n';
        *out++ = '\n';
        m_size = out - m_storage.constData();
    }
    drain();
    // Only a single line far longer than a piece makes the buffer grow
    // past a few pieces; such room is not kept for the next message.
    if (m_storage.size() > 4 * kPieceSize)
        m_storage = QByteArray();
    return m_ok;
}
