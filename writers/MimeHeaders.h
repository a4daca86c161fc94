#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>

// Header fields of the MBOX writer: 7-bit, folded at 76 characters with LF and
// one blank, RFC 2047 encoded words only for non-ASCII text and only where a
// header allows them, RFC 2231 for parameters that are not plain ASCII.

// One name and address; either may be empty.
struct MailMailbox {
    QString name;
    QString address;

    bool isEmpty() const { return name.isEmpty() && address.isEmpty(); }
};

// Builds one header field and folds it between words: at the end of bytes
// the caller holds (a message on its way out), or in bytes of its own.
class HeaderFolder
{
public:
    HeaderFolder(QByteArray &out, QByteArrayView fieldName);
    explicit HeaderFolder(QByteArrayView fieldName);
    HeaderFolder(const HeaderFolder &) = delete;
    HeaderFolder &operator=(const HeaderFolder &) = delete;

    // Appends a blank and the word, or a fold and the word when the line
    // would grow past the limit. An empty word keeps its blank but never folds.
    void addWord(QByteArrayView word);
    // The same for a word given in parts.
    void addWord(std::initializer_list<QByteArrayView> parts);
    // Appends text directly, without a blank or a fold (",", ";").
    void addText(QByteArrayView text);
    // Appends the text as words: plain ASCII as it is, other text as encoded
    // words of at most 75 characters.
    void addUnstructured(const QString &text);
    // A display name: atoms, a quoted string or encoded words.
    void addPhrase(const QString &name);
    // "; attribute=value", RFC 2231 encoded and continued where needed.
    void addParameter(QByteArrayView attribute, const QString &value);

    // Ends the field with its LF where the caller holds the bytes.
    void end();
    // The field with its final LF, built in the folder's own bytes.
    QByteArray field() const;

private:
    void addEncodedWords(const QString &text);
    qsizetype lineLength() const;
    // Starts a word of the given size: a fold or not, then the blank.
    void startWord(qsizetype size);

    QByteArray m_own;
    QByteArray &m_text;
    qsizetype m_lineStart;
};

// Control characters (CR, LF, TAB ...) become blanks, so a value never ends a
// header line early.
QString CleanHeaderText(const QString &text);

// "Name: value" for free text (Subject, Content-Description).
QByteArray UnstructuredHeader(QByteArrayView fieldName, const QString &value);
void AppendUnstructuredHeader(QByteArray &out, QByteArrayView fieldName, const QString &value);

// "Name: a, b" for a list of recipients: name <address>, the address alone
// when there is no name, and a name without address as an empty group
// ("Name:;"), which readers show and never take for an address.
QByteArray AddressHeader(QByteArrayView fieldName, const QList<MailMailbox> &mailboxes);
void AppendAddressHeader(QByteArray &out, QByteArrayView fieldName, const QList<MailMailbox> &mailboxes);

// "Name: name <address>" for the sender; a name without address stands alone.
QByteArray MailboxHeader(QByteArrayView fieldName, const MailMailbox &mailbox);
void AppendMailboxHeader(QByteArray &out, QByteArrayView fieldName, const MailMailbox &mailbox);

// A display text of names separated by ";" (the To, Cc and Bcc texts of an
// item) as mailboxes: entries that are addresses stay addresses, the others
// become names.
QList<MailMailbox> MailboxesFromDisplayText(const QString &text);
