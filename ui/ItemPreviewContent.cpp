/*
 * Fills the preview pane for one item from its list entry and from global preview buffers that a
 * loader fills beforehand. ShowMailHeader shows the header lines and stores their full texts, so
 * that ReElideMailHeader can cut them again when the width changes. ShowMailBody and
 * ShowAttachmentList then read the body, HTML and attachment buffers and empty them. An
 * appointment shows its fields, then the loader runs, then its note. A contact shows a title and
 * one section per group of set fields. Unicode and ANSI stores differ in decoding and labels,
 * chosen at compile time through F::kUnicode.
 */
#include "ui/ItemPreviewContent.h"

#include "browse/PreviewBuffers.h"
#include "ui/EntryText.h"
#include "ui/ItemListRows.h"
#include "ui/PreviewText.h"
#include "ui/UiGlobals.h"

#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QTextBrowser>
#include <QTextCursor>

namespace {

const QColor kTextColour(68, 68, 68);
const QColor kHeadingColour(25, 104, 232);
// Titles are set at 18 points, and the size returns to 11 afterwards so that later appends use the
// text size.
constexpr qreal kTitlePoints = 18;
constexpr qreal kTextPoints = 11;

QString Unknown()
{
    return QStringLiteral("Unknown");
}

// Header lines are plain text, whatever they look like: a sender or a
// subject that reads as HTML is shown as written, never rendered.
void ShowPlainLine(QTextBrowser *browser, const QString &text)
{
    // setPlainText replaces the browser's whole content, so each header browser holds exactly one
    // line.
    browser->setPlainText(text);
}

// A header line: label and text, elided; the whole text is kept for
// eliding it again.
void ShowLabelledLine(QTextBrowser *browser, QString &stored, const QString &label, const QString &text,
                      const QFont &font)
{
    // The stored full text includes the label, so re-eliding later cuts label and text together.
    stored = label + text;
    ShowPlainLine(browser, ElidedLine(stored, browser, font));
}

void AppendIn(QTextBrowser *view, const QColor &colour, const QString &text)
{
    // The colour applies to text appended after it, so callers set kTextColour again for whatever
    // follows a heading.
    view->setTextColor(colour);
    view->append(text);
}

void AppendTitle(QTextBrowser *view, const QString &title)
{
    // The title sits between two blank paragraphs. The size is reset before the second one, so the
    // text after the title is at 11 points.
    view->setTextColor(kTextColour);
    view->append(QStringLiteral("\n"));
    view->setFontPointSize(kTitlePoints);
    view->append(title);
    view->setFontPointSize(kTextPoints);
    view->append(QStringLiteral("\n"));
}

void MoveToStart(QTextBrowser *view)
{
    // Appends leave the cursor at the end, so this brings the view back to the top.
    view->moveCursor(QTextCursor::Start);
}

} // namespace

QString ElidedLine(const QString &text, const QTextBrowser *browser, const QFont &font)
{
    // Measured with the given font, not the browser's own, against the browser's current pixel
    // width.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, browser->width());
}

template <class F>
void ShowMailHeader(const MailHeaderViews &views, const MailListEntry<F> &entry)
{
    // From and To are cleared so that re-eliding a mail without a sender or recipient does not
    // bring back the previous mail's text. The subject is set in every case below.
    g_strFromText.clear();
    g_strToText.clear();
    if constexpr (F::kUnicode) {
        // The rows keep a Unicode store's sender as UTF-8.
        if (!entry.sender.isNull())
            ShowLabelledLine(views.from, g_strFromText, QStringLiteral("From: "), Utf8EntryText(entry.sender),
                             views.font);
        if (!entry.displayTo.isNull())
            ShowLabelledLine(views.to, g_strToText, QStringLiteral("To: "),
                             EntryText<F>(entry.displayTo, entry.codePage), views.font);
        // The Unicode branch labels the subject; the ANSI branch below shows sender and subject
        // bare.
        if (!entry.subject.isNull())
            ShowLabelledLine(views.subject, g_strSubjectText, QStringLiteral("Subject: "),
                             EntryText<F>(entry.subject, entry.codePage), views.font);
    } else {
        // An ANSI store's sender and subject go without their labels.
        if (!entry.sender.isNull())
            ShowLabelledLine(views.from, g_strFromText, QString(), EntryText<F>(entry.sender, entry.codePage),
                             views.font);
        if (!entry.displayTo.isNull())
            ShowLabelledLine(views.to, g_strToText, QStringLiteral("To: "),
                             EntryText<F>(entry.displayTo, entry.codePage), views.font);
        if (!entry.subject.isNull())
            ShowLabelledLine(views.subject, g_strSubjectText, QString(), EntryText<F>(entry.subject, entry.codePage),
                             views.font);
    }
    // Without a subject the line reads "Unknown", and re-elision uses that same text.
    if (entry.subject.isNull()) {
        g_strSubjectText = Unknown();
        ShowPlainLine(views.subject, g_strSubjectText);
    }
    // The date is decoded as UTF-8 in both formats and is not stored, so re-elision leaves it
    // untouched.
    if (!entry.date.isNull())
        ShowPlainLine(views.date, Utf8EntryText(entry.date));
}

void ReElideMailHeaderLine(const MailHeaderViews &views, QTextBrowser *browser)
{
    // The stored full text is chosen by which browser this is. The date browser, or any other
    // browser, matches none and is left alone.
    const QString *text = browser == views.subject ? &g_strSubjectText
        : browser == views.from                    ? &g_strFromText
        : browser == views.to                      ? &g_strToText
                                                   : nullptr;
    if (text)
        ShowPlainLine(browser, ElidedLine(*text, browser, views.font));
}

void ReElideMailHeader(const MailHeaderViews &views)
{
    for (QTextBrowser *browser : {views.subject, views.from, views.to})
        ReElideMailHeaderLine(views, browser);
}

template <class F>
void ShowMailBody(QTextBrowser *view, quint32 codePage)
{
    // Each buffer is read only up to its recorded length; a length past the end keeps the whole
    // buffer.
    if (!g_pPreviewBody.isNull()) {
        if constexpr (F::kUnicode) {
            // A Unicode body is appended as converted text, while an ANSI body goes through
            // DecodePreviewText with the code page's charset.
            view->append(EntryText<F>(g_pPreviewBody.left(g_nPreviewBodyLen), codePage));
            MoveToStart(view);
        } else {
            ShowPreviewText(view, DecodePreviewText(g_pPreviewBody.left(g_nPreviewBodyLen), CodePageCharset(codePage)));
        }
    }
    // The HTML part follows the plain body when both are set. A charset the loader found takes
    // precedence over the code page's charset.
    if (!g_pPreviewHtml.isNull()) {
        const QByteArray charset = g_strPreviewHtmlCharset.isEmpty() ? CodePageCharset(codePage)
                                                                     : g_strPreviewHtmlCharset;
        ShowPreviewText(view, DecodePreviewText(g_pPreviewHtml.left(g_nPreviewHtmlLen), charset));
    }
    // The buffers are emptied here so the next item cannot show this one's content; the loader
    // must fill them again before each call.
    g_pPreviewBody = QByteArray();
    g_nPreviewBodyLen = 0;
    g_pPreviewHtml = QByteArray();
    g_nPreviewHtmlLen = 0;
    g_strPreviewHtmlCharset = QByteArray();
}

template <class F>
QStringList ShowAttachmentList(QComboBox *list, quint32 codePage)
{
    QStringList paths;
    const qsizetype count = g_listAttachmentNames.size();
    // Names are shown only when the names and lengths lists have the same size. Otherwise the box
    // is hidden, as for a mail without attachments, and the buffers are still cleared.
    if (count > 0 && g_listAttachmentNameLengths.size() == count) {
        // Index 0 is a heading, so name k goes to index k + 1, while its path is paths[k].
        list->insertItem(0, QStringLiteral("Attachment List"));
        for (qsizetype k = 0; k < count; ++k) {
            const QByteArray name = g_listAttachmentNames[k].left(g_listAttachmentNameLengths[k]);
            list->show();
            list->insertItem(int(k + 1), EntryText<F>(name, codePage));
            // value gives an empty path when the paths list is shorter than the names list.
            paths.append(g_listAttachmentPaths.value(k));
        }
        list->setCurrentIndex(0);
    } else {
        list->hide();
    }
    g_listAttachmentNames.clear();
    g_listAttachmentNameLengths.clear();
    g_listAttachmentPaths.clear();
    return paths;
}

template <class F>
void ShowAppointmentFields(QTextBrowser *view, const AppointmentListEntry<F> &entry)
{
    // The subject, or "Unknown", serves both as the title and as the Subject line.
    const QString subject = entry.subject.isNull() ? Unknown() : EntryText<F>(entry.subject, entry.codePage);
    AppendTitle(view, subject);
    // The heading appears only when a subject or location is set, but the Subject line below is
    // written in every case.
    if (!entry.subject.isNull() || !entry.location.isNull()) {
        AppendIn(view, kHeadingColour, QStringLiteral("Appointment Data\n"));
        view->setTextColor(kTextColour);
    }
    view->append(QStringLiteral("Subject                    ") + subject + QLatin1Char('\n'));
    if (!entry.location.isNull())
        view->append(QStringLiteral("Location                   ") + EntryText<F>(entry.location, entry.codePage)
                     + QLatin1Char('\n'));
    if (!entry.start.isNull())
        view->append(QStringLiteral("Start Date                 ") + Utf8EntryText(entry.start) + QLatin1Char('\n'));
    if (!entry.end.isNull())
        view->append(QStringLiteral("End Date                  ") + Utf8EntryText(entry.end) + QLatin1Char('\n'));
}

template <class F>
void ShowAppointmentNote(QTextBrowser *view, quint32 codePage)
{
    if (!g_pPreviewBody.isNull()) {
        AppendIn(view, kHeadingColour, QStringLiteral("Note\n"));
        view->setTextColor(kTextColour);
        // The note is decoded the same way in both formats; only the layout differs. Unicode puts
        // the eight-blank indent on the note's first line, while ANSI appends the indent as its
        // own paragraph before the note.
        const QString note = EntryText<F>(g_pPreviewBody.left(g_nPreviewBodyLen), codePage);
        const QString indent(8, QLatin1Char(' '));
        if constexpr (F::kUnicode) {
            view->append(indent + note);
        } else {
            view->append(indent);
            view->append(note);
        }
    }
    // The body buffer is emptied even when no note was shown, and the view returns to the top.
    g_pPreviewBody = QByteArray();
    g_nPreviewBodyLen = 0;
    MoveToStart(view);
}

template <class F>
void ShowContact(QTextBrowser *view, const ContactListEntry<F> &entry)
{
    using Row = ContactListEntry<F>;
    // Member-pointer and label pairs let one loop show every field of every section, and each
    // label appears in the view as written.
    struct Field {
        RowText Row::*text;
        const char *label;
    };
    struct Section {
        const char *heading;
        std::initializer_list<Field> fields;
    };
    // Sections and fields are shown in table order. The name section starts with the surname,
    // whereas ContactName, used for the title, starts with the given name.
    static const Section kSections[] = {
        {"Contact Name\n",
         {{&Row::surname, "Last Name : "}, {&Row::middleName, "Middle Name : "}, {&Row::givenName, "First Name : "}}},
        {"Professional Properties\n", {{&Row::title, "Title : "}, {&Row::company, "Company : "}}},
        {"Email Addresses\n",
         {{&Row::email1, "Email Address : "}, {&Row::email2, "Email Address : "}, {&Row::email3, "Email Address : "}}},
        {"Telephone Numbers\n",
         {{&Row::mobile, "Phone Mobile : "},
          {&Row::business, "Phone Business : "},
          {&Row::business2, "Phone Business : "},
          {&Row::home, "Phone Home : "},
          {&Row::home2, "Phone Home : "},
          {&Row::primary, "Phone Primary : "},
          {&Row::pager, "Phone Pager : "},
          {&Row::car, "Phone Car : "},
          {&Row::isdn, "Phone ISDN : "}}},
        {"Fax Numbers\n",
         {{&Row::primaryFax, "Fax Primary : "}, {&Row::businessFax, "Fax Business : "}, {&Row::homeFax, "Fax Home : "}}},
        {"Other\n", {{&Row::businessHomePage, "Business Page : "}}},
    };

    // If name parts are set but their combined text comes out empty, no title is added at all, not
    // even "Unknown".
    const bool named = !entry.givenName.isNull() || !entry.middleName.isNull() || !entry.surname.isNull();
    if (named) {
        const QString name = ContactName(entry);
        if (!name.isEmpty())
            AppendTitle(view, name);
    } else {
        AppendTitle(view, Unknown());
    }

    for (const Section &section : kSections) {
        // A section's heading is written only when at least one of its fields is set, and only set
        // fields then get a line.
        const bool anySet = std::any_of(section.fields.begin(), section.fields.end(),
                                        [&entry](const Field &field) { return !(entry.*field.text).isNull(); });
        if (!anySet)
            continue;
        AppendIn(view, kHeadingColour, QString::fromLatin1(section.heading));
        view->setTextColor(kTextColour);
        // The size is reset at each section, so a title's 18 points never carries into field
        // lines.
        view->setFontPointSize(kTextPoints);
        for (const Field &field : section.fields) {
            if (!(entry.*field.text).isNull())
                view->append(QString::fromLatin1(field.label) + EntryText<F>(entry.*field.text, entry.codePage)
                             + QLatin1Char('\n'));
        }
    }
    MoveToStart(view);
}

// Explicit instantiations for both formats, matching the declarations in the header.
#define TARNWICK_ITEM_PREVIEW_CONTENT(F)                                                           \
    template void ShowMailHeader<F>(const MailHeaderViews &, const MailListEntry<F> &);           \
    template void ShowMailBody<F>(QTextBrowser *, quint32);                                        \
    template QStringList ShowAttachmentList<F>(QComboBox *, quint32);                                       \
    template void ShowAppointmentFields<F>(QTextBrowser *, const AppointmentListEntry<F> &);      \
    template void ShowAppointmentNote<F>(QTextBrowser *, quint32);                                 \
    template void ShowContact<F>(QTextBrowser *, const ContactListEntry<F> &);

TARNWICK_ITEM_PREVIEW_CONTENT(Format2002)
TARNWICK_ITEM_PREVIEW_CONTENT(Format2003)
