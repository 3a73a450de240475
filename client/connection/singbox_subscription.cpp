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

PanelFlavour flavour() {
    return settings().value(QStringLiteral("backend_type")) == QStringLiteral("XBoard") ? PanelFlavour::XBoard
                                                                                        : PanelFlavour::V2Board;
}

}  // namespace

namespace singbox_subscription::seams {
void setDownloadTimeouts(int connectMs, int receiveMs) {
    g_connectTimeoutMs = connectMs;
    g_receiveTimeoutMs = receiveMs;
}
}  // namespace singbox_subscription::seams

QCoro::Task<NodeList> SingboxSubscription::fetchNodes(QString subscriptionUrl, QString userId) {
    // XBoard's node list names no server address or port, so it can never make a node: the
    // subscription is all there is.
    if (flavour() == PanelFlavour::XBoard) co_return co_await fetchNodesFromSubscription(subscriptionUrl);
    try {
        NodeList native = co_await fetchNativeNodes(userId);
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

QCoro::Task<NodeList> SingboxSubscription::fetchNativeNodes(QString userId) {
    // Throws when the panel client is not set up yet; offline mode rejects the call.
    http::Response reply = co_await panel::server::nodes();
    JsonValue body = std::move(reply.body);
    if (body.is_string()) {
        body = JsonValue::parse(body.get_ref<const std::string&>(), nullptr, false);
        if (body.is_discarded()) throw std::runtime_error("FormatException: the node list is not JSON");
    }
    // Named first: temporaries inside a co_await expression are not destroyed reliably by
    // this compiler.
    std::string id = userId.toStdString();
    co_return co_await subscription_reader::readPanelReply(std::move(body), std::move(id), flavour());
}

std::optional<std::string> SingboxSubscription::nativeToUri(std::string_view userId, const JsonValue& entry) {
    return SubscriptionParser::nativeToUri(userId, entry, flavour());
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
    options.responseType = http::ResponseType::plain;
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
