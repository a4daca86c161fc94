#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The mounted volumes a user can search for mailboxes: real file systems that
// are ready and readable, with their display names and mount points.
struct MountedVolume {
    QString name;       // what Look In shows
    QString mountPoint; // where a search of the volume starts
};

// In the system's order; two volumes with the same name stay two entries.
QList<MountedVolume> ListMountedVolumes();

// Kernel and container file systems that hold no user files (proc, sysfs,
// tmpfs, overlay ...).
bool IsPseudoFileSystem(const QByteArray &type);
