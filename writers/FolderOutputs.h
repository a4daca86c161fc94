#pragma once

#include "writers/OutputFile.h"

#include <QByteArray>
#include <QString>

#include <array>

// The files a save keeps open while it walks a folder: one per kind of
// item, each kept from item to item until an item of its kind goes to
// another directory or the walk ends, so that a folder's thousands of items
// do not open, stat and close their file each.
class FolderOutputs
{
public:
    enum Kind { Mail, Calendar, Contacts, KindCount };

    OutputAppender &file(Kind kind) { return m_files[size_t(kind)]; }

    // The name of the folder's file of this kind (FolderOutputFileName),
    // worked out again only when the directory changes.
    const QByteArray &fileName(Kind kind, const OutputDirectory &dir, QLatin1StringView extension);

    // Where a message is gathered before it goes to its file: kept, with
    // its room, from message to message.
    QByteArray &messageBuffer() { return m_messageBuffer; }

    // Closes every file; the number of files that reported an error as
    // they were closed.
    int closeAll();

    // Items whose commit succeeded but whose bytes were lost with a later
    // failed write, since the last call.
    int takeLostItems();

private:
    struct Name {
        FileIdentity dir;
        QByteArray file;
    };
    std::array<OutputAppender, KindCount> m_files;
    std::array<Name, KindCount> m_names;
    QByteArray m_messageBuffer;
};
