#include "about/LinkPlist.h"

#include "about/PlistFormat.h"
#include "shell/BundlePaths.h"
#include "shell/UrlOpener.h"

#include <QFont>
#include <QLabel>
#include <QSettings>

namespace LinkPlist {

QString ReadKey(const QString &key)
{
    return ReadKeys({key}).value(0);
}

QStringList ReadKeys(const QStringList &keys)
{
    QStringList values;
    if (g_strLinkPlistPath.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i)
            values.append(QString());
        return values;
    }
    const QSettings list(g_strLinkPlistPath, XmlPlistFormat());
    for (const QString &key : keys)
        values.append(list.value(key).toString());
    return values;
}

QUrl WebLink(const QString &value)
{
    return QUrl(value, QUrl::TolerantMode);
}

QUrl MailLink(const QString &value)
{
    return QUrl(QStringLiteral("mailto:") + value, QUrl::TolerantMode);
}

QUrl ResourceLink(const QString &path)
{
    // Built from the file path, so blanks and '#' in a folder name stay part
    // of the path instead of breaking the URL.
    return QUrl::fromLocalFile(g_strResourcesPath + path);
}

void OpenUrl(const QUrl &url)
{
    if (url.isEmpty())
        return;
    UrlOpener::open(url);
}

void MakeLinkLabel(QLabel *label, const QUrl &url, const QString &caption)
{
    const QString urlText = url.toString(QUrl::FullyEncoded);
    // Both go into rich text: escaped, so a '<' or '"' shows as written.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(urlText.toHtmlEscaped(), caption.toHtmlEscaped()));
    if (urlText.isEmpty() || caption.isEmpty()) {
        label->hide();
        return;
    }
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Clicks go through the program's opener rather than Qt's own.
    label->setOpenExternalLinks(false);
    if (!label->property("tarnwickLinkOpener").toBool()) {
        QObject::connect(label, &QLabel::linkActivated, label,
                         [](const QString &link) { OpenUrl(QUrl(link, QUrl::TolerantMode)); });
        label->setProperty("tarnwickLinkOpener", true);
    }
    label->setFont(QFont(QStringLiteral("Lucida Grande"), 12));
    label->show();
}

} // namespace LinkPlist
