#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Every file below root, by its path below it.
inline QMap<QString, QByteArray> ReadFiles(const QString &root)
{
    QMap<QString, QByteArray> files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(file.fileName().mid(root.size()), file.readAll());
    }
    return files;
}

// Every folder below root, by its path below it, sorted.
inline QStringList ReadFolders(const QString &root)
{
    QStringList folders;
    for (QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        folders << it.next().mid(root.size());
    folders.sort();
    return folders;
}

// A saved file cut into its items: a mailbox's messages, a calendar's
// events, a contact file's cards, and what comes before and after them.
struct SavedFile {
    enum Kind { Mails, Events, Cards };
    Kind kind = Mails;
    QByteArray header;
    QList<QByteArray> items;
    QByteArray trailer;
};

inline SavedFile SplitSavedFile(const QString &path, const QByteArray &bytes)
{
    SavedFile file;
    file.kind = path.endsWith(".ics") ? SavedFile::Events : path.endsWith(".vcf") ? SavedFile::Cards : SavedFile::Mails;
    QList<qsizetype> starts;
    qsizetype trailer = bytes.size();
    for (qsizetype pos = 0; pos < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', pos);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArrayView line = QByteArrayView(bytes).sliced(pos, end - pos);
        if ((file.kind == SavedFile::Mails && line.startsWith("From - "))
            || (file.kind == SavedFile::Events && line.startsWith("BEGIN:VEVENT"))
            || (file.kind == SavedFile::Cards && (line.startsWith("BEGIN:VCARD") || line.startsWith("begin:vcard"))))
            starts << pos;
        else if (file.kind == SavedFile::Events && line.startsWith("END:VCALENDAR"))
            trailer = pos;
        pos = end;
    }
    file.header = bytes.first(starts.isEmpty() ? trailer : starts.first());
    for (int i = 0; i < starts.size(); ++i)
        file.items << bytes.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : trailer) - starts[i]);
    file.trailer = bytes.sliced(trailer);
    return file;
}
