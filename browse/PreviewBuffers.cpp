/*
 * Defines the preview buffers that the preview fill writes and the pane reads.
 */
#include "browse/PreviewBuffers.h"

QByteArray g_pPreviewBody;
qsizetype g_nPreviewBodyLen = 0;
QByteArray g_pPreviewHtml;
qsizetype g_nPreviewHtmlLen = 0;
QByteArray g_strPreviewHtmlCharset;
QList<QByteArray> g_listAttachmentNames;
QList<qsizetype> g_listAttachmentNameLengths;
QStringList g_listAttachmentPaths;

void ClearPreviewBuffers()
{
    // Assigning a fresh QByteArray makes each buffer null, not just empty.
    g_pPreviewBody = QByteArray();
    g_nPreviewBodyLen = 0;
    g_pPreviewHtml = QByteArray();
    g_nPreviewHtmlLen = 0;
    g_strPreviewHtmlCharset = QByteArray();
    g_listAttachmentNames.clear();
    g_listAttachmentNameLengths.clear();
    g_listAttachmentPaths.clear();
}
