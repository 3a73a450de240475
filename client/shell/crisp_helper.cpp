#include "shell/crisp_helper.h"

#include "config.h"
#include "platform/url_opener.h"
#include "shell/navigator.h"
#include "shell/route_args.h"

namespace {

// encodeURIComponent: everything but letters, digits and -_.!~*'() as %XX of its UTF-8.
QString encodeComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "-_.!~*'()")); }

QUrl& originOverride() {
    static QUrl origin;
    return origin;
}

}  // namespace

std::optional<QString> CrispHelper::websiteId() {
    auto id = config::config().value(QStringLiteral("crisp_id"));
    if (!id || id->isEmpty()) return std::nullopt;
    return id;
}

QCoro::Task<void> CrispHelper::reset() {
    (void)websiteId();
    co_return;
}

QCoro::Task<void> CrispHelper::open(QObject* context, std::optional<SubscribeData> subscribe) {
    const auto id = websiteId();
    if (id && context) openWebView(*id, std::move(subscribe));
    co_return;
}

void CrispHelper::openWebView(const QString& websiteId, std::optional<SubscribeData> subscribe) {
#if defined(TOVRA_NO_WEB_ENGINE)
    // No embedded browser in this build: the same chat page in the user's browser, through
    // the opener that hands on web addresses only. The plan facts the in-app page passes to
    // the chat's script cannot reach a page in another program.
    url_opener::openExternal(QUrl::fromEncoded(pageUrl(websiteId, subscribe).toLatin1(), QUrl::StrictMode));
#else
    Navigator::instance().push(Route::CrispChat, new CrispChatArgs(websiteId, std::move(subscribe)));
#endif
}

QString CrispHelper::pageUrl(const QString& websiteId, const std::optional<SubscribeData>& subscribe) {
    QString url = serviceOrigin().toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                           QUrl::StripTrailingSlash) +
                  QStringLiteral("/chat/embed/?website_id=") + encodeComponent(websiteId) +
                  QStringLiteral("&locale=zh");
    if (subscribe && !subscribe->email.isEmpty())
        url += QStringLiteral("&user_email=") + encodeComponent(subscribe->email);
    return url;
}

QUrl CrispHelper::serviceOrigin() {
    if (originOverride().isValid() && !originOverride().isEmpty()) return originOverride();
    return QUrl(QStringLiteral("https://go.crisp.chat"));
}

bool CrispHelper::isServiceUrl(const QUrl& url) {
    const QUrl origin = serviceOrigin();
    return url.isValid() && url.scheme() == origin.scheme() &&
           url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80);
}

namespace crisp_seams {
void setServiceOrigin(const QUrl& origin) { originOverride() = origin; }
}  // namespace crisp_seams
