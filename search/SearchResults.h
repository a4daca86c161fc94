#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The found paths in what find printed (standard output and error together),
// in its order: each line taken up to a NUL byte, decoded as a file name,
// "//" folded to "/", trimmed, kept only when it ends with ".pst". Error
// messages and upper-case ".PST" names give nothing.
QStringList FoundPstPaths(const QByteArray &findOutput);

// "Size" text: whole GB, MB or KB (remainder dropped) or bytes.
QString SizeText(qint64 bytes);

// The five columns of one result row: the path, its size and its creation,
// last-read and last-modified times in local time. A file that cannot be
// read gives "0 Byte" and empty times.
QStringList ResultRowTexts(const QString &path);
