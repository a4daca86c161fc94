#pragma once

#include "SavedFiles.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// What a save wrote, looked at as a person rescuing a store would: its
// folders, its mails by subject, and where two saves differ.

using SavedTree = QMap<QString, QByteArray>;

// The Subject field of a saved message, unfolded; empty without one.
inline QString SubjectOf(const QByteArray &message)
{
    const qsizetype headerEnd = message.indexOf("\n\n");
    const QList<QByteArray> lines = message.left(headerEnd < 0 ? message.size() : headerEnd).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("Subject:"))
            continue;
        QByteArray value = lines[i].mid(8);
        while (i + 1 < lines.size() && (lines[i + 1].startsWith(' ') || lines[i + 1].startsWith('\t')))
            value += lines[++i];
        return QString::fromLatin1(value.trimmed());
    }
    return {};
}

// The subjects of every mail of every mailbox, in file order.
inline QStringList MailSubjects(const SavedTree &files)
{
    QStringList subjects;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!it.key().endsWith(QLatin1String(".mbox")))
            continue;
        for (const QByteArray &message : SplitSavedFile(it.key(), it.value()).items)
            subjects << SubjectOf(message);
    }
    return subjects;
}

// The names of the folders a save made (ReadFolders' paths).
inline QSet<QString> FolderNames(const QStringList &folders)
{
    QSet<QString> names;
    for (const QString &path : folders)
        names.insert(path.section(QLatin1Char('/'), -1));
    return names;
}

// Where got differs from want (folders, empty ones too, and files), in a few
// lines; empty when they are the same.
inline QString SaveDifference(const QStringList &wantFolders, const SavedTree &want, const QStringList &gotFolders,
                              const SavedTree &got)
{
    QStringList lines;
    for (const QString &f : wantFolders) {
        if (!gotFolders.contains(f))
            lines << QStringLiteral("missing folder %1").arg(f);
    }
    for (const QString &f : gotFolders) {
        if (!wantFolders.contains(f))
            lines << QStringLiteral("extra folder %1").arg(f);
    }
    const auto name = [](const QByteArray &item, SavedFile::Kind kind) {
        if (kind == SavedFile::Mails)
            return QStringLiteral("mail \"%1\"").arg(SubjectOf(item));
        const qsizetype at = item.indexOf(kind == SavedFile::Events ? "\nSUMMARY:" : "\nFN:");
        return QString::fromUtf8(item.mid(at + 1, at < 0 ? 0 : item.indexOf('\r', at + 1) - at - 1));
    };
    for (auto it = want.begin(); it != want.end(); ++it) {
        if (!got.contains(it.key())) {
            lines << QStringLiteral("missing %1").arg(it.key());
            continue;
        }
        if (got[it.key()] == it.value())
            continue;
        const SavedFile w = SplitSavedFile(it.key(), it.value());
        const SavedFile g = SplitSavedFile(it.key(), got[it.key()]);
        QStringList items;
        for (qsizetype i = 0; i < qMax(w.items.size(), g.items.size()); ++i) {
            if (i < w.items.size() && i < g.items.size() && w.items[i] == g.items[i])
                continue;
            items << (i < w.items.size() ? name(w.items[i], w.kind) : QStringLiteral("(none)")) + QStringLiteral(" -> ")
                    + (i < g.items.size() ? name(g.items[i], g.kind) : QStringLiteral("(none)"));
        }
        lines << QStringLiteral("%1: %2 items, now %3; differ: %4")
                     .arg(it.key())
                     .arg(w.items.size())
                     .arg(g.items.size())
                     .arg(items.mid(0, 4).join(QLatin1String(", ")) + (items.size() > 4 ? QStringLiteral(" ...") : QString()));
    }
    for (auto it = got.begin(); it != got.end(); ++it) {
        if (!want.contains(it.key()))
            lines << QStringLiteral("extra %1 (%2 items)").arg(it.key()).arg(SplitSavedFile(it.key(), it.value()).items.size());
    }
    return lines.join(QLatin1String("; "));
}
