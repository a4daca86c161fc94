#pragma once

#include <QByteArray>
#include <QList>

// The compiled image resources under ":/images/"; registering twice is
// harmless. Both return 1.
int InitProgramResources();
int CleanupProgramResources();

// Debian's Qt loads its image-format plug-ins (GIF, JPEG, TIFF) from its
// plug-in folder at run time, where the program was built to have them
// linked in. Makes sure the folder is searched and returns the formats among
// "gif", "jpeg" and "tiff" that still cannot be read.
QList<QByteArray> EnsureImageFormats();
