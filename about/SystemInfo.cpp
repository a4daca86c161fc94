/*
 * Reads the operating system's name and version from the first os-release file that opens; tests
 * can swap the list of files through a function-local static. Each NAME= and VERSION_ID= value
 * goes through Unquote, and a later line with the same key overwrites an earlier one.
 */
#include "about/SystemInfo.h"

#include <QFile>
#include <QStringList>

#include <optional>

namespace {

std::optional<QStringList> &FilesOverride()
{
    // Unset means the system's two paths; a set but empty list makes ReadSystemInfo find nothing
    // and return empty texts.
    static std::optional<QStringList> files;
    return files;
}

// A value of the shell-like os-release syntax: quotes removed and the
// backslash escapes of a double-quoted value resolved.
QString Unquote(QString value)
{
    value = value.trimmed();
    // Only a value that starts and ends with the same quote character is unquoted; "abc' stays as
    // it is.
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
        && value.endsWith(value.front())) {
        const bool doubleQuoted = value.front() == QLatin1Char('"');
        value = value.mid(1, value.size() - 2);
        if (doubleQuoted) {
            QString plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // A backslash is dropped and the next character kept, whatever it is: "a\"b"
                // becomes a"b. A lone backslash at the end stays.
                if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
                    ++i;
                plain += value.at(i);
            }
            value = plain;
        }
    }
    return value;
}

} // namespace

SystemInfo ReadSystemInfo()
{
    const QStringList files = FilesOverride().value_or(
        QStringList{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")});
    for (const QString &path : files) {
        QFile file(path);
        // A file that cannot be opened makes the next one be tried; the first that opens decides,
        // even when it holds neither key.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        SystemInfo info;
        // Only the first 64 KiB are read; a line cut off there is parsed as it stands.
        const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
        for (const QByteArray &raw : lines) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(QLatin1String("NAME=")))
                info.name = Unquote(line.mid(5));
            else if (line.startsWith(QLatin1String("VERSION_ID=")))
                info.version = Unquote(line.mid(11));
        }
        return info;
    }
    return {};
}

void SetOsReleaseFilesForTests(const QStringList *files)
{
    if (files)
        FilesOverride() = *files;
    else
        FilesOverride().reset();
}
