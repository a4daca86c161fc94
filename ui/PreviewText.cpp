#include "ui/PreviewText.h"

#include "platform/CodePage.h"
#include "writers/TextHelpers.h"

#include <QImage>
#include <QStringConverter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>

#include <cctype>
#include <optional>

namespace {

constexpr qsizetype kMetaSearchBytes = 512;

// What an image of a mail shows: a small light grey square, made in
// memory; plain, so that as a tiled background it leaves text readable.
QImage ImagePlaceholder()
{
    static const QImage placeholder = [] {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor(232, 232, 232));
        return image;
    }();
    return placeholder;
}

// A document that answers every resource from memory: mail bodies name
// remote images, local files and devices alike, and Qt reads an image's
// path itself when the document gives nothing for it (a FIFO or a terminal
// would block the window). Images get the placeholder, everything else
// (style sheets, frames) an empty text.
class OfflineDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &) override
    {
        if (type == QTextDocument::ImageResource)
            return ImagePlaceholder();
        return QString();
    }
};

// The charset named by a meta tag near the start of an HTML document.
QByteArray MetaCharset(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(kMetaSearchBytes).toLower();
    qsizetype pos = head.indexOf("<meta");
    while (pos >= 0) {
        const qsizetype end = head.indexOf('>', pos);
        const QByteArray tag = head.mid(pos, end < 0 ? -1 : end - pos);
        qsizetype at = tag.indexOf("charset=");
        if (at >= 0) {
            at += 8;
            while (at < tag.size() && (tag[at] == '"' || tag[at] == '\'' || tag[at] == ' '))
                ++at;
            qsizetype stop = at;
            while (stop < tag.size()
                   && (std::isalnum(uchar(tag[stop])) || tag[stop] == '-' || tag[stop] == '_' || tag[stop] == '.'
                       || tag[stop] == ':'))
                ++stop;
            if (stop > at)
                return tag.mid(at, stop - at);
        }
        pos = head.indexOf("<meta", pos + 5);
    }
    return {};
}

// Labels that cannot describe bytes without a byte-order mark here.
bool NamesWideCharset(const QByteArray &charset)
{
    return charset == "unicode" || charset.startsWith("utf-16") || charset.startsWith("utf-32")
        || charset.startsWith("ucs");
}

std::optional<QString> Decode(const QByteArray &bytes, const QByteArray &charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> utf8 = ConvertBytes(bytes, "UTF-8", charset.constData(), 1, "\xEF\xBF\xBD");
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

} // namespace

QByteArray CodePageCharset(quint32 codePage)
{
    const char *name = CodePageName(codePage);
    return name ? QByteArray(name) : QByteArray("WINDOWS-1252");
}

PreviewText DecodePreviewText(const QByteArray &raw, const QByteArray &fallbackCharset)
{
    PreviewText result;
    if (const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(raw)) {
        // A byte-order mark: the bytes may hold zero bytes of their own.
        QStringDecoder decoder(*bom);
        result.text = decoder(raw);
        const qsizetype nul = result.text.indexOf(QChar(0));
        if (nul >= 0)
            result.text.truncate(nul);
    } else {
        const QByteArray bytes = BeforeFirstZero(raw);
        const QByteArray meta = MetaCharset(bytes);
        std::optional<QString> text;
        if (!meta.isEmpty() && !NamesWideCharset(meta))
            text = Decode(bytes, meta);
        if (!text)
            text = Decode(bytes, fallbackCharset.toLower() == "unicode" ? QByteArray() : fallbackCharset);
        result.text = text ? *text : QString::fromLatin1(bytes);
    }
    result.html = Qt::mightBeRichText(result.text);
    return result;
}

void ShowPreviewText(QTextEdit *view, const PreviewText &text)
{
    if (text.html)
        view->setHtml(text.text);
    else
        view->setPlainText(text.text);
}

void KeepViewOffline(QTextEdit *view)
{
    if (auto *browser = qobject_cast<QTextBrowser *>(view)) {
        browser->setOpenLinks(false);
        browser->setOpenExternalLinks(false);
    }
    if (dynamic_cast<OfflineDocument *>(view->document()))
        return;
    auto *document = new OfflineDocument(view);
    document->setDefaultFont(view->font());
    view->setDocument(document);
}
