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

    // Closes every file; what is lost by it is counted in takeLostItems().
    void closeAll();

    // Items of this kind whose commit succeeded but which are not in their
    // file after all, since the last call (OutputAppender::takeLostItems()).
    int takeLostItems(Kind kind) { return file(kind).takeLostItems(); }
    // How many of those were marked damaged (OutputAppender::takeLostDamaged()).
    int takeLostDamaged(Kind kind) { return file(kind).takeLostDamaged(); }

private:
    struct Name {
        FileIdentity dir;
        QByteArray file;
    };
    std::array<OutputAppender, KindCount> m_files;
    std::array<Name, KindCount> m_names;
    QByteArray m_messageBuffer;
};
