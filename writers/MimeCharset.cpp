#include "writers/MimeCharset.h"

#include "platform/CodePage.h"

#include <QString>

namespace {

bool isCharsetChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
}

// The token after the first "charset=": leading quotes skipped; a quote,
// ";", a blank, "/", ">" or anything else outside a charset name ends it.
QByteArray charsetToken(const QByteArray &html)
{
    qsizetype pos = html.toLower().indexOf("charset=");
    if (pos < 0)
        return QByteArray();
    pos += 8;
    while (pos < html.size() && (html[pos] == '"' || html[pos] == '\''))
        ++pos;
    qsizetype end = pos;
    while (end < html.size() && end - pos < 64 && isCharsetChar(html[end]))
        ++end;
    return html.mid(pos, end - pos);
}

// Invalid sequences come back as U+FFFD, so only valid UTF-8 survives the
// round trip unchanged.
bool isUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

QByteArray MimeCharsetName(quint32 codePage)
{
    const char *name = CodePageMimeName(codePage);
    return name ? QByteArray(name) : QByteArray();
}

QByteArray HtmlCharset(const QByteArray &html, quint32 bytesCodePage)
{
    const QByteArray token = charsetToken(html).toLower();
    const bool wide = token == "unicode" || token.startsWith("utf-16") || token.startsWith("ucs-2");
    // A token no reader can decode by ("us-asci") is no label.
    if (!wide && IsKnownCharset(token))
        return token;

    QByteArray name = MimeCharsetName(bytesCodePage);
    if (name.startsWith("utf-16"))
        name.clear();
    if (isUtf8(html) && (wide || name.isEmpty()))
        return QByteArrayLiteral("utf-8");
    return name.isEmpty() ? QByteArrayLiteral("windows-1252") : name;
}
