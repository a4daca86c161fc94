/*
 * Entry text: EntryText hands the bytes to the store format's ItemText, and Utf8EntryText reads
 * UTF-8 up to the first zero byte.
 */
#include "ui/EntryText.h"

#include "writers/TextHelpers.h"

template <class F>
QString EntryText(const QByteArray &bytes, quint32 codePage)
{
    return ItemText<F>(bytes, codePage);
}

QString Utf8EntryText(const QByteArray &bytes)
{
    return QString::fromUtf8(BeforeFirstZero(bytes));
}

template QString EntryText<Format2002>(const QByteArray &, quint32);
template QString EntryText<Format2003>(const QByteArray &, quint32);
