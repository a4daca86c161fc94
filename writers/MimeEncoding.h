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
// The same lines handed to sink in pieces of bounded size, so that a large
// attachment is never held encoded as a whole. False when sink stopped.
bool WriteBase64Lines(QByteArrayView data, const ByteSink &sink);

// Quoted-printable of a text whose LF are hard line breaks: lines of at most
// 76 characters, soft breaks as "=", trailing blanks encoded. No output line
// starts with "From " or ">From ", so the mailbox never sees a separator or a
// quoted separator inside a body.
QByteArray EncodeQuotedPrintable(const QByteArray &text);
// The same text handed to sink in pieces that end at line ends (a single
// line longer than a piece stays whole). False when sink stopped.
bool WriteQuotedPrintable(const QByteArray &text, const ByteSink &sink);

enum class TransferEncoding {
    QuotedPrintable,
    Base64,
};

// Quoted-printable for mostly ASCII text, base64 when so many bytes need
// escaping that quoted-printable would bloat the part (CJK, Cyrillic ...).
TransferEncoding ChooseTransferEncoding(const QByteArray &text);
