#include "writers/MimeHeaders.h"

#include "writers/ByteAppend.h"

#include <QVarLengthArray>

#include <algorithm>

namespace {

constexpr qsizetype kMaxLine = 76;
// Beyond this an ASCII word could not fold below the 998 limit; encoded
// words fold anywhere.
constexpr qsizetype kLongestPlainWord = 900;
constexpr qsizetype kSmallestEncodedWord = 20;   // "=?utf-8?B?" + 8 + "?="
constexpr QByteArrayView kEncodedWordStart = "=?utf-8?B?";
constexpr QByteArrayView kEncodedWordEnd = "?=";

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// ASCII that needs no encoded word: no text that a reader would decode as
// one, and no word too long to fold.
bool isPlainAscii(const QString &text)
{
    if (!isAscii(text) || text.contains(QLatin1String("=?")))
        return false;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == QLatin1Char(' ') ? 0 : run + 1;
        if (run > kLongestPlainWord)
            return false;
    }
    return true;
}

// RFC 5322 atext.
bool isAtext(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(char(c));
}

// RFC 2231 attribute-char that needs no percent sign.
bool isAttributeChar(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$&+-.^_`|~").contains(char(c));
}

// Whole characters of text from pos whose UTF-8 form fits in maxBytes (at
// least one character).
qsizetype takeCharacters(const QString &text, qsizetype pos, qsizetype maxBytes)
{
    qsizetype end = pos;
    qsizetype bytes = 0;
    while (end < text.size()) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size()
            && text[end + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char16_t c = text[end].unicode();
        const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (end > pos && bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    return end;
}

QByteArray percentEncoded(const QByteArray &utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : utf8) {
        const uchar c = uchar(ch);
        if (isAttributeChar(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

bool looksLikeAddress(const QString &entry)
{
    return entry.count(QLatin1Char('@')) == 1 && !entry.contains(QLatin1Char(' '))
        && !entry.startsWith(QLatin1Char('@')) && !entry.endsWith(QLatin1Char('@'));
}

// Bytes of a header word in the making; most fit without the heap.
using WordBytes = QVarLengthArray<char, 256>;

QByteArrayView view(const WordBytes &bytes)
{
    return QByteArrayView(bytes.data(), bytes.size());
}

// Appends ASCII bytes as QByteArray::simplified() would leave them, for
// bytes whose only blank is the space.
void appendSimplified(WordBytes &out, QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c == ' ' && (out.isEmpty() || out.back() == ' '))
            continue;
        out.append(c);
    }
    if (!out.isEmpty() && out.back() == ' ')
        out.removeLast();
}

// An address goes between angle brackets as it is, without anything that
// would end the bracket, the entry or the line. Blanks stay: an Exchange
// address holds them.
void addressText(const QString &address, WordBytes &out)
{
    out.clear();
    if (std::all_of(address.begin(), address.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (const QChar ch : address) {
            const char c = char(ch.unicode());
            const bool dropped = uchar(c) < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',';
            if (!dropped && !(c == ' ' && (out.isEmpty() || out.back() == ' ')))
                out.append(c);
        }
        if (!out.isEmpty() && out.back() == ' ')
            out.removeLast();
        return;
    }
    QString clean;
    for (const QChar c : address) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c != QLatin1Char('<') && c != QLatin1Char('>')
            && c != QLatin1Char(','))
            clean += c;
    }
    const QByteArray utf8 = clean.simplified().toUtf8();
    out.append(utf8.constData(), utf8.size());
}

bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Printable ASCII only, as bytes; false for any other text. Most names,
// subjects and addresses are, and take the byte path below.
bool printableAscii(const QString &text, WordBytes &out)
{
    out.clear();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return false;
        out.append(char(c.unicode()));
    }
    return true;
}

// A name shows when anything but blanks is left of it once control
// characters are blanks: what CleanHeaderText(name).simplified() keeps.
bool nameShows(const QString &name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() != 0x7F && !c.isSpace();
    });
}

// The blank-separated words of printable ASCII text, as QString::split
// gives them (an empty word for each extra blank).
template <class Add>
void forEachWord(QByteArrayView text, Add add)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype blank = text.indexOf(' ', start);
        if (blank < 0) {
            add(text.sliced(start));
            return;
        }
        add(text.sliced(start, blank - start));
        start = blank + 1;
    }
}

// Plain ASCII in the sense of isPlainAscii, for printable ASCII bytes.
bool isPlainAsciiBytes(QByteArrayView text)
{
    if (text.contains("=?"))
        return false;
    qsizetype run = 0;
    for (const char c : text) {
        run = c == ' ' ? 0 : run + 1;
        if (run > kLongestPlainWord)
            return false;
    }
    return true;
}

} // namespace

QString CleanHeaderText(const QString &text)
{
    if (!hasControlCharacters(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;
        out += (c < 0x20 || c == 0x7F) ? QChar(u' ') : text[i];
    }
    return out;
}

HeaderFolder::HeaderFolder(QByteArray &out, QByteArrayView fieldName)
    : m_text(out)
    , m_lineStart(out.size())
{
    AppendBytes(m_text, fieldName);
    AppendByte(m_text, ':');
}

HeaderFolder::HeaderFolder(QByteArrayView fieldName)
    : HeaderFolder(m_own, fieldName)
{
}

qsizetype HeaderFolder::lineLength() const
{
    return m_text.size() - m_lineStart;
}

void HeaderFolder::startWord(qsizetype size)
{
    if (size > 0 && lineLength() + 1 + size > kMaxLine && lineLength() > 0 && m_text.back() != ':') {
        AppendByte(m_text, '\n');
        m_lineStart = m_text.size();
    }
    AppendByte(m_text, ' ');
}

void HeaderFolder::addWord(QByteArrayView word)
{
    startWord(word.size());
    AppendBytes(m_text, word);
}

void HeaderFolder::addWord(std::initializer_list<QByteArrayView> parts)
{
    qsizetype size = 0;
    for (const QByteArrayView part : parts)
        size += part.size();
    startWord(size);
    for (const QByteArrayView part : parts)
        AppendBytes(m_text, part);
}

void HeaderFolder::addText(QByteArrayView text)
{
    AppendBytes(m_text, text);
}

void HeaderFolder::addEncodedWords(const QString &text)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype room = kMaxLine - lineLength() - 1;
        if (room < kSmallestEncodedWord)
            room = kMaxLine - 1;
        const qsizetype maxBytes = (room - kEncodedWordStart.size() - kEncodedWordEnd.size()) / 4 * 3;
        const qsizetype end = takeCharacters(text, pos, maxBytes);
        addWord({kEncodedWordStart, text.sliced(pos, end - pos).toUtf8().toBase64(), kEncodedWordEnd});
        pos = end;
    }
}

void HeaderFolder::addUnstructured(const QString &text)
{
    WordBytes ascii;
    if (printableAscii(text, ascii) && isPlainAsciiBytes(view(ascii))) {
        forEachWord(view(ascii), [this](QByteArrayView word) { addWord(word); });
        return;
    }
    const QString clean = CleanHeaderText(text);
    if (!isPlainAscii(clean)) {
        addEncodedWords(clean);
        return;
    }
    const QStringList words = clean.split(QLatin1Char(' '));
    for (const QString &word : words)
        addWord(word.toLatin1());
}

void HeaderFolder::addPhrase(const QString &name)
{
    WordBytes printable;
    WordBytes ascii;
    if (printableAscii(name, printable))
        appendSimplified(ascii, view(printable));
    if (!ascii.isEmpty() && isPlainAsciiBytes(view(ascii))
        && std::all_of(ascii.begin(), ascii.end(), [](char c) { return c == ' ' || isAtext(char16_t(c)); })) {
        forEachWord(view(ascii), [this](QByteArrayView word) { addWord(word); });
        return;
    }
    const QString clean = CleanHeaderText(name).simplified();
    if (clean.isEmpty())
        return;
    if (!isPlainAscii(clean)) {
        addEncodedWords(clean);
        return;
    }
    const bool atoms = std::all_of(clean.begin(), clean.end(), [](QChar c) {
        return c == QLatin1Char(' ') || isAtext(c.unicode());
    });
    if (atoms) {
        for (const QString &word : clean.split(QLatin1Char(' ')))
            addWord(word.toLatin1());
        return;
    }
    QByteArray quoted = "\"";
    for (const QChar c : clean) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += '\\';
        quoted += char(c.unicode());
    }
    quoted += '"';
    addWord(quoted);
}

void HeaderFolder::addParameter(QByteArrayView attribute, const QString &value)
{
    addText(";");
    const QString clean = CleanHeaderText(value);
    const bool plain = isAscii(clean) && !clean.contains(QLatin1Char('"'))
        && !clean.contains(QLatin1Char('\\'));
    if (plain && attribute.size() + clean.size() + 3 <= kMaxLine - 1) {
        addWord({attribute, "=\"", clean.toLatin1(), "\""});
        return;
    }

    // RFC 2231: percent-encoded UTF-8, cut into numbered sections of whole
    // characters when one section would not fit a line.
    const QByteArray whole = "utf-8''" + percentEncoded(clean.toUtf8());
    if (attribute.size() + 2 + whole.size() <= kMaxLine - 1) {
        addWord(attribute.toByteArray() + "*=" + whole);
        return;
    }
    qsizetype pos = 0;
    for (int section = 0; pos < clean.size(); ++section) {
        QByteArray word = attribute.toByteArray() + '*' + QByteArray::number(section) + "*=";
        if (section == 0)
            word += "utf-8''";
        // Whole characters while the section fits a line with its ";".
        qsizetype end = pos;
        QByteArray encoded;
        while (end < clean.size()) {
            const qsizetype next = takeCharacters(clean, end, 1);
            const QByteArray piece = percentEncoded(clean.sliced(end, next - end).toUtf8());
            if (end > pos && word.size() + encoded.size() + piece.size() > kMaxLine - 2)
                break;
            encoded += piece;
            end = next;
        }
        if (section > 0)
            addText(";");
        addWord(word + encoded);
        pos = end;
    }
}

void HeaderFolder::end()
{
    AppendByte(m_text, '\n');
}

QByteArray HeaderFolder::field() const
{
    return m_text + '\n';
}

void AppendUnstructuredHeader(QByteArray &out, QByteArrayView fieldName, const QString &value)
{
    HeaderFolder folder(out, fieldName);
    folder.addUnstructured(value);
    folder.end();
}

QByteArray UnstructuredHeader(QByteArrayView fieldName, const QString &value)
{
    QByteArray out;
    AppendUnstructuredHeader(out, fieldName, value);
    return out;
}

namespace {

enum class NameAlone { Group, Phrase };

void addMailbox(HeaderFolder &folder, const MailMailbox &mailbox, NameAlone nameAlone, bool &first)
{
    WordBytes address;
    addressText(mailbox.address, address);
    const bool hasName = nameShows(mailbox.name);
    if (address.isEmpty() && !hasName)
        return;
    if (!first)
        folder.addText(",");
    first = false;
    if (hasName)
        folder.addPhrase(mailbox.name);
    if (!address.isEmpty() && hasName)
        folder.addWord({"<", view(address), ">"});
    else if (!address.isEmpty())
        folder.addWord(view(address));
    else if (nameAlone == NameAlone::Group)
        folder.addText(":;");
}

} // namespace

void AppendAddressHeader(QByteArray &out, QByteArrayView fieldName, const QList<MailMailbox> &mailboxes)
{
    HeaderFolder folder(out, fieldName);
    bool first = true;
    for (const MailMailbox &mailbox : mailboxes)
        addMailbox(folder, mailbox, NameAlone::Group, first);
    folder.end();
}

QByteArray AddressHeader(QByteArrayView fieldName, const QList<MailMailbox> &mailboxes)
{
    QByteArray out;
    AppendAddressHeader(out, fieldName, mailboxes);
    return out;
}

void AppendMailboxHeader(QByteArray &out, QByteArrayView fieldName, const MailMailbox &mailbox)
{
    HeaderFolder folder(out, fieldName);
    bool first = true;
    addMailbox(folder, mailbox, NameAlone::Phrase, first);
    folder.end();
}

QByteArray MailboxHeader(QByteArrayView fieldName, const MailMailbox &mailbox)
{
    QByteArray out;
    AppendMailboxHeader(out, fieldName, mailbox);
    return out;
}

QList<MailMailbox> MailboxesFromDisplayText(const QString &text)
{
    QList<MailMailbox> out;
    if (text.isEmpty())
        return out;
    const QStringList entries = text.split(QLatin1Char(';'));
    for (const QString &entry : entries) {
        QString trimmed = CleanHeaderText(entry).trimmed();
        // Outlook quotes names that are addresses: 'ann@example.com'.
        if (trimmed.size() >= 2 && (trimmed.front() == QLatin1Char('\'') || trimmed.front() == QLatin1Char('"'))
            && trimmed.back() == trimmed.front())
            trimmed = trimmed.sliced(1, trimmed.size() - 2).trimmed();
        if (trimmed.isEmpty())
            continue;
        if (looksLikeAddress(trimmed))
            out.append({QString(), trimmed});
        else
            out.append({trimmed, QString()});
    }
    return out;
}
