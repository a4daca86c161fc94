#pragma once

#include "store/PstFormat.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Text of a decoded item as Unicode. A Unicode store's item holds UTF-16LE
// (an odd last byte is ignored); an ANSI store's item holds 8-bit text in the
// item's code page. Both end at their first NUL.
QString Utf16Text(const QByteArray &bytes);
QString EightBitText(const QByteArray &bytes, quint32 codePage);

template <class F>
QString ItemText(const QByteArray &bytes, quint32 codePage)
{
    if constexpr (F::kUnicode)
        return Utf16Text(bytes);
    else
        return EightBitText(bytes, codePage);
}

// The same text as UTF-8; a Unicode store's is converted as stored, without
// a QString of it in between.
QByteArray Utf16TextUtf8(const QByteArray &bytes);

template <class F>
QByteArray ItemTextUtf8(const QByteArray &bytes, quint32 codePage)
{
    if constexpr (F::kUnicode)
        return Utf16TextUtf8(bytes);
    else
        return EightBitText(bytes, codePage).toUtf8();
}

// Whether the text holds the ASCII character c. A Unicode store's text is
// looked at as it is stored; an ANSI store's is decoded first, as a byte
// of c's value may be half of a character in a multi-byte code page.
template <class F>
bool ItemTextContains(const QByteArray &bytes, quint32 codePage, char c)
{
    if constexpr (F::kUnicode) {
        const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
        for (qsizetype i = 0; i + 1 < bytes.size() && (data[i] | data[i + 1]) != 0; i += 2) {
            if (data[i] == uchar(c) && data[i + 1] == 0)
                return true;
        }
        return false;
    } else {
        return ItemText<F>(bytes, codePage).contains(QLatin1Char(c));
    }
}

// The bytes before the first zero byte; all of them when there is none. Null
// stays null.
QByteArray BeforeFirstZero(const QByteArray &bytes);

// A display name as the decoded items and the walk's folder list keep it:
// hexadecimal digits of UTF-16LE bytes (hexText), else 8-bit text in its
// code page.
QString DisplayNameText(const QByteArray &stored, bool hexText, quint32 codePage);

// The texts of one item, decoded as its store holds them.
template <class F>
class ItemTexts
{
public:
    explicit ItemTexts(quint32 codePage) : m_codePage(codePage) {}

    QString operator()(const QByteArray &bytes) const { return ItemText<F>(bytes, m_codePage); }
    QString displayName(const QByteArray &stored) const { return DisplayNameText(stored, F::kUnicode, m_codePage); }

private:
    quint32 m_codePage;
};

// An attachment's stored name after its last "/" or "\": the name without
// the folders the sender's machine kept in it.
QString StoredFileName(const QString &storedName);

// Seconds since 1970-01-01 UTC of a FILETIME (100 ns since 1601-01-01 UTC),
// in 64 bits so that no date wraps.
qint64 FileTimeToUnixTime(quint64 fileTime);

// Characters that never reach a file name as they are: C0 and C1 controls,
// DEL, and the format characters that make a name show other than it reads
// (bidirectional embeddings, overrides and isolates, the line and paragraph
// separators), so that "\u202Eexe.txt" cannot pass for "txt.exe".
bool IsUnsafeNameCharacter(char16_t c);

// The output files of a PST folder's directory are named after it: the
// directory's own name, then the extension (".mbox", ".ics", ".vcf"), so a
// directory D holds D.mbox, D.ics and D.vcf.
QByteArray FolderOutputFileName(const QByteArray &directoryName, QLatin1StringView extension);
