#include "writers/MimeAttachment.h"

#include "writers/MimeEncoding.h"
#include "writers/MimeHeaders.h"
#include "writers/TextHelpers.h"

#include <algorithm>

namespace {

// RFC 6838 restricted name characters.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || QByteArrayView("!#$&^_.+-").contains(char(u));
}

bool isMediaName(const QString &name)
{
    return !name.isEmpty() && name.size() <= 127 && std::all_of(name.begin(), name.end(), isNameChar);
}

} // namespace

QString AttachmentPartName(const QString &storedName)
{
    QString name = StoredFileName(storedName);
    for (QChar &c : name) {
        if (IsUnsafeNameCharacter(c.unicode()) || c == QLatin1Char('"'))
            c = QLatin1Char('_');
    }
    return name.trimmed();
}

QByteArray AttachmentContentType(const QString &mimeTag)
{
    const QString tag = mimeTag.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    const qsizetype slash = tag.indexOf(QLatin1Char('/'));
    const QString type = tag.left(slash);
    const QString subtype = tag.mid(slash + 1);
    if (slash > 0 && isMediaName(type) && isMediaName(subtype) && type != QLatin1String("multipart")
        && type != QLatin1String("message"))
        return tag.toLatin1();
    return QByteArrayLiteral("application/octet-stream");
}

QByteArray ContentIdField(const QString &contentId)
{
    QString id = contentId.trimmed();
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        id = id.mid(1, id.size() - 2);
    // RFC 2045 keeps a Content-ID to one header line of printable ASCII.
    const bool fits = !id.isEmpty() && id.size() <= 900 && std::all_of(id.begin(), id.end(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('<') && c != QLatin1Char('>');
    });
    return fits ? "Content-ID: <" + id.toLatin1() + ">\n" : QByteArray();
}

void AppendAttachmentHeader(QByteArray &out, const QString &name, const QString &mimeTag,
                            const QString &contentId)
{
    {
        HeaderFolder type(out, "Content-Type");
        type.addWord(AttachmentContentType(mimeTag));
        type.addParameter("name", name);
        type.end();
    }
    AppendUnstructuredHeader(out, "Content-Description", name);
    {
        HeaderFolder disposition(out, "Content-Disposition");
        disposition.addWord("attachment");
        disposition.addParameter("filename", name);
        disposition.end();
    }
    if (!contentId.isEmpty())
        out += ContentIdField(contentId);
    out += "Content-Transfer-Encoding: base64\n\n";
}

QByteArray AttachmentPart(const QString &name, const QString &mimeTag, const QByteArray &data,
                          const QString &contentId)
{
    QByteArray part;
    AppendAttachmentHeader(part, name, mimeTag, contentId);
    part += EncodeBase64Lines(data);
    return part;
}
