#pragma once

#include <QString>

// The operating system's name and version for the About box, from the
// os-release file (NAME and VERSION_ID); empty texts when they cannot be
// found.
struct SystemInfo {
    QString name;
    QString version;
};

SystemInfo ReadSystemInfo();

// Reads the given os-release file (or none, when the list is empty) instead
// of /etc/os-release and /usr/lib/os-release; for tests. An unset list puts
// the system's files back.
void SetOsReleaseFilesForTests(const QStringList *files);
