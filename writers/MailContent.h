#pragma once

#include "writers/MimeHeaders.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct MailContent;

// The body of a message, at most one kind.
struct MailBody {
    enum class Kind {
        None,
        Plain,   // bytes of the text in UTF-8
        Html,    // bytes in their own charset
        Rtf,     // bytes of the decompressed RTF body
    };
    Kind kind = Kind::None;
    QByteArray bytes;
    QByteArray charset;
};

struct MailAttachment {
    QString name;       // long file name, else file name; null without either
    QString mimeTag;    // as stored; checked before it becomes a content type
    QString contentId;  // as stored; what an HTML body names with "cid:"
    QByteArray data;
    std::unique_ptr<MailContent> message;   // an attached message
};

// A mail item with its texts decoded, as the MIME message is built from it;
// the same for both store formats.
struct MailContent {
    std::optional<qint64> submitTime;    // seconds since 1970
    std::optional<qint64> date;

    MailMailbox from;
    QList<MailMailbox> to;               // from the recipient list
    QList<MailMailbox> cc;
    QList<MailMailbox> bcc;
    QString toText;                      // used while `to` is empty; null when absent
    QString ccText;
    QString bccText;

    QString subject;                     // null when absent
    MailBody body;
    QStringList reportLines;             // "Subject: ..." lines of a report
    std::vector<MailAttachment> attachments;
};
