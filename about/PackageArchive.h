#pragma once

#include <QString>

class InstallControl;

// Unpacks an update package, a zip archive holding "Tarnwick.app" at its top,
// in this process (libzip), with bounds set before anything is written: the
// central directory is read first, and the archive is refused when it names
// anything outside Tarnwick.app, a name twice, a link or special file, an
// encrypted entry, a method other than stored or deflated, more than
// kMaxEntries entries or more than kMaxUnpackedBytes in all. Each entry is
// then written up to the size the directory gives it, never more, and one
// that unpacks to another size is refused. Files are made 0600 and folders
// 0700, whatever modes the archive stores; the installer gives the modes.
namespace PackageArchive {

inline constexpr qint64 kMaxUnpackedBytes = qint64(1) << 30;
inline constexpr qint64 kMaxEntries = 100000;

// Unpacks package into folder, an existing private folder. Empty when
// folder then holds the bundle, else the reason for the user (folder may
// hold part of it). A cancelled control ends the unpacking between pieces.
QString Unpack(const QString &package, const QString &folder, const InstallControl *control = nullptr);

} // namespace PackageArchive
