#include "writers/ListedFile.h"

#include "writers/OutputFile.h"

bool AppendToListedFile(const QString &path, quint32 fileType, const QByteArray &header,
                        const QByteArray &lines, QStringList &createdFiles, QByteArrayView room)
{
    bool created = false;
    const bool written = AppendToOutputFile(path, fileType, 0, lines, header, &created, room);
    if (created)
        createdFiles << path;
    return written;
}
