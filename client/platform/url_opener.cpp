/*
 * Passes a web address to the installed opener or, when none is set, to the desktop's default
 * handler. The address test runs before both, so an installed opener receives only http and https
 * addresses.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace url_opener {

namespace {

Opener& current() {
    static Opener opener;
    return opener;
}

}  // namespace

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool openExternal(const QUrl& url) {
    if (!isWebUrl(url)) return false;
    if (const auto& opener = current()) return opener(url);
    return QDesktopServices::openUrl(url);
}

void setOpener(Opener opener) { current() = std::move(opener); }

}  // namespace url_opener
