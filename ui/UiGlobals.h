#pragma once

#include <QString>

class QAction;
class QMboxPstPreviewWindow;
class QSelectPst;

// Window-side process state. The run state shared with the worker lives in
// engine/RunState.h, the bundle paths every dialog reads in
// shell/BundlePaths.h.

// The main window; the walks reach the folder tree builders through it.
extern QMboxPstPreviewWindow *g_pPreviewWindow;

// The start dialog, made once by the main window.
extern QSelectPst *g_pSelectPstDialog;

// The Find PST dialog was opened from the start dialog (which then comes back
// when it closes), not from the main window's Find File.
extern bool g_bFindFromSelectPst;

// The path a choice in the start dialog replaced since the last Start or
// Close; Close puts it back.
extern QString g_strPreviousPstPath;

// The tool bar's Open action; the scan flow enables it with the menu actions.
extern QAction *g_pOpenFileAction;

// The unelided header lines of the mail last shown in the preview.
extern QString g_strFromText;
extern QString g_strToText;
extern QString g_strSubjectText;

// Results of the display-text decoders, read right after the call.
extern QString g_strDecodedText;
extern QString g_strDecodedFolderName;
