#pragma once

#include "ui/ItemPreviewContent.h"

#include <QStringList>

class QComboBox;
class QFrame;
class QMessageSavingThread;
class QTextBrowser;

// The widgets of the preview pane that an item click fills.
struct PreviewPaneViews {
    QFrame *frame = nullptr;
    QTextBrowser *body = nullptr;
    MailHeaderViews header;
    QComboBox *attachments = nullptr;
};

// Empties the body, the header lines and the attachment list.
void ClearPreviewPane(const PreviewPaneViews &views);

// Shows the entry of this kind (1 mail, 8 appointment, 9 contact) and node
// of a folder record: the header block is shown for a mail and hidden
// otherwise; a mail or appointment is read again from the PST file through
// the worker's walker for its body and attachments. Returns the paths of
// the attachment files, in the order of the attachment list after its first
// entry. Another kind, or no such entry: nothing is shown.
template <class F>
QStringList ShowRecordEntry(const PreviewPaneViews &views, QMessageSavingThread &worker,
                            const FolderRecord<F> &record, quint64 kind, quint64 nodeId);
