#include "writers/MboxFile.h"

#include "writers/MailDates.h"

bool StartsLikeSeparator(QByteArrayView text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == '>')
        ++pos;
    return text.sliced(pos).startsWith("From ");
}

QByteArray QuoteFromLines(QByteArrayView message)
{
    QByteArray out;
    out.reserve(message.size());
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf('\n', start);
        end = end < 0 ? message.size() : end + 1;
        const QByteArrayView line = message.sliced(start, end - start);
        if (StartsLikeSeparator(line))
            out += '>';
        out += line;
        start = end;
    }
    return out;
}

QByteArray MboxEntry(const QByteArray &message, std::optional<qint64> submitTime)
{
    QByteArray entry;
    MboxEntryWriter writer(
        [&entry](QByteArrayView piece) {
            entry += piece;
            return true;
        },
        submitTime);
    writer.add(message);
    writer.finish();
    return entry;
}

MboxEntryWriter::MboxEntryWriter(Sink sink, std::optional<qint64> submitTime)
    : m_sink(std::move(sink))
{
    QByteArray separator = "From - ";
    separator += submitTime ? SeparatorDate(*submitTime) : QByteArrayLiteral("Tue Jun 10 12:00:00 2025");
    separator += '\n';
    m_ok = m_sink(separator);
}

bool MboxEntryWriter::put(QByteArrayView lines)
{
    if (m_ok && !lines.isEmpty()) {
        m_ok = m_sink(QuoteFromLines(lines));
    }
    return m_ok;
}

bool MboxEntryWriter::add(QByteArrayView piece)
{
    // Only whole lines are quoted: a line cut between pieces waits for its end.
    const qsizetype end = piece.lastIndexOf('\n') + 1;
    if (end == 0) {
        m_partialLine += piece;
        return m_ok;
    }
    if (!m_partialLine.isEmpty()) {
        m_partialLine += piece.first(end);
        put(m_partialLine);
        m_partialLine.clear();
    } else {
        put(piece.first(end));
    }
    m_partialLine += piece.sliced(end);
    return m_ok;
}

bool MboxEntryWriter::finish()
{
    if (!m_partialLine.isEmpty()) {
        m_partialLine += '\n';
        put(m_partialLine);
        m_partialLine.clear();
    }
    if (m_ok)
        m_ok = m_sink("\n");
    return m_ok;
}
