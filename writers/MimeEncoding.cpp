#include "writers/MimeEncoding.h"

#include "writers/MboxFile.h"

namespace {

constexpr qsizetype kMaxLine = 76;
// Base64 input of one line, and of one piece of the streamed forms.
constexpr qsizetype kLineInput = kMaxLine / 4 * 3;
constexpr qsizetype kPieceInput = kLineInput * 4096;

bool isPlainQpChar(uchar c)
{
    return (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
}

// "=XX"; returns its length.
qsizetype escape(char *piece, uchar c)
{
    static const char hex[] = "0123456789ABCDEF";
    piece[0] = '=';
    piece[1] = hex[c >> 4];
    piece[2] = hex[c & 0x0F];
    return 3;
}

} // namespace

QByteArray NormalizeLineEnds(const QByteArray &text)
{
    if (!text.contains('\r'))
        return text;
    QByteArray out(text.size(), Qt::Uninitialized);
    char *o = out.data();
    const char *p = text.constData();
    const char *end = p + text.size();
    for (; p < end; ++p) {
        if (*p != '\r') {
            *o++ = *p;
            continue;
        }
        *o++ = '\n';
        if (p + 1 < end && p[1] == '\n')
            ++p;
    }
    out.truncate(o - out.constData());
    return out;
}

QByteArray EncodeBase64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / kMaxLine + 1);
    for (qsizetype pos = 0; pos < encoded.size(); pos += kMaxLine) {
        if (pos > 0)
            out += '\n';
        out += QByteArrayView(encoded).sliced(pos, qMin(kMaxLine, encoded.size() - pos));
    }
    return out;
}

bool WriteBase64Lines(QByteArrayView data, const ByteSink &sink)
{
    // Pieces of whole lines: a piece's lines are those of the whole.
    for (qsizetype pos = 0; pos < data.size(); pos += kPieceInput) {
        const qsizetype size = qMin(kPieceInput, data.size() - pos);
        QByteArray piece;
        if (pos > 0)
            piece += '\n';
        piece += EncodeBase64Lines(QByteArray::fromRawData(data.data() + pos, size));
        if (!sink(piece))
            return false;
    }
    return true;
}

bool WriteQuotedPrintable(const QByteArray &text, const ByteSink &sink)
{
    // Every line is encoded on its own, so pieces that end after an LF give
    // the same lines as the whole text.
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.size();
        if (text.size() - pos > kPieceInput) {
            end = text.lastIndexOf('\n', pos + kPieceInput - 1);
            if (end < pos)
                end = text.indexOf('\n', pos + kPieceInput);
            end = end < 0 ? text.size() : end + 1;
        }
        if (!sink(EncodeQuotedPrintable(QByteArray::fromRawData(text.constData() + pos, end - pos))))
            return false;
        pos = end;
    }
    return true;
}

QByteArray EncodeQuotedPrintable(const QByteArray &text)
{
    // Each byte gives at most three characters, and a soft break follows at
    // least 73 of them: the output fits without growing.
    QByteArray out(text.size() * 3 + text.size() / 8 + 16, Qt::Uninitialized);
    char *o = out.data();
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar c = uchar(text[i]);
        if (c == '\n') {
            *o++ = '\n';
            lineLength = 0;
            continue;
        }
        const bool lastOfLine = i + 1 == text.size() || text[i + 1] == '\n';
        char piece[3];
        qsizetype pieceSize;
        if ((lineLength == 0 && StartsLikeSeparator(QByteArrayView(text).sliced(i)))
            || !(isPlainQpChar(c) && !((c == ' ' || c == '\t') && lastOfLine)))
            pieceSize = escape(piece, c);
        else
            piece[0] = char(c), pieceSize = 1;

        // Room for the soft break "=" unless this is the line's last piece.
        const qsizetype limit = lastOfLine ? kMaxLine : kMaxLine - 1;
        if (lineLength + pieceSize > limit) {
            *o++ = '=';
            *o++ = '\n';
            lineLength = 0;
            if (pieceSize == 1 && StartsLikeSeparator(QByteArrayView(text).sliced(i)))
                pieceSize = escape(piece, c);
        }
        for (qsizetype k = 0; k < pieceSize; ++k)
            *o++ = piece[k];
        lineLength += pieceSize;
    }
    out.truncate(o - out.constData());
    return out;
}

TransferEncoding ChooseTransferEncoding(const QByteArray &text)
{
    qsizetype escaped = 0;
    for (const char ch : text) {
        const uchar c = uchar(ch);
        if (c != '\n' && !isPlainQpChar(c))
            ++escaped;
    }
    // Each escaped byte costs three characters; past about a sixth of the
    // text base64's fixed third is the smaller and more readable choice.
    return escaped * 6 > text.size() ? TransferEncoding::Base64 : TransferEncoding::QuotedPrintable;
}
