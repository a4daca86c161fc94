#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// 8-bit text of an ANSI store to Unicode, through iconv. The Windows code page
// number comes from the item (message or internet code page); 0 and unknown
// numbers read as windows-1252. Bytes that do not decode become U+FFFD.
QString DecodeCodePage(const QByteArray &bytes, quint32 codePage);

// The bytes converted with iconv from encoding `from` to encoding `to`. A
// sequence that does not convert (invalid, cut off, or without a character in
// `to`) is passed over `skip` bytes at a time, each step marked by `mark`, and
// the conversion goes on after it. Nothing when iconv does not know one of the names.
std::optional<QByteArray> ConvertBytes(QByteArrayView bytes, const char *to, const char *from, qsizetype skip,
                                       QByteArrayView mark);

// Whether iconv knows the charset name (any case, its aliases too); an
// empty name is no charset.
bool IsKnownCharset(const QByteArray &name);

// The iconv name of a Windows code page number, or null for an unknown one.
const char *CodePageName(quint32 codePage);

// The MIME charset name of a code page ("windows-1252", "shift_jis" ...), or
// null for a page without one.
const char *CodePageMimeName(quint32 codePage);

// The Windows code page in which 8-bit text of the same script is stored,
// for a code page that only mail uses (ISO-2022-JP gives 932, ISO-8859-2
// 1250, KOI8-R 1251 ...). Windows, Unicode and unknown pages stay as they are.
quint32 WindowsCodePage(quint32 codePage);
