#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// What the preview fill leaves for the preview pane when one item is loaded for
// it, on the window thread. The pane reads them right after the load and
// then releases them with ClearPreviewBuffers.

// The plain body as stored (UTF-16LE in a Unicode store, 8-bit in an ANSI
// store), and the HTML body up to its first zero byte; null when not set.
extern QByteArray g_pPreviewBody;
extern qsizetype g_nPreviewBodyLen;
extern QByteArray g_pPreviewHtml;
extern qsizetype g_nPreviewHtmlLen;
// The charset the HTML body's bytes are in, as the mail writer labels them
// ("utf-8", "windows-1252" ...); null without an HTML body.
extern QByteArray g_strPreviewHtmlCharset;

// One element each per attachment of the previewed mail, in the order of
// its attachment table: the stored name in the store's form (long file
// name, else file name, else "fileno N"), its byte length, and the path of
// the file made for it in the preview folder, empty when none could be made.
extern QList<QByteArray> g_listAttachmentNames;
extern QList<qsizetype> g_listAttachmentNameLengths;
extern QStringList g_listAttachmentPaths;

// Empties the buffers and the lists.
void ClearPreviewBuffers();
