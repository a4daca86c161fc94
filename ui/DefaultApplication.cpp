/*
 * Decides whether an installed desktop application opens a file, unless a lookup set through
 * setLookup takes its place. DesktopLookup gathers the file's MIME type with its aliases and
 * ancestors. It then reads each mimeapps.list and mimeinfo.cache of the config and application
 * folders, and answers yes at the first listed desktop id whose file is installed. Failing that,
 * it scans every .desktop file below the application folders for a MimeType entry naming one of
 * the types. existsFor and setLookup share the replaceable lookup, a function-local static.
 */
#include "ui/DefaultApplication.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringList>

namespace DefaultApplication {
namespace {

// The one stored lookup, empty until setLookup fills it; being a function-local static, it is
// built at its first use.
Lookup &lookup()
{
    static Lookup l;
    return l;
}

// The desktop file ids listed for one of the types in the given groups of
// a MIME application list ("Default Applications", "Added Associations",
// "MIME Cache").
QStringList ListedApplications(const QString &listPath, const QStringList &groups, const QStringList &types)
{
    QFile file(listPath);
    // A missing or unreadable list adds nothing, so the next list is tried.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList found;
    // Starts false, so lines before the first group header are never collected.
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The header's first and last characters are dropped, so "[Added Associations]" gives
            // "Added Associations"; any header not in groups stops collection until the next
            // header.
            inGroup = groups.contains(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 skips lines without '=' and lines with an empty key. Example:
        // "text/plain=a.desktop;b.desktop;" gives "a.desktop" and "b.desktop", and the empty piece
        // after the last ';' is skipped.
        if (!inGroup || eq <= 0 || !types.contains(line.left(eq).trimmed()))
            continue;
        for (const QString &id : line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            found.append(id.trimmed());
    }
    return found;
}

// Whether a desktop file of this id is installed.
bool ApplicationInstalled(const QString &desktopId, const QStringList &applicationDirs)
{
    // Ids of files in subfolders write the folder separator as "-".
    const QString nested = QString(desktopId).replace(QLatin1Char('-'), QLatin1Char('/'));
    // Every '-' is replaced, so only two files are tried. Example: "org.kde-app.desktop" is looked
    // for as itself and as "org.kde/app.desktop".
    for (const QString &dir : applicationDirs) {
        if (QFile::exists(dir + QLatin1Char('/') + desktopId) || QFile::exists(dir + QLatin1Char('/') + nested))
            return true;
    }
    return false;
}

// Whether an installed application declares one of the types itself.
bool DeclaredByApplication(const QStringList &types, const QStringList &applicationDirs)
{
    for (const QString &dir : applicationDirs) {
        // Subfolders are searched too, so nested desktop files count; with no match, every desktop
        // file under every folder is read.
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (!line.startsWith(QLatin1String("MimeType=")))
                    continue;
                // mid(9) skips the nine characters of "MimeType=".
                for (const QString &type : line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                    if (types.contains(type.trimmed()))
                        return true;
                }
            }
        }
    }
    return false;
}

bool DesktopLookup(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // A type that cannot be found means no application.
    if (!type.isValid())
        return false;
    QStringList types{type.name()};
    types += type.aliases();
    // Lists keyed by an alias or by a parent type match as well.
    types += type.allAncestors();

    const QStringList applicationDirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QStringList lists;
    // The order of the lists matters only for cost: any hit in any of them answers yes.
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists.append(dir + QLatin1String("/mimeapps.list"));
    for (const QString &dir : applicationDirs) {
        lists.append(dir + QLatin1String("/mimeapps.list"));
        lists.append(dir + QLatin1String("/mimeinfo.cache"));
    }
    // Only these three groups are read, and all three count alike.
    const QStringList groups{QStringLiteral("Default Applications"), QStringLiteral("Added Associations"),
                             QStringLiteral("MIME Cache")};
    for (const QString &list : lists) {
        for (const QString &id : ListedApplications(list, groups, types)) {
            if (ApplicationInstalled(id, applicationDirs))
                return true;
        }
    }
    // Reached only when no listed id is installed.
    return DeclaredByApplication(types, applicationDirs);
}

} // namespace

bool existsFor(const QString &path)
{
    // An empty std::function tests false, so the desktop search runs.
    if (lookup())
        return lookup()(path);
    return DesktopLookup(path);
}

void setLookup(Lookup l)
{
    // Moving in an empty function puts the desktop lookup back.
    lookup() = std::move(l);
}

} // namespace DefaultApplication
