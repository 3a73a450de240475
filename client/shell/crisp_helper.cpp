#include "shell/crisp_helper.h"

#include "config.h"
#include "shell/navigator.h"
#include "shell/route_args.h"

namespace {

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
    Navigator::instance().push(Route::CrispChat, new CrispChatArgs(websiteId, std::move(subscribe)));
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
