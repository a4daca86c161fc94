#pragma once

#include "writers/ListedFile.h"

#include <QFile>
#include <QStringList>

// The paths of listed files, in list order.
inline QStringList ListedPaths(const ListedFiles &files)
{
    QStringList paths;
    for (const ListedFile &file : files)
        paths << file.path();
    return paths;
}

// The file at an absolute path, listed as a writer lists one it made in a
// directory opened by its path.
inline ListedFile ListedFileAt(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {OutputDirectory::atPath(path.left(slash)).place(), QFile::encodeName(path.mid(slash + 1))};
}

// Directories of a save as the engine's output folders hand them out, all
// standing for one real directory, with the calls of the writers and the
// gathering counted: a listed file's path is worked out only when asked
// for, however deep its folder.
class CountingDirectoryOwner : public OutputDirectoryOwner {
public:
    explicit CountingDirectoryOwner(const QString &path) : m_dir(OutputDirectory::atPath(path)) {}

    OutputDirectory directory(qsizetype index)
    {
        return OutputDirectory(m_dir.fd(), m_dir.identity(), m_dir.name(), this, index);
    }

    QString directoryPath(qsizetype) const override
    {
        ++pathCalls;
        return m_dir.path();
    }
    OutputDirectory reopenDirectory(qsizetype index) override
    {
        reopened << index;
        return directory(index);
    }

    mutable int pathCalls = 0;
    QList<qsizetype> reopened;

private:
    OutputDirectory m_dir;
};
