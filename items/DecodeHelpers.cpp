#include "items/DecodeHelpers.h"

#include <cstring>

namespace DecodeHelpers {

void CopyBytes(const QByteArray &source, QByteArray &field)
{
    if (!source.isNull())
        field = source;
}

bool IsUtf16Text(const QByteArray &bytes)
{
    if (bytes.isNull())
        return false;
    int zeroDigits = 0;
    bool allZero = true;
    for (qsizetype i = 1; i < bytes.size(); i += 2) {
        if (bytes[i] == '0' && ++zeroDigits == 2)
            return true;
        if (bytes[i] != '\0')
            allZero = false;
    }
    return allZero;
}

QByteArray KeepEvenBytes(const QByteArray &bytes)
{
    QByteArray narrow(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < narrow.size(); ++i)
        narrow[i] = bytes[2 * i];
    return narrow;
}

void CopyAsNarrowText(const QByteArray &bytes, QByteArray &field)
{
    if (bytes.isNull())
        return;
    if (!IsUtf16Text(bytes)) {
        field = bytes;
        return;
    }
    field = NarrowToFirstZero(bytes);
}

QByteArray NarrowToFirstZero(const QByteArray &bytes)
{
    // The even bytes up to the first zero among them, taken in one copy.
    const qsizetype units = bytes.size() / 2;
    qsizetype length = 0;
    while (length < units && bytes[2 * length] != '\0')
        ++length;
    QByteArray narrow(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        narrow[i] = bytes[2 * i];
    return narrow;
}

void HexEncodeBytes(const QByteArray &bytes, QByteArray &field)
{
    if (!bytes.isNull())
        field = bytes.isEmpty() ? QByteArray("", 0) : bytes.toHex();
}

qsizetype BoundedStrLen(const char *text)
{
    return text ? qsizetype(strnlen(text, 512)) : 0;
}

} // namespace DecodeHelpers
