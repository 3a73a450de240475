#pragma once
// Hands a URL to the system's browser. Tests install their own opener.
#include <QUrl>

#include <functional>

namespace url_opener {

using Opener = std::function<bool(const QUrl&)>;

// Only http and https addresses are ever passed on; anything else is refused (false), so
// an answer from outside cannot start a local program or open a file.
bool openExternal(const QUrl& url);
bool isWebUrl(const QUrl& url);
// nullptr: the system's browser.
void setOpener(Opener opener);

}  // namespace url_opener
