#include "writers/MimeEncoding.h"

#include "writers/MboxFile.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr qsizetype kMaxLine = 76;
// Base64 input of one line, and of one piece of the streamed forms.
constexpr qsizetype kLineInput = kMaxLine / 4 * 3;
constexpr qsizetype kPieceInput = kLineInput * 4096;

bool isPlainQpChar(uchar c)
{
    return (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
}

// Base64 characters of every 12 bits, two at a time.
struct Base64Pairs {
    char pairs[4096][2];
    constexpr Base64Pairs()
        : pairs()
    {
        constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 4096; ++i) {
            pairs[i][0] = alphabet[i >> 6];
            pairs[i][1] = alphabet[i & 63];
        }
    }
};
constexpr Base64Pairs kBase64;

inline void putPair(char *out, quint64 twelveBits)
{
    std::memcpy(out, kBase64.pairs[twelveBits & 0xFFF], 2);
}

// Three bytes as four characters.
inline char *encodeGroup(const uchar *in, char *out)
{
    const quint32 bits = (quint32(in[0]) << 16) | (quint32(in[1]) << 8) | in[2];
    putPair(out, bits >> 12);
    putPair(out + 2, bits);
    return out + 4;
}

// One whole line: 57 bytes as 76 characters, six bytes at a time through
// one 8-byte load (the last of them ends inside the line).
inline char *encodeLine(const uchar *in, char *out)
{
    for (int i = 0; i < 9; ++i, in += 6, out += 8) {
        quint64 word;
        std::memcpy(&word, in, 8);
        const quint64 bits = qFromBigEndian(word) >> 16;
        putPair(out, bits >> 36);
        putPair(out + 2, bits >> 24);
        putPair(out + 4, bits >> 12);
        putPair(out + 6, bits);
    }
    return encodeGroup(in, out);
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

qsizetype Base64LinesSize(qsizetype size)
{
    const qsizetype encoded = (size + 2) / 3 * 4;
    return encoded == 0 ? 0 : encoded + (encoded - 1) / kMaxLine;
}

char *EncodeBase64LinesTo(QByteArrayView data, char *out)
{
    const auto *in = reinterpret_cast<const uchar *>(data.data());
    qsizetype left = data.size();
    bool first = true;
    for (; left >= kLineInput; left -= kLineInput, in += kLineInput) {
        if (!first)
            *out++ = '\n';
        first = false;
        out = encodeLine(in, out);
    }
    if (left == 0)
        return out;
    if (!first)
        *out++ = '\n';
    for (; left >= 3; left -= 3, in += 3)
        out = encodeGroup(in, out);
    if (left > 0) {
        const uchar last[3] = {in[0], left > 1 ? in[1] : uchar(0), 0};
        encodeGroup(last, out);
        out[3] = '=';
        if (left == 1)
            out[2] = '=';
        out += 4;
    }
    return out;
}

QByteArray EncodeBase64Lines(const QByteArray &data)
{
    QByteArray out(Base64LinesSize(data.size()), Qt::Uninitialized);
    EncodeBase64LinesTo(data, out.data());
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

qsizetype LinePieceEnd(QByteArrayView text, qsizetype pos, qsizetype size)
{
    if (text.size() - pos <= size)
        return text.size();
    qsizetype end = text.first(pos + size).lastIndexOf('\n');
    if (end < pos)
        end = text.indexOf('\n', pos + size);
    return end < 0 ? text.size() : end + 1;
}

bool WriteQuotedPrintable(const QByteArray &text, const ByteSink &sink)
{
    // Every line is encoded on its own, so pieces that end after an LF give
    // the same lines as the whole text.
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype end = LinePieceEnd(text, pos, kPieceInput);
        if (!sink(EncodeQuotedPrintable(QByteArray::fromRawData(text.constData() + pos, end - pos))))
            return false;
        pos = end;
    }
    return true;
}

qsizetype QuotedPrintableBound(qsizetype size)
{
    // Each byte gives at most three characters, and a soft break follows at
    // least 73 of them.
    return size * 3 + size / 8 + 16;
}

QByteArray EncodeQuotedPrintable(const QByteArray &text)
{
    QByteArray out(QuotedPrintableBound(text.size()), Qt::Uninitialized);
    out.truncate(EncodeQuotedPrintableTo(text, out.data()) - out.constData());
    return out;
}

char *EncodeQuotedPrintableTo(QByteArrayView text, char *o, TextTally *tally)
{
    const char *p = text.data();
    const qsizetype n = text.size();
    qsizetype lineLength = 0;
    qsizetype escaped = 0;
    qsizetype pairs = 0;   // CR LF, which count as one byte
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(p[i]);
        if (c == '\n' || c == '\r') {
            *o++ = '\n';
            lineLength = 0;
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
                ++i;
                ++pairs;
            }
            continue;
        }
        // Inside a line with room left, a printable character other than
        // "=" and the blanks goes as it is, wherever the line ends.
        if (lineLength > 0 && lineLength < kMaxLine - 1 && c > ' ' && c < 127 && c != '=') {
            *o++ = char(c);
            ++lineLength;
            continue;
        }
        const bool lastOfLine = i + 1 == n || p[i + 1] == '\n' || p[i + 1] == '\r';
        const bool plain = isPlainQpChar(c);
        escaped += plain ? 0 : 1;
        char piece[3];
        qsizetype pieceSize;
        if ((lineLength == 0 && StartsLikeSeparator(text.sliced(i)))
            || !(plain && !((c == ' ' || c == '\t') && lastOfLine)))
            pieceSize = escape(piece, c);
        else
            piece[0] = char(c), pieceSize = 1;

        // Room for the soft break "=" unless this is the line's last piece.
        const qsizetype limit = lastOfLine ? kMaxLine : kMaxLine - 1;
        if (lineLength + pieceSize > limit) {
            *o++ = '=';
            *o++ = '\n';
            lineLength = 0;
            if (pieceSize == 1 && StartsLikeSeparator(text.sliced(i)))
                pieceSize = escape(piece, c);
        }
        for (qsizetype k = 0; k < pieceSize; ++k)
            *o++ = piece[k];
        lineLength += pieceSize;
    }
    if (tally)
        *tally = {n - pairs, escaped};
    return o;
}

TextTally TallyText(QByteArrayView text)
{
    TextTally tally{text.size(), 0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar c = uchar(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            --tally.size;
        else if (c != '\n' && c != '\r' && !isPlainQpChar(c))
            ++tally.escaped;
    }
    return tally;
}

TransferEncoding ChooseTransferEncoding(const TextTally &tally)
{
    // Each escaped byte costs three characters; past about a sixth of the
    // text base64's fixed third is the smaller and more readable choice.
    return tally.escaped * 6 > tally.size ? TransferEncoding::Base64 : TransferEncoding::QuotedPrintable;
}

TransferEncoding ChooseTransferEncoding(const QByteArray &text)
{
    return ChooseTransferEncoding(TallyText(text));
}
