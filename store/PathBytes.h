#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names are bytes; most are UTF-8 but nothing makes them so. Paths that
// travel as QString keep every byte: a byte that is not part of valid UTF-8
// is held as the lone low surrogate U+DC80 + (byte - 0x80), and goes back to
// that byte when the path is opened. Texts that are valid Unicode give the
// same bytes as QFile::encodeName.
QString PathFromBytes(QByteArrayView bytes);
QByteArray PathToBytes(QStringView path);

// A path as it is shown: held bytes and control characters (a line break in
// a name ...) become U+FFFD, so a row or a label never reads as another path.
QString PathForDisplay(QStringView path);
