#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Body encodings of the MBOX writer. Texts reach these functions with LF line
// ends (NormalizeLineEnds); every line they produce ends in LF, as in the
// mailbox file.

// CR LF and lone CR become LF.
QByteArray NormalizeLineEnds(const QByteArray &text);

// Takes the pieces of something written in parts; false stops the writing.
using ByteSink = std::function<bool(QByteArrayView)>;

// Base64 in lines of 76 characters; no line end after the last line.
QByteArray EncodeBase64Lines(const QByteArray &data);
// The size of those lines for `size` bytes of data.
qsizetype Base64LinesSize(qsizetype size);
// Writes the lines to out, which has room for Base64LinesSize(data.size())
// bytes; returns the end of what it wrote.
char *EncodeBase64LinesTo(QByteArrayView data, char *out);
// The same lines handed to sink in pieces of bounded size, so that a large
// attachment is never held encoded as a whole. False when sink stopped.
bool WriteBase64Lines(QByteArrayView data, const ByteSink &sink);

// Quoted-printable of a text whose line ends (LF, CR LF or a lone CR) are
// hard line breaks, written as LF: lines of at most 76 characters, soft
// breaks as "=", trailing blanks encoded. No output line starts with
// "From " or ">From ", so the mailbox never sees a separator or a quoted
// separator inside a body.
QByteArray EncodeQuotedPrintable(const QByteArray &text);
// The most bytes the quoted-printable form of `size` bytes can take.
qsizetype QuotedPrintableBound(qsizetype size);
// What decides between quoted-printable and base64 for a text, counted as
// if its line ends were LF: its size, and the bytes that need an escape
// wherever they stand.
struct TextTally {
    qsizetype size = 0;
    qsizetype escaped = 0;
};
TextTally TallyText(QByteArrayView text);

// Writes the quoted-printable form to out, which has room for
// QuotedPrintableBound(text.size()) bytes; returns the end of what it wrote.
// With tally, also counts the text as TallyText does, in the same pass.
char *EncodeQuotedPrintableTo(QByteArrayView text, char *out, TextTally *tally = nullptr);
// The same text handed to sink in pieces that end at line ends (a single
// line longer than a piece stays whole). False when sink stopped.
bool WriteQuotedPrintable(const QByteArray &text, const ByteSink &sink);

// The end of a piece of text from pos for encoding line by line: after the
// last LF within `size` bytes, else after the first LF beyond them (a line
// stays whole), else the end of the text.
qsizetype LinePieceEnd(QByteArrayView text, qsizetype pos, qsizetype size);

enum class TransferEncoding {
    QuotedPrintable,
    Base64,
};

// Quoted-printable for mostly ASCII text, base64 when so many bytes need
// escaping that quoted-printable would bloat the part (CJK, Cyrillic ...).
TransferEncoding ChooseTransferEncoding(const QByteArray &text);
TransferEncoding ChooseTransferEncoding(const TextTally &tally);
