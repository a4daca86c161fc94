/*
 * Decodes store texts into the window's shared globals g_strDecodedText and
 * g_strDecodedFolderName. DecodePropertyText picks its decoder from the recorded encoding, and
 * only Unrecorded bytes go through the probe in ProbedText. DecodeFolderName picks between 8-bit
 * code-page text and hexadecimal UTF-16LE by g_nPstType.
 */
#include "ui/DisplayText.h"

#include "engine/RunState.h"
#include "platform/TextProbe.h"
#include "writers/TextHelpers.h"

#include <optional>

namespace {

// Bytes nothing records the encoding of: what the probe calls ASCII or
// UTF-8 text is read as such, anything else as UTF-16LE. Nothing when the
// probe cannot run.
std::optional<QString> ProbedText(const QByteArray &bytes)
{
    const QString description = DescribeBytes(bytes);
    // A null description means the probe did not run; the caller then leaves the result as it was.
    if (description.isNull())
        return std::nullopt;
    // UTF-8 is tested first, so a description naming both reads as UTF-8.
    if (description.contains(QLatin1String("UTF-8")))
        return QString::fromUtf8(BeforeFirstZero(bytes));
    if (description.contains(QLatin1String("ASCII")))
        return QString::fromLatin1(BeforeFirstZero(bytes));
    return Utf16Text(bytes);
}

} // namespace

void DecodePropertyText(const char *bytes, qsizetype length, TextEncoding encoding)
{
    // fromRawData borrows the caller's bytes without copying, so text is valid only during this
    // call; a null pointer or a length of zero or less gives an empty array.
    const QByteArray text = bytes && length > 0 ? QByteArray::fromRawData(bytes, length) : QByteArray();
    switch (encoding.form) {
    case TextEncoding::Utf16Le:
        g_strDecodedText = Utf16Text(text);
        break;
    case TextEncoding::Utf8:
        g_strDecodedText = QString::fromUtf8(BeforeFirstZero(text));
        break;
    case TextEncoding::CodePage:
        g_strDecodedText = EightBitText(text, encoding.codePage);
        break;
    case TextEncoding::Unrecorded:
        // Empty unrecorded bytes clear the text instead of running the probe.
        if (text.isEmpty())
            g_strDecodedText.clear();
        else if (const std::optional<QString> probed = ProbedText(text))
            g_strDecodedText = *probed;
        break;
    }
}

void DecodeFolderName(const char *name)
{
    if (!name)
        return;
    // An ANSI store reads at most 512 bytes up to the zero. Any other store takes the whole hex
    // text, where "41004200" becomes bytes 41 00 42 00, read as UTF-16LE "AB".
    const QByteArray stored(name, qstrnlen(name, g_nPstType == 1 ? kMaxShownFolderNameBytes : INT_MAX));
    if (g_nPstType == 1)
        g_strDecodedFolderName = EightBitText(stored, g_nStoreCodePage);
    else
        g_strDecodedFolderName = Utf16Text(QByteArray::fromHex(stored));
}
