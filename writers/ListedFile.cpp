#include "writers/ListedFile.h"

#include <QFile>

#include <unistd.h>

bool AppendToListedFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, const QByteArray &header, const QByteArray &lines,
                        QStringList &createdFiles, QByteArrayView room)
{
    bool created = false;
    const bool written = AppendToOutputFile(out, dir, fileName, fileType, 0, lines, header, &created, room);
    if (created && !written) {
        // Made by this call, it holds nothing of anyone's.
        out.close();
        ::unlinkat(dir.fd(), fileName.constData(), 0);
    } else if (created) {
        createdFiles << dir.path() + QLatin1Char('/') + QFile::decodeName(fileName);
    }
    return written;
}
