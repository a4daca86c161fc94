#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The found paths in what find printed with -print0, in its order, as the
// bytes that name each file: records split at NUL bytes, "//" folded to "/",
// kept only when they end with ".pst". Upper-case ".PST" names give nothing.
QList<QByteArray> FoundPstPaths(const QByteArray &findOutput);

// "Size" text: whole GB, MB or KB (remainder dropped) or bytes.
QString SizeText(qint64 bytes);

// The five columns of one result row: the path as shown (PathForDisplay),
// the size and the creation, last-read and last-modified times in local time
// of the file those bytes name. A file that cannot be read gives "0 Byte"
// and empty times.
QStringList ResultRowTexts(const QByteArray &path);
