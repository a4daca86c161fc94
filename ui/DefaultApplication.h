#pragma once

#include <QString>

#include <functional>

// Whether the desktop has an application that opens a file: the file's MIME
// type (from its name and contents) or one of the types it derives from is
// associated with an installed application in the desktop's MIME
// application lists (mimeapps.list, mimeinfo.cache) or declared by one in
// its desktop file. Tests replace the lookup.
namespace DefaultApplication {

using Lookup = std::function<bool(const QString &path)>;

bool existsFor(const QString &path);

// Replaces the desktop lookup; an empty lookup puts it back.
void setLookup(Lookup lookup);

} // namespace DefaultApplication
