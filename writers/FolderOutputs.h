#pragma once

#include "writers/OutputFile.h"

#include <QByteArray>
#include <QString>

#include <array>

// The files a save keeps open while it walks a folder: one per kind of
// item, each kept from item to item until an item of its kind goes to
// another path or the walk ends, so that a folder's thousands of items do
// not open, stat and close their file each.
class FolderOutputs
{
public:
    enum Kind { Mail, Calendar, Contacts, KindCount };

    OutputAppender &file(Kind kind) { return m_files[size_t(kind)]; }

    // FolderOutputFilePath of the folder, worked out again only when the
    // folder changes.
    const QString &filePath(Kind kind, const QString &outputDir, const QString &extension);

    // Where a message is gathered before it goes to its file: kept, with
    // its room, from message to message.
    QByteArray &messageBuffer() { return m_messageBuffer; }

    // Closes every file; the number of files that reported an error as
    // they were closed.
    int closeAll();

private:
    struct Path {
        QString outputDir;
        QString file;
    };
    std::array<OutputAppender, KindCount> m_files;
    std::array<Path, KindCount> m_paths;
    QByteArray m_messageBuffer;
};
