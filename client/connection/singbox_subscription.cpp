#include "connection/singbox_subscription.h"

#include "panel/server.h"
#include "platform/app_logger.h"
#include "platform/http_client.h"
#include "services/request.h"
#include "services/singbox/subscription_reader.h"

#include <memory>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("SingboxSubscription");
}  // namespace

namespace {

int g_connectTimeoutMs = 0;
int g_receiveTimeoutMs = 0;

// The settings panel traffic reads (the built-in map unless a test replaced it).
const config::ConfigMap& settings() { return request::detail::settings(); }

}  // namespace

namespace singbox_subscription::seams {
void setDownloadTimeouts(int connectMs, int receiveMs) {
    g_connectTimeoutMs = connectMs;
    g_receiveTimeoutMs = receiveMs;
}
}  // namespace singbox_subscription::seams

QCoro::Task<NodeList> SingboxSubscription::fetchNodes(QString subscriptionUrl, QString userId) {
    if (!panel::server::listsNodes()) co_return co_await fetchNodesFromSubscription(subscriptionUrl);
    try {
        // Throws when the panel client is not set up yet; offline mode rejects the call.
        NodeList native = co_await panel::server::nodes(userId);
        if (!native.empty()) {
            kLog.debug(QStringLiteral("the panel's node list gave ") + QString::number(native.size()) +
                       QStringLiteral(" nodes"));
            co_return applyNameFilter(std::move(native));
        }
        kLog.debug(QStringLiteral("the panel's node list is empty, downloading the subscription"));
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("the panel's node list failed, downloading the subscription: ") +
                   app_logger::redact(QString::fromUtf8(e.what())));
    }
    co_return co_await fetchNodesFromSubscription(subscriptionUrl);
}

QCoro::Task<NodeList> SingboxSubscription::fetchNodesFromSubscription(QString subscriptionUrl) {
    const QString url = subscriptionUrl.trimmed();
    if (url.isEmpty()) throw std::runtime_error("订阅地址为空");
    kLog.debug(QStringLiteral("downloading the subscription"));

    // A client of its own: no panel token, no body envelope, direct connection.
    http::ClientOptions options;
    options.headers = {{"User-Agent", request::cachedUserAgent().value_or(QStringLiteral("MirethClient")).toUtf8()}};
    options.connectTimeoutMs = g_connectTimeoutMs > 0 ? g_connectTimeoutMs : kDownloadConnectTimeoutMs;
    options.receiveTimeoutMs = g_receiveTimeoutMs > 0 ? g_receiveTimeoutMs : kDownloadReceiveTimeoutMs;
    options.responseType = http::ResponseType::bytes;
    const auto client = std::make_shared<http::Client>(std::move(options));
    http::Response reply;
    try {
        reply = co_await client->get(url);
    } catch (const http::HttpError& e) {
        // The error names the URL, whose query carries the subscription token; callers log
        // and show this text, so it leaves here masked.
        throw http::HttpError(e.kind(), app_logger::redact(e.message()), e.response());
    }

    // Bytes that are not UTF-8 spoil only the lines they sit in; the parser leaves those out.
    QString nameFilter = settings().value(QStringLiteral("node_filter"), QString());
    co_return co_await subscription_reader::read(std::move(reply.raw), std::move(nameFilter));
}

NodeList SingboxSubscription::applyNameFilter(NodeList list) {
    return SubscriptionParser::applyNameFilter(std::move(list),
                                               settings().value(QStringLiteral("node_filter"), QString()));
}
