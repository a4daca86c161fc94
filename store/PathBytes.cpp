#include "store/PathBytes.h"

#include <QFile>

namespace {

constexpr char16_t kHeldByteBase = 0xDC00;

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
qsizetype Utf8SequenceLength(const uchar *p, qsizetype left)
{
    const uchar lead = p[0];
    if (lead < 0x80)
        return 1;
    qsizetype length;
    uchar low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

bool IsHeldByte(QStringView path, qsizetype i)
{
    const char16_t c = path[i].unicode();
    if (c < kHeldByteBase + 0x80 || c > kHeldByteBase + 0xFF)
        return false;
    // A low surrogate after a high one is half of a real character.
    return i == 0 || !path[i - 1].isHighSurrogate();
}

} // namespace

QString PathFromBytes(QByteArrayView bytes)
{
    QString path;
    path.reserve(bytes.size());
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype i = 0, runStart = 0;
    const auto flushRun = [&] {
        if (i > runStart)
            path += QString::fromUtf8(bytes.sliced(runStart, i - runStart));
    };
    while (i < bytes.size()) {
        const qsizetype length = Utf8SequenceLength(data + i, bytes.size() - i);
        if (length > 0) {
            i += length;
            continue;
        }
        flushRun();
        path += QChar(char16_t(kHeldByteBase + data[i]));
        runStart = ++i;
    }
    flushRun();
    return path;
}

QByteArray PathToBytes(QStringView path)
{
    QByteArray bytes;
    qsizetype i = 0, runStart = 0;
    const auto flushRun = [&] {
        if (i > runStart)
            bytes += QFile::encodeName(path.sliced(runStart, i - runStart).toString());
    };
    for (; i < path.size(); ++i) {
        if (!IsHeldByte(path, i))
            continue;
        flushRun();
        bytes += char(path[i].unicode() - kHeldByteBase);
        runStart = i + 1;
    }
    flushRun();
    return bytes;
}

QString PathForDisplay(QStringView path)
{
    QString shown = path.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (IsHeldByte(path, i) || shown[i].category() == QChar::Other_Control)
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}
