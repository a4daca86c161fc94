#pragma once

#include "store/PstFormat.h"

#include <QByteArray>
#include <QString>

// Display text of the texts the item list and the preview read from the
// list entries and the preview buffers.

// A text of an entry in the store's form: UTF-16LE in a Unicode store (the
// decoder stores every text of such a store so, 8-bit properties included,
// so no guess is needed: a guess would take CJK text whose UTF-16 bytes are
// all printable, such as "\u6536" = "6e", for ASCII), in the item's code
// page in an ANSI store; up to the first zero either way.
template <class F>
QString EntryText(const QByteArray &bytes, quint32 codePage);

// A text the writers keep as UTF-8 in both stores (dates, a Unicode store's
// sender), up to its first zero byte.
QString Utf8EntryText(const QByteArray &bytes);

extern template QString EntryText<Format2002>(const QByteArray &, quint32);
extern template QString EntryText<Format2003>(const QByteArray &, quint32);
