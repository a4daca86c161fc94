#pragma once

#include "browse/FolderRecords.h"

#include <QFont>
#include <QString>
#include <QStringList>

class QComboBox;
class QTextBrowser;

// What the preview pane shows for one item, from its list entry and from
// the preview buffers the loader filled.

// The header browsers and the font that elision measures with (the main
// window's).
struct MailHeaderViews {
    QTextBrowser *from = nullptr;
    QTextBrowser *to = nullptr;
    QTextBrowser *subject = nullptr;
    QTextBrowser *date = nullptr;
    QFont font;
};

// A line cut at its right end, with an ellipsis, to the browser's width.
QString ElidedLine(const QString &text, const QTextBrowser *browser, const QFont &font);

// From, To, Subject and date lines of a mail, as plain text, and their full
// texts in g_strFromText, g_strToText and g_strSubjectText (ui/UiGlobals.h).
template <class F>
void ShowMailHeader(const MailHeaderViews &views, const MailListEntry<F> &entry);

// The subject, From and To lines, from those full texts, elided again to their browsers' widths.
void ReElideMailHeader(const MailHeaderViews &views);
// The one of those lines that this browser shows; nothing for another browser.
void ReElideMailHeaderLine(const MailHeaderViews &views, QTextBrowser *browser);

// The body the loader left in the preview buffers, shown in the view; the
// buffers are emptied.
template <class F>
void ShowMailBody(QTextBrowser *view, quint32 codePage);

// The attachment names the loader left in the buffers: "Attachment List"
// first and current, then each name; the list is hidden for a mail without
// attachments. An ANSI store's names read in the mail's code page. Returns the paths of the files made for them, in the list's
// order (an empty path where none could be made). The buffers are emptied.
template <class F>
QStringList ShowAttachmentList(QComboBox *list, quint32 codePage);

// The two halves of ShowAppointment.
template <class F>
void ShowAppointmentFields(QTextBrowser *view, const AppointmentListEntry<F> &entry);
template <class F>
void ShowAppointmentNote(QTextBrowser *view, quint32 codePage);

// An appointment's title, fields and (from the buffers, which are emptied)
// note. load fills the buffers; it runs between the fields and the note.
template <class F, class Load>
void ShowAppointment(QTextBrowser *view, const AppointmentListEntry<F> &entry, Load load)
{
    ShowAppointmentFields(view, entry);
    load();
    ShowAppointmentNote<F>(view, entry.codePage);
}

// A contact's name and its sections of set fields.
template <class F>
void ShowContact(QTextBrowser *view, const ContactListEntry<F> &entry);
