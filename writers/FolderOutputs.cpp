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

const QString &FolderOutputs::filePath(Kind kind, const QString &outputDir, const QString &extension)
{
    Path &path = m_paths[size_t(kind)];
    if (path.outputDir != outputDir || path.file.isNull()) {
        path.outputDir = outputDir;
        path.file = FolderOutputFilePath(outputDir, extension);
    }
    return path.file;
}
