#include "items/ItemClassification.h"

#include <cstring>

namespace {

struct ClassPattern {
    const char *pattern;
    ItemKind kind;
};

// Tried in order; the first prefix that matches decides. Mixed-case
// patterns demand their capitals.
constexpr ClassPattern kMessageClasses[] = {
    {"ipm.note", ItemKind::Mail},
    {"ipm.post", ItemKind::Mail},
    {"ipm.fax", ItemKind::Mail},
    {"ipm.note.rules.ooftemplate.microsoft", ItemKind::Mail},
    {"ipm.note.rules.replytemplate.microsoft", ItemKind::Mail},
    {"ipm.note.storagequotawarning", ItemKind::Mail},
    {"ipm.recall.report.failure", ItemKind::Mail},
    {"ipm.recall.report.success", ItemKind::Mail},
    {"report.ipm.note.ipnrn", ItemKind::Mail},
    {"report.ipm.note.ndr", ItemKind::Mail},
    {"REPORT.IPM.Note.IPNRN", ItemKind::Mail},
    {"report.ipm.note.dr", ItemKind::Mail},
    {"report.ipm.note.delayed.dr", ItemKind::Mail},
    {"ipm.Document", ItemKind::Mail},
    {"IPM.Outlook.Recall", ItemKind::Mail},
    {"IPM.Recall.Report", ItemKind::Mail},
    {"IPM.Remote", ItemKind::Mail},
    {"IPM.Report", ItemKind::Mail},
    {"IPM.Resend", ItemKind::Mail},
    {"IPM.Note.Secure", ItemKind::Mail},
    {"IPM.Note.Secure.Sign", ItemKind::Mail},
    {"REPORT.IPM.NOTE.IPNNRN", ItemKind::Mail},
    {"REPORT.IPM.SCHEDULE.MEETING.REQUEST.NDR", ItemKind::Mail},
    {"REPORT.IPM.SCHEDULE.MEETING.RESP.POS.NDR", ItemKind::Mail},
    {"REPORT.IPM.SCHEDULE.MEETING.RESP.TENT.NDR", ItemKind::Mail},
    {"REPORT.IPM.SCHEDULE.MEETING.CANCELED.NDR", ItemKind::Mail},
    {"REPORT.IPM.NOTE.SMIME.NDR", ItemKind::Mail},
    {"ipm.contact", ItemKind::Contact},
    {"ipm.appointment", ItemKind::Appointment},
    {"ipm.schedule.meeting.resp.pos", ItemKind::Appointment},
    {"ipm.schedule.meeting.request", ItemKind::Appointment},
    {"ipm.schedule.meeting.canceled", ItemKind::Appointment},
    {"ipm.schedule.meeting.resp.neg", ItemKind::Appointment},
    {"ipm.schedule.meeting.resp.tent", ItemKind::Appointment},
    {"ipm.stickynote", ItemKind::StickyNote},
    {"ipm.activity", ItemKind::Journal},
    {"ipm.task", ItemKind::Task},
    {"IPM.TaskRequest.Accept", ItemKind::Task},
    {"IPM.TaskRequest.Decline", ItemKind::Task},
    {"IPM.TaskRequest", ItemKind::Task},
    {"IPM.TaskRequest.Update", ItemKind::Task},
    {"ipm.distlist", ItemKind::DistList},
};

// Exact-case prefixes of folder container classes.
constexpr ClassPattern kContainerClasses[] = {
    {"IPF.Note", ItemKind::Mail},
    {"IPF.Imap", ItemKind::Mail},
    {"IPF.Contact", ItemKind::Contact},
    {"IPF.Journal", ItemKind::Journal},
    {"IPF.Appointment", ItemKind::Appointment},
    {"IPF.StickyNote", ItemKind::StickyNote},
    {"IPF.Task", ItemKind::Task},
};

// A class text is read up to its first zero byte.
qsizetype TextLength(const QByteArray &text)
{
    return qsizetype(strnlen(text.constData(), size_t(text.size())));
}

} // namespace

bool MatchClassPrefix(const QByteArray &classText, const char *pattern, qsizetype n)
{
    if (classText.isNull() || !pattern || n < 0)
        return false;
    if (TextLength(classText) < n || qsizetype(std::strlen(pattern)) < n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const qint8 c = qint8(classText[i]);
        const qint8 want = qint8(pattern[i]);
        if (c != want && c != qint8(want - 0x20))
            return false;
    }
    return true;
}

ItemKind MessageClassKind(const QByteArray &messageClass)
{
    if (messageClass.isNull() || TextLength(messageClass) == 0)
        return ItemKind::Other;
    const char first = messageClass[0];
    if (first != 'i' && first != 'I' && first != 'r' && first != 'R')
        return ItemKind::Other;
    for (const ClassPattern &p : kMessageClasses) {
        if (MatchClassPrefix(messageClass, p.pattern, qsizetype(std::strlen(p.pattern))))
            return p.kind;
    }
    // The bare class "IPM" is a mail; "IPM.Foo" is not.
    if (TextLength(messageClass) <= 3 && MatchClassPrefix(messageClass, "ipm", 3))
        return ItemKind::Mail;
    return ItemKind::Other;
}

ItemKind ContainerClassKind(const QByteArray &containerClass)
{
    if (containerClass.isNull())
        return ItemKind::Other;
    const qsizetype length = TextLength(containerClass);
    for (const ClassPattern &p : kContainerClasses) {
        const qsizetype n = qsizetype(std::strlen(p.pattern));
        if (length >= n && std::memcmp(containerClass.constData(), p.pattern, size_t(n)) == 0)
            return p.kind;
    }
    return MatchClassPrefix(containerClass, "ipm.distlist", 12) ? ItemKind::DistList : ItemKind::Other;
}

bool IsWrittenKind(ItemKind kind)
{
    return kind == ItemKind::Mail || kind == ItemKind::Appointment || kind == ItemKind::Contact;
}

bool IsUnwrittenClass(const QByteArray &messageClass)
{
    const qsizetype length = messageClass.isNull() ? 0 : TextLength(messageClass);
    if (length == 0)
        return false;
    if (IsWrittenKind(MessageClassKind(messageClass)) || length <= 3)
        return false;
    // Within one letter of a written class's pattern, over the length both
    // have: one letter changed, or the text cut short.
    for (const ClassPattern &p : kMessageClasses) {
        if (!IsWrittenKind(p.kind))
            continue;
        const qsizetype n = qMin(length, qsizetype(std::strlen(p.pattern)));
        int differ = 0;
        for (qsizetype i = 0; i < n && differ < 2; ++i) {
            const qint8 c = qint8(messageClass[i]);
            const qint8 want = qint8(p.pattern[i]);
            differ += c != want && c != qint8(want - 0x20);
        }
        if (differ < 2)
            return false;
    }
    return true;
}
