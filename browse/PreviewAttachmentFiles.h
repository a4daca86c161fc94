#pragma once

#include <QByteArray>
#include <QString>

// The files of one previewed mail's attachments, made in the private preview
// folder. Names come from the store and are outside input: a name is cut
// after its last "/" or "\", loses its control characters, and is prefixed
// with the attachment's number, so that it is always one plain name inside
// the folder. A name too long for that gives a name of numbers and its
// extension, and names taken already give further numbered, then "unknown"
// names.
class PreviewAttachmentFiles
{
public:
    explicit PreviewAttachmentFiles(QString folder);

    // Makes a new file (mode 0600, never one that exists already) holding
    // every byte of data; its path, or empty when no file could be made
    // whole.
    QString create(const QString &storedName, const QByteArray &data);

private:
    bool writeNew(const QString &path, const QByteArray &data);

    QString m_folder;
    // The number of the next attempt; every attempt uses one up.
    int m_number = 0;
};

// The name part of an attachment's file: the stored name after its last
// "/" or "\", the characters IsUnsafeNameCharacter names replaced by "_",
// never "." or "..".
QString PreviewFileName(const QString &storedName);
