#include "writers/ListedFile.h"

bool AppendToListedFile(OutputAppender &out, const QString &path, quint32 fileType, const QByteArray &header,
                        const QByteArray &lines, QStringList &createdFiles, QByteArrayView room)
{
    bool created = false;
    const bool written = AppendToOutputFile(out, path, fileType, 0, lines, header, &created, room);
    if (created)
        createdFiles << path;
    return written;
}
