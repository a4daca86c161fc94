/*
 * Holds the found-update globals and compares versions in two ways: CompareWithProductVersion
 * looks at single characters at fixed positions against kProductVersion, while
 * CompareVersionNumbers parses dotted numbers through VersionParts. FillUpdateInfo writes a found
 * update into g_UpdateInfo's fixed fields with SetField, and UpdateInfoText reads a field back as
 * Latin-1 text.
 */
#include "about/UpdateInfo.h"

#include "about/ProductVersion.h"

#include <QList>
#include <QRegularExpression>

#include <cstring>
#include <optional>

UpdateInfo g_UpdateInfo = {};
bool g_bUpdateAvailable = false;
QString g_strUpdateVersionFilePath;

namespace {

int DigitAt(const QString &text, int position)
{
    if (position >= text.size())
        return 0;
    const QChar c = text.at(position);
    // A non-digit reads as 0, so in the line "2.x.5" position 2 counts as 0.
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.unicode() - '0' : 0;
}

void SetField(char (&field)[32], const QByteArray &text)
{
    // Zeroing first leaves every byte after the text zero; at most 31 bytes are copied, so the
    // last byte stays 0 and a longer text is cut.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.constData(), std::min<size_t>(size_t(text.size()), sizeof field - 1));
}

std::optional<QList<quint32>> VersionParts(const QString &text)
{
    // Up to 8 parts of 1 to 9 digits each, so every part fits a quint32; anything else, such as
    // "1..2" or "v1", gives no parts.
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QList<quint32> parts;
    for (const QString &part : text.split(QLatin1Char('.')))
        parts.append(part.toUInt());
    return parts;
}

} // namespace

UpdateKind CompareVersionNumbers(const QString &version, const QString &running)
{
    const std::optional<QList<quint32>> offered = VersionParts(version);
    const std::optional<QList<quint32>> ours = VersionParts(running);
    if (!offered || !ours)
        return UpdateKind::None;
    for (qsizetype i = 0; i < std::max(offered->size(), ours->size()); ++i) {
        const quint32 a = offered->value(i), b = ours->value(i);
        if (a != b)
            return a < b ? UpdateKind::None : i == 0 ? UpdateKind::Major : UpdateKind::Minor;
    }
    return UpdateKind::None;
}

bool IsVersionNumber(const QString &text)
{
    return VersionParts(text).has_value();
}

UpdateKind CompareWithProductVersion(const QString &line)
{
    const QString product = QString::fromLatin1(kProductVersion);
    for (int position : {0, 2, 4, 6}) {
        const int offered = DigitAt(line, position);
        const int ours = DigitAt(product, position);
        if (offered == ours)
            continue;
        if (offered < ours)
            return UpdateKind::None;
        return position == 0 ? UpdateKind::Major : UpdateKind::Minor;
    }
    return UpdateKind::None;
}

void FillUpdateInfo(UpdateKind kind, const QString &line)
{
    const bool major = kind == UpdateKind::Major;
    SetField(g_UpdateInfo.kind, major ? "Major" : "Minor");
    // The line is cut to 31 bytes by SetField.
    SetField(g_UpdateInfo.version, line.toLatin1());
    SetField(g_UpdateInfo.label, major ? "Major Update" : "Minor Update");
}

QString UpdateInfoText(const char (&field)[32])
{
    // strnlen stops at the first zero byte or after 32 bytes, so even a field without a zero byte
    // is read within its bounds.
    return QString::fromLatin1(field, qsizetype(strnlen(field, sizeof field)));
}
