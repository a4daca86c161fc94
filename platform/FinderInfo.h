#pragma once

#include <QtGlobal>

// Gives a new output file, open on fd, its Mac type and creator codes.
// Stored as the 32-byte FinderInfo extended attribute where the file system
// keeps user attributes; a file system without them leaves the file as it is.
void SetFinderTypeAndCreator(int fd, quint32 fileType, quint32 creator);
