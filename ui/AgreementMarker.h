#pragma once

#include <QString>

// The marker that remembers the accepted licence agreement, shared by every
// user of the machine.
inline const QString kAgreementMarkerPath = QStringLiteral("/var/tmp/Quillmere");

// Whether the marker's first line, without its line end, is exactly "Agree".
// A missing or unreadable file, a symbolic link, anything but a regular file
// and a file with more than one hard link read as not accepted.
bool AgreementMarkerSaysAgree(const QString &path);

// Writes "Agree" CR LF as the whole file. The folder is writable by every
// user, so a link is never followed and only a regular file of this user
// with no other hard link is replaced; a missing file is created
// exclusively with mode 0644. Returns
// whether the marker was written.
bool WriteAgreementMarker(const QString &path);
