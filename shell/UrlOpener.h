#pragma once

#include <QUrl>

#include <functional>

// Opens web links, mail links and documents with the desktop's default
// application. Every window goes through here so tests can capture what
// would be opened instead of starting a browser.
namespace UrlOpener {

using Handler = std::function<bool(const QUrl &)>;

// Opens the URL (through the handler when one is set); returns whether the
// desktop accepted it.
bool open(const QUrl &url);

// Replaces the desktop opener; an empty handler puts it back.
void setHandler(Handler handler);

} // namespace UrlOpener
