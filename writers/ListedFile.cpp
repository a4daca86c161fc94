#include "writers/ListedFile.h"

#include <QFile>

bool AppendToListedFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, const QByteArray &header, const QByteArray &lines,
                        QStringList &createdFiles, QByteArrayView room)
{
    bool created = false;
    const bool written = AppendToOutputFile(out, dir, fileName, fileType, 0, lines, header, &created, room);
    if (created)
        createdFiles << dir.path() + QLatin1Char('/') + QFile::decodeName(fileName);
    return written;
}
