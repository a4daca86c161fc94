#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QLabel;

// The link property list of the bundle ("TarnwickLink.plist" in the
// Resources folder): support addresses, captions and the update address.
// Nothing of it is kept: every read opens the file anew, so an edited list
// takes effect at the next use. A missing key or file reads as empty.
namespace LinkPlist {

// The value of one key of the list at g_strLinkPlistPath.
QString ReadKey(const QString &key);

// The values of several keys, read through one opening of the file.
QStringList ReadKeys(const QStringList &keys);

// A web link: the value as it stands.
QUrl WebLink(const QString &value);
// A mail link: "mailto:" followed by the value.
QUrl MailLink(const QString &value);
// A file inside the Resources folder, path beginning with "/"; never empty.
QUrl ResourceLink(const QString &path);

// Hands the URL to the desktop; an empty URL opens nothing. Nothing is
// reported either way.
void OpenUrl(const QUrl &url);

// Makes label one link with caption as its text. Shown when both the URL
// and the caption are non-empty, hidden otherwise.
void MakeLinkLabel(QLabel *label, const QUrl &url, const QString &caption);

} // namespace LinkPlist
