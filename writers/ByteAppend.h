#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

// Appends bytes to bytes that do not overlap them: a resize, which keeps the
// room and grows it geometrically, and a copy. Qt's own append goes through
// its general insert, which costs more than the copy for the short pieces
// a message's text is made of.
inline void AppendBytes(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype size = out.size();
    out.resize(size + bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(out.data() + size, bytes.data(), size_t(bytes.size()));
}

inline void AppendByte(QByteArray &out, char c)
{
    const qsizetype size = out.size();
    out.resize(size + 1);
    out.data()[size] = c;
}
