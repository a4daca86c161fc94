#pragma once

#include <QStringList>

// Compares "store what digest" lines with a file committed in the source
// tree (path relative to it), line by line, so a failure names the line
// that changed. Only the stores that lines speak of are compared: a sample
// store that is not at hand is left out. With TARNWICK_WRITE_DIGESTS=1 it
// writes the file anew instead. Reports through QTest; the caller returns
// after it.
void CompareWithDigestFile(const QStringList &lines, const QString &relativePath);
