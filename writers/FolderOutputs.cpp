#include "writers/FolderOutputs.h"

#include "writers/TextHelpers.h"

void FolderOutputs::closeAll()
{
    for (OutputAppender &file : m_files)
        file.close();
    m_messageBuffer = QByteArray();
}

const QByteArray &FolderOutputs::fileName(Kind kind, const OutputDirectory &dir, QLatin1StringView extension)
{
    Name &name = m_names[size_t(kind)];
    if (name.dir != dir.identity() || name.file.isNull()) {
        name.dir = dir.identity();
        name.file = FolderOutputFileName(dir.name(), extension);
    }
    return name.file;
}
