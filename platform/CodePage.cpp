#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

// Per code page: iconv's name, the MIME charset name (null where mail has
// none) and, for a page only mail uses, the Windows page of the same script
// in which 8-bit texts are stored (0 otherwise).
struct CodePageNames {
    quint32 number;
    const char *iconvName;
    const char *mimeName;
    quint32 windowsPage;
};

constexpr CodePageNames kCodePages[] = {
    {437, "CP437", "ibm437", 0},
    {737, "CP737", nullptr, 0},
    {775, "CP775", nullptr, 0},
    {850, "CP850", "ibm850", 0},
    {852, "CP852", "ibm852", 0},
    {855, "CP855", "ibm855", 0},
    {857, "CP857", "ibm857", 0},
    {860, "CP860", "ibm860", 0},
    {861, "CP861", "ibm861", 0},
    {862, "CP862", "ibm862", 0},
    {863, "CP863", "ibm863", 0},
    {864, "CP864", "ibm864", 0},
    {865, "CP865", "ibm865", 0},
    {866, "CP866", "ibm866", 0},
    {869, "CP869", "ibm869", 0},
    {874, "CP874", "windows-874", 0},
    {932, "CP932", "shift_jis", 0},
    {936, "GBK", "gbk", 0},
    {949, "CP949", "ks_c_5601-1987", 0},
    {950, "BIG5", "big5", 0},
    {1200, "UTF-16LE", nullptr, 0},
    {1201, "UTF-16BE", nullptr, 0},
    {1250, "CP1250", "windows-1250", 0},
    {1251, "CP1251", "windows-1251", 0},
    {1252, "CP1252", "windows-1252", 0},
    {1253, "CP1253", "windows-1253", 0},
    {1254, "CP1254", "windows-1254", 0},
    {1255, "CP1255", "windows-1255", 0},
    {1256, "CP1256", "windows-1256", 0},
    {1257, "CP1257", "windows-1257", 0},
    {1258, "CP1258", "windows-1258", 0},
    {10000, "MACINTOSH", "macintosh", 0},
    {20127, "ASCII", "us-ascii", 1252},
    {20866, "KOI8-R", "koi8-r", 1251},
    {21866, "KOI8-U", "koi8-u", 1251},
    {28591, "ISO-8859-1", "iso-8859-1", 1252},
    {28592, "ISO-8859-2", "iso-8859-2", 1250},
    {28593, "ISO-8859-3", "iso-8859-3", 0},
    {28594, "ISO-8859-4", "iso-8859-4", 1257},
    {28595, "ISO-8859-5", "iso-8859-5", 1251},
    {28596, "ISO-8859-6", "iso-8859-6", 1256},
    {28597, "ISO-8859-7", "iso-8859-7", 1253},
    {28598, "ISO-8859-8", "iso-8859-8", 1255},
    {28599, "ISO-8859-9", "iso-8859-9", 1254},
    {28603, "ISO-8859-13", "iso-8859-13", 1257},
    {28605, "ISO-8859-15", "iso-8859-15", 1252},
    {38598, "ISO-8859-8", "iso-8859-8-i", 1255},
    {50220, "ISO-2022-JP", "iso-2022-jp", 932},
    {50221, "ISO-2022-JP", "iso-2022-jp", 932},
    {50222, "ISO-2022-JP", "iso-2022-jp", 932},
    {50225, "ISO-2022-KR", "iso-2022-kr", 949},
    {51932, "EUC-JP", "euc-jp", 932},
    {51936, "GB2312", "gb2312", 936},
    {51949, "EUC-KR", "euc-kr", 949},
    {54936, "GB18030", "gb18030", 936},
    {65000, "UTF-7", "utf-7", 0},
    {65001, "UTF-8", "utf-8", 0},
};

const CodePageNames *find(quint32 codePage)
{
    for (const CodePageNames &cp : kCodePages) {
        if (cp.number == codePage)
            return &cp;
    }
    return nullptr;
}

// Opening a conversion is costly (iconv loads and looks up its tables), so
// each thread keeps the few it used last and resets one before reuse.
class ConversionCache
{
public:
    ConversionCache() = default;
    ConversionCache(const ConversionCache &) = delete;
    ConversionCache &operator=(const ConversionCache &) = delete;
    ~ConversionCache()
    {
        for (const Entry &entry : m_entries)
            iconv_close(entry.cd);
    }

    // A conversion in its initial state; iconv_t(-1) for unknown names.
    iconv_t get(const char *to, const char *from)
    {
        for (const Entry &entry : m_entries) {
            if (entry.to == to && entry.from == from) {
                iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
                return entry.cd;
            }
        }
        const iconv_t cd = iconv_open(to, from);
        if (cd == iconv_t(-1))
            return cd;
        if (m_entries.size() == kKept) {
            iconv_close(m_entries.front().cd);
            m_entries.erase(m_entries.begin());
        }
        m_entries.push_back({QByteArray(to), QByteArray(from), cd});
        return cd;
    }

private:
    static constexpr size_t kKept = 8;
    struct Entry {
        QByteArray to;
        QByteArray from;
        iconv_t cd;
    };
    std::vector<Entry> m_entries;
};

iconv_t conversion(const char *to, const char *from)
{
    thread_local ConversionCache cache;
    return cache.get(to, from);
}

} // namespace

const char *CodePageName(quint32 codePage)
{
    const CodePageNames *cp = find(codePage);
    return cp ? cp->iconvName : nullptr;
}

const char *CodePageMimeName(quint32 codePage)
{
    const CodePageNames *cp = find(codePage);
    return cp ? cp->mimeName : nullptr;
}

bool IsKnownCharset(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    return conversion("UTF-8", name.constData()) != iconv_t(-1);
}

std::optional<QByteArray> ConvertBytes(QByteArrayView bytes, const char *to, const char *from, qsizetype skip,
                                       QByteArrayView mark)
{
    iconv_t cd = conversion(to, from);
    if (cd == iconv_t(-1))
        return std::nullopt;

    QByteArray out;
    char buffer[4096];
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        out.append(mark);
        const size_t step = qMin(size_t(skip), inLeft);
        in += step;
        inLeft -= step;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    return out;
}

QString DecodeCodePage(const QByteArray &bytes, quint32 codePage)
{
    if (bytes.isEmpty())
        return QString();
    const char *name = CodePageName(codePage);
    // A byte that does not decode becomes U+FFFD.
    const std::optional<QByteArray> utf16
        = ConvertBytes(bytes, "UTF-16LE", name ? name : "CP1252", 1, QByteArrayView("\xFD\xFF", 2));
    if (!utf16)
        return QString::fromLatin1(bytes);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16->constData()), utf16->size() / 2);
}

quint32 WindowsCodePage(quint32 codePage)
{
    const CodePageNames *cp = find(codePage);
    return cp && cp->windowsPage ? cp->windowsPage : codePage;
}
