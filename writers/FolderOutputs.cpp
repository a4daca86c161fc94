#include "writers/FolderOutputs.h"

#include "writers/TextHelpers.h"

int FolderOutputs::closeAll()
{
    int failures = 0;
    for (OutputAppender &file : m_files) {
        if (!file.close())
            ++failures;
    }
    m_messageBuffer = QByteArray();
    return failures;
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

int FolderOutputs::takeLostItems()
{
    int lost = 0;
    for (OutputAppender &file : m_files)
        lost += file.takeLostItems();
    return lost;
}
