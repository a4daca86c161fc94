#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

// Finder type and creator of a mailbox file: 'MBOX', 'OPIM'.
inline constexpr quint32 kMboxFileType = 0x4D424F58;
inline constexpr quint32 kMboxCreator = 0x4F50494D;

// Whether text starts like a separator line, plain or quoted: any number of
// ">" and then "From ".
bool StartsLikeSeparator(QByteArrayView text);

// Adds one more ">" to every line that starts with ">*From " (mboxrd), so that
// no line inside a message starts a new one.
QByteArray QuoteFromLines(QByteArrayView message);

// One mailbox entry: the "From - " separator with the submit time (a fixed
// date without one), the quoted message and the empty line that ends it.
QByteArray MboxEntry(const QByteArray &message, std::optional<qint64> submitTime);

// The same entry handed to sink in pieces, as the message comes in pieces:
// lines are quoted whole, however the pieces cut them.
class MboxEntryWriter
{
public:
    using Sink = std::function<bool(QByteArrayView)>;

    // Hands the separator line to sink.
    MboxEntryWriter(Sink sink, std::optional<qint64> submitTime);

    // A piece of the message; false when sink stopped.
    bool add(QByteArrayView piece);
    // The rest of the message and the line end and empty line that end the
    // entry; false when sink stopped at any point.
    bool finish();

private:
    bool put(QByteArrayView lines);

    Sink m_sink;
    QByteArray m_partialLine;
    bool m_ok = true;
};
