#include "writers/ListedFile.h"

#include <QFile>

#include <unistd.h>

QString ListedFile::path() const
{
    return folder.path() + QLatin1Char('/') + QFile::decodeName(name);
}

bool AppendToListedFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, const QByteArray &header, const QByteArray &lines,
                        ListedFiles &createdFiles, const QByteArray &closing)
{
    bool created = false;
    const bool written = AppendToOutputFile(out, dir, fileName, fileType, 0, lines, header, &created, closing, true);
    if (created && !written) {
        // Made by this call, it holds nothing of anyone's.
        out.close();
        ::unlinkat(dir.fd(), fileName.constData(), 0);
    } else if (created) {
        createdFiles.append({dir.place(), fileName});
    }
    return written;
}
