#pragma once

#include <QString>

// The folder the preview writes a mail's attachments into and the window
// opens them from: private to this process's user (mode 0700, a fresh name
// in the temporary folder, never a fixed name in a shared one). Window
// thread only.

// The folder, made on first use. Each call checks that it is still a real
// directory of this user that nobody else may enter, not a symbolic link;
// one that is not is left alone and a new one is made. Empty when no folder
// can be made. The folder is removed when the program ends.
QString PreviewAttachmentFolder();

// Removes everything inside the folder, before the next item is previewed.
void ClearPreviewAttachmentFolder();

// Removes the folder with everything in it; a later use makes a new one.
void RemovePreviewAttachmentFolder();
