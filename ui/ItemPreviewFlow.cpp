/*
 * Fills the preview pane for one row of the item list. ShowRecordEntry finds the mail, appointment
 * or contact entry of a folder record by node identifier in that record's linked list, then shows
 * its header and body. For a mail it also returns what ShowAttachmentList builds. Before a mail or
 * appointment is shown, it is loaded through the worker's importer for the store's format, chosen
 * at compile time from F::kUnicode. That load fills the shared preview buffers, which are cleared
 * before every load and again after an appointment is shown. ClearPreviewPane passes each text
 * view through KeepViewOffline before clearing it.
 */
#include "ui/ItemPreviewFlow.h"

#include "browse/PreviewBuffers.h"
#include "engine/QMessageSavingThread.h"
#include "ui/PreviewText.h"

#include <QComboBox>
#include <QFrame>
#include <QTextBrowser>

namespace {

template <class F>
void LoadForPreview(QMessageSavingThread &worker, const FolderTreeNode<F> *node)
{
    // Whatever an earlier load left is not this item's.
    ClearPreviewBuffers();
    // A null node still leaves the buffers cleared, so the show calls that follow find nothing
    // loaded for it.
    if (!node)
        return;
    // Each instantiation compiles only the branch of its own format, so the importer and scan data
    // of the other format are never touched.
    if constexpr (F::kUnicode)
        worker.m_import2003.LoadItemForPreview(worker.m_scanData2003, node);
    else
        worker.m_import2002.LoadItemForPreview(worker.m_scanData2002, node);
}

template <class Entry>
const Entry *FindEntry(const Entry *head, quint64 nodeId)
{
    // Linear walk from head through next; entries without a node are skipped, and with duplicate
    // identifiers the first match wins.
    for (const Entry *entry = head; entry; entry = entry->next) {
        if (entry->node && quint64(entry->node->nid) == nodeId)
            return entry;
    }
    return nullptr;
}

} // namespace

void ClearPreviewPane(const PreviewPaneViews &views)
{
    for (QTextBrowser *view : {views.body, views.header.subject, views.header.from, views.header.to,
                               views.header.date}) {
        KeepViewOffline(view);
        view->clear();
    }
    views.attachments->clear();
}

template <class F>
QStringList ShowRecordEntry(const PreviewPaneViews &views, QMessageSavingThread &worker,
                            const FolderRecord<F> &record, quint64 kind, quint64 nodeId)
{
    using Id = typename F::Id;
    // Other kinds return before any view changes, so the pane keeps what ClearPreviewPane left,
    // frame visibility included.
    if (kind != quint64(ItemKind::Mail) && kind != quint64(ItemKind::Appointment)
        && kind != quint64(ItemKind::Contact))
        return {};
    views.frame->setVisible(kind == quint64(ItemKind::Mail));
    // A node identifier is as wide as the format's; a wider number names
    // no entry.
    if (nodeId != quint64(Id(nodeId)))
        return {};

    if (kind == quint64(ItemKind::Mail)) {
        const MailListEntry<F> *mail = FindEntry(record.mailHead, nodeId);
        if (!mail)
            return {};
        ShowMailHeader(views.header, *mail);
        // Order matters: the body and attachment list read the buffers that LoadForPreview fills
        // for this node just before.
        LoadForPreview(worker, mail->node);
        ShowMailBody<F>(views.body, mail->codePage);
        return ShowAttachmentList<F>(views.attachments, mail->codePage);
    }
    if (kind == quint64(ItemKind::Appointment)) {
        const AppointmentListEntry<F> *appointment = FindEntry(record.appointmentHead, nodeId);
        // ShowAppointment is handed the load as a callback instead of having it done here.
        if (appointment)
            ShowAppointment(views.body, *appointment, [&] { LoadForPreview(worker, appointment->node); });
        // Cleared whether or not the entry was found, so data loaded for an appointment does not
        // linger into the next preview.
        ClearPreviewBuffers();
        return {};
    }
    if (const ContactListEntry<F> *contact = FindEntry(record.contactHead, nodeId))
        ShowContact(views.body, *contact);
    return {};
}

// Explicit instantiations for both formats, since the template body is defined only in this file.
template QStringList ShowRecordEntry<Format2002>(const PreviewPaneViews &, QMessageSavingThread &,
                                                 const FolderRecord<Format2002> &, quint64, quint64);
template QStringList ShowRecordEntry<Format2003>(const PreviewPaneViews &, QMessageSavingThread &,
                                                 const FolderRecord<Format2003> &, quint64, quint64);
