#pragma once

#include "writers/OutputDirectory.h"
#include "writers/OutputFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A calendar or contact file a save made: the place of its folder's
// directory and its own name there. Each one costs the same at any depth:
// its path, which repeats every folder above it, is only worked out when
// asked for.
struct ListedFile {
    OutputDirectory::Place folder;
    QByteArray name;

    QString path() const;
};

// Listed files in the order they were made.
using ListedFiles = QList<ListedFile>;

// Appends one item's lines to a calendar or contact file of the current
// folder through `out`, which keeps the file open for the folder's next
// item. An empty file gets `header` first; a file made by this call gets
// its type and creator, and is appended to `createdFiles`; with a closing
// the file ends in it after every item (OutputAppender). False when the
// item could not be written completely, with its closing after it; what was
// written of it is cut off again, and a file made for it is removed again,
// so that no file without a whole object is left (the next item makes it
// anew). The file is read whole: one that keeps a half item, as it cannot
// be cut back, loses all its items (OutputAppender::takeLostItems()).
bool AppendToListedFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, const QByteArray &header, const QByteArray &lines,
                        ListedFiles &createdFiles, const QByteArray &closing = QByteArray());
