#include "ui/EntryText.h"

#include "platform/TextProbe.h"
#include "writers/TextHelpers.h"

QString DecodeStoredUnicodeText(const QByteArray &bytes)
{
    const QString verdict = QStringLiteral(": ") + DescribeBytes(bytes);
    if (verdict.contains(QLatin1String(" ASCII text")) || verdict.contains(QLatin1String(" ASCII English text")))
        return QString::fromLatin1(BeforeFirstZero(bytes));
    if (verdict.contains(QLatin1String("UTF-8")))
        return QString::fromUtf8(BeforeFirstZero(bytes));
    return Utf16Text(bytes);
}

template <class F>
QString EntryText(const QByteArray &bytes, quint32 codePage)
{
    if constexpr (F::kUnicode)
        return DecodeStoredUnicodeText(bytes);
    else
        return EightBitText(bytes, codePage);
}

QString Utf8EntryText(const QByteArray &bytes)
{
    return QString::fromUtf8(BeforeFirstZero(bytes));
}

template QString EntryText<Format2002>(const QByteArray &, quint32);
template QString EntryText<Format2003>(const QByteArray &, quint32);
