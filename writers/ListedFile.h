#pragma once

#include "writers/OutputFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Appends one item's lines to a calendar or contact file of the current
// folder through `out`, which keeps the file open for the folder's next
// item. An empty file gets `header` first; a file made by this call gets
// its type and creator, and its path appended to `createdFiles`. False when
// the item could not be written completely, or `room` would no longer fit
// after it; what was written of it is cut off again, and a file made for it
// is removed again, so that no file without a whole object is left (the
// next item makes it anew).
bool AppendToListedFile(OutputAppender &out, const OutputDirectory &dir, const QByteArray &fileName,
                        quint32 fileType, const QByteArray &header, const QByteArray &lines,
                        QStringList &createdFiles, QByteArrayView room = {});
