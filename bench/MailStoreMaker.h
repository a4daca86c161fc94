#pragma once

#include <QByteArray>
#include <QString>

// What tarnwick-make-mail-store writes: MAILS mails, a thousand per folder,
// each with a subject, a short body, a sender and one recipient.
struct MailStoreOptions {
    long mails = 0;
    bool ansi = false;
    // Each mail gets an attachment of this many kilobytes of incompressible
    // bytes (different for every mail).
    long attachmentKb = 0;
    // When not null: the one attachment of mail AttachedMail(), byte for byte,
    // under this name, in place of its random one.
    QByteArray file;
    QString fileName;
    // Block encoding of the data blocks: 0 none (an attachment's bytes stand
    // in the file as they are), 1 permute.
    quint8 encoding = 1;
};

// Writes the store; false on a write error.
bool MakeMailStore(const QString &path, const MailStoreOptions &options);

// The subject of mail i (from 0), and the mail that carries the file.
QString MailStoreSubject(long i);
long AttachedMail(const MailStoreOptions &options);
