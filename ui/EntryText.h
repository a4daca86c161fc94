#pragma once

#include "store/PstFormat.h"

#include <QByteArray>
#include <QString>

// Display text of the texts the item list and the preview read from the
// list entries and the preview buffers.

// A Unicode store's text: libmagic decides, as `file -r` would, whether the
// bytes are 8-bit text (ASCII, or UTF-8, which reads as UTF-8) or UTF-16LE.
QString DecodeStoredUnicodeText(const QByteArray &bytes);

// A text of an entry in the store's form: through the decoding above in a
// Unicode store, in the item's code page in an ANSI store (up to the first
// zero byte either way).
template <class F>
QString EntryText(const QByteArray &bytes, quint32 codePage);

// A text the writers keep as UTF-8 in both stores (dates, a Unicode store's
// sender), up to its first zero byte.
QString Utf8EntryText(const QByteArray &bytes);

extern template QString EntryText<Format2002>(const QByteArray &, quint32);
extern template QString EntryText<Format2003>(const QByteArray &, quint32);
