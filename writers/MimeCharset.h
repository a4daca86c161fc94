#pragma once

#include <QByteArray>

// The MIME name of a Windows code page ("windows-1252", "shift_jis" ...), or
// a null array for a page without one.
QByteArray MimeCharsetName(quint32 codePage);

// The charset label of an HTML body: the document's own "charset=" token
// when iconv knows it, else the code page its bytes are in. A "unicode" or "utf-16" token cannot
// describe bytes without zero bytes and becomes utf-8 when the bytes read as
// UTF-8, else the code page's name.
QByteArray HtmlCharset(const QByteArray &html, quint32 bytesCodePage);
