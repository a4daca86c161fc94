#include "writers/TextHelpers.h"

#include "platform/CodePage.h"

#include <cstring>

namespace {

// UTF-16 units before the first zero unit.
qsizetype utf16Length(const QByteArray &bytes)
{
    const qsizetype units = bytes.size() / 2;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    qsizetype length = 0;
    while (length < units && (data[2 * length] | data[2 * length + 1]) != 0)
        ++length;
    return length;
}

} // namespace

QByteArray Utf16TextUtf8(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && reinterpret_cast<quintptr>(data) % alignof(char16_t) == 0)
        return QStringView(reinterpret_cast<const char16_t *>(data), utf16Length(bytes)).toUtf8();
    return Utf16Text(bytes).toUtf8();
}

QString Utf16Text(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype length = utf16Length(bytes);
    QString text(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(out, data, size_t(length) * 2);
    } else {
        for (qsizetype i = 0; i < length; ++i)
            out[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return text;
}

QString EightBitText(const QByteArray &bytes, quint32 codePage)
{
    return DecodeCodePage(BeforeFirstZero(bytes), codePage);
}

QByteArray BeforeFirstZero(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

QString DisplayNameText(const QByteArray &stored, bool hexText, quint32 codePage)
{
    return hexText ? Utf16Text(QByteArray::fromHex(stored)) : EightBitText(stored, codePage);
}

QString StoredFileName(const QString &storedName)
{
    const qsizetype cut = qMax(storedName.lastIndexOf(QLatin1Char('/')), storedName.lastIndexOf(QLatin1Char('\\')));
    return storedName.mid(cut + 1);
}

qint64 FileTimeToUnixTime(quint64 fileTime)
{
    constexpr qint64 kSecondsFrom1601To1970 = 11644473600LL;
    return qint64(fileTime / 10000000ULL) - kSecondsFrom1601To1970;
}

bool IsUnsafeNameCharacter(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

QByteArray FolderOutputFileName(const QByteArray &directoryName, QLatin1StringView extension)
{
    QByteArray name = directoryName;
    return name.append(extension.data(), extension.size());
}
