#pragma once

#include "store/PstFormat.h"
#include "ui/UiGlobals.h"

#include <QByteArray>
#include <QString>

// Names and texts of the scanned store as the window shows them. The records
// say how every text is encoded, so nothing is guessed: a Unicode store's
// texts are UTF-16LE, an ANSI store's are 8-bit in the code page the decoder
// found for the item (folder names: the store's code page), and a few row
// fields are UTF-8 (dates, the sender of a Unicode mail row). Only bytes
// whose encoding nothing records are probed.

struct TextEncoding {
    enum Form {
        Utf16Le,
        Utf8,
        CodePage,     // 8-bit text in codePage
        Unrecorded,   // probed: ASCII and UTF-8 as such, anything else UTF-16LE
    };

    Form form = Unrecorded;
    quint32 codePage = 1252;

    static TextEncoding utf16Le() { return {Utf16Le, 0}; }
    static TextEncoding utf8() { return {Utf8, 0}; }
    static TextEncoding codePageText(quint32 page) { return {CodePage, page}; }
    static TextEncoding unrecorded() { return {Unrecorded, 0}; }

    // A stored text of an item of a store of format F: UTF-16LE, or 8-bit
    // in the item's code page.
    template <class F>
    static TextEncoding ofStore(quint32 itemCodePage)
    {
        return F::kUnicode ? utf16Le() : codePageText(itemCodePage);
    }
};

// Sets g_strDecodedText (ui/UiGlobals.h) from length bytes. Text ends at the first zero
// character; UTF-16LE drops an odd last byte. Unrecorded bytes that cannot
// be probed leave the result as it was.
void DecodePropertyText(const char *bytes, qsizetype length, TextEncoding encoding);
inline void DecodePropertyText(const QByteArray &bytes, TextEncoding encoding)
{
    DecodePropertyText(bytes.constData(), bytes.size(), encoding);
}

// Sets g_strDecodedFolderName from a zero-terminated name as the walk's
// folder list holds it: in a Unicode store (g_nPstType 2) the hexadecimal
// text of UTF-16LE bytes, in an ANSI store (g_nPstType 1) 8-bit text in the
// store's code page (g_nStoreCodePage), of which the first 512 bytes count.
// A null name does nothing.
void DecodeFolderName(const char *name);

// The most bytes of an ANSI folder name that are shown.
constexpr qsizetype kMaxShownFolderNameBytes = 512;
