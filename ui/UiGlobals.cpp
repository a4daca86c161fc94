/*
 * Defines the window-side globals the header declares: each pointer starts null, each flag false,
 * each text empty.
 */
#include "ui/UiGlobals.h"

QMboxPstPreviewWindow *g_pPreviewWindow = nullptr;
QSelectPst *g_pSelectPstDialog = nullptr;
bool g_bFindFromSelectPst = false;
QString g_strPreviousPstPath;
QAction *g_pOpenFileAction = nullptr;
QString g_strFromText;
QString g_strToText;
QString g_strSubjectText;
QString g_strDecodedText;
QString g_strDecodedFolderName;
