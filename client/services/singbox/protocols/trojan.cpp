#include "trojan.h"

namespace {

using P = ProtoUtils;

long long tlsMode(const NodeRecord* tls, long long fallback) {
    if (!tls) return fallback;
    if (tls->is_number_integer()) return tls->get<long long>();
    if (tls->is_number_float()) return static_cast<long long>(tls->get<double>());
    return P::parseWholeNumber(P::textOf(tls)).value_or(fallback);
}

void setIfPresent(QueryMap& q, std::string_view key, const NodeRecord& map, std::string_view from) {
    if (const NodeRecord* v = P::field(map, from)) q.set(key, *v);
}

std::string link(std::string_view password, const NodeRecord& entry, const QueryMap& q) {
    return "trojan://" + std::string(password) + "@" + P::formatHost(P::textOf(entry, "host")) + ":" +
           P::textOf(entry, "port") + "?" + P::buildQuery(q) + "#" +
           P::encodeComponent(P::textOf(entry, "name"));
}

}  // namespace

std::optional<NodeRecord> Trojan::parseUri(std::string_view uri) {
    auto parts = P::readUriLink(uri);
    if (!parts) return std::nullopt;
    const QueryParams& q = parts->query;
    NodeRecord r = P::baseRecord("trojan", std::move(parts->name), std::move(parts->host), parts->port);
    NodeRecord raw = P::objectWithRoom(12);
    P::put(raw, "password", std::move(parts->userInfo));
    P::put(raw, "sni", q.value("sni"));
    auto type = q.get("type");
    P::put(raw, "type", type ? std::move(*type) : std::string("tcp"));
    for (const char* key : {"host", "path", "serviceName"}) P::put(raw, key, q.value(key));
    P::put(raw, "allowInsecure", P::isTrueText(q.get("allowInsecure")));
    P::put(r, "rawConfig", std::move(raw));
    return r;
}

std::string Trojan::buildUriV2Board(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    NodeRecord serverName = "";
    if (const NodeRecord* v = P::field(entry, "server_name")) {
        serverName = *v;
    } else if (const NodeRecord* t = P::field(tls, "server_name")) {
        serverName = *t;
    }
    const std::string network = P::field(entry, "network") ? P::textOf(entry, "network") : "tcp";
    QueryMap q;
    if (const NodeRecord* v = P::field(entry, "allow_insecure")) {
        q.set("allowInsecure", *v);
    } else {
        q.set("allowInsecure", P::valueOr(tls, "allow_insecure", 0));
    }
    q.set("peer", serverName);
    q.set("sni", serverName);
    q.set("type", network);
    if (network == "grpc" || network == "ws") {
        if (const auto settings = P::nestedMap(entry, {"network_settings", "networkSettings"})) {
            if (network == "grpc") {
                setIfPresent(q, "serviceName", *settings, "serviceName");
            } else {
                setIfPresent(q, "path", *settings, "path");
                const NodeRecord* headers = P::field(*settings, "headers");
                if (headers && headers->is_object()) setIfPresent(q, "host", *headers, "Host");
            }
        }
    }
    P::applyEch(tls, q);
    return link(userId, entry, q);
}

std::string Trojan::buildUriXboard(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& s = XboardHelpers::settings(entry);
    QueryMap q;
    if (tlsMode(P::field(s, "tls"), 1) == 2) {
        const NodeRecord& reality = XboardHelpers::subMap(s, "reality_settings");
        q.set("security", "reality");
        q.set("pbk", P::valueOr(reality, "public_key", ""));
        q.set("sid", P::valueOr(reality, "short_id", ""));
        q.set("sni", P::valueOr(reality, "server_name", ""));
    } else {
        const NodeRecord& tls = XboardHelpers::subMap(s, "tls_settings");
        q.set("allowInsecure", XboardHelpers::flag(P::field(tls, "allow_insecure")) ? "true" : "false");
        const std::string serverName = P::textOf(tls, "server_name");
        if (!serverName.empty()) {
            q.set("peer", serverName);
            q.set("sni", serverName);
        }
    }
    if (const auto fp = XboardHelpers::fingerprint(P::field(s, "utls"))) q.set("fp", *fp);

    const std::string network = P::field(s, "network") ? P::textOf(s, "network") : "tcp";
    const NodeRecord& transport = XboardHelpers::subMap(s, "network_settings");
    auto hostWithFallback = [&]() -> NodeRecord {
        if (const NodeRecord* h = P::field(transport, "host")) return *h;
        if (const NodeRecord* h = P::field(entry, "host")) return *h;
        return "";
    };
    if (network == "ws") {
        q.set("type", "ws");
        setIfPresent(q, "path", transport, "path");
        const NodeRecord* headers = P::field(transport, "headers");
        if (headers && headers->is_object()) setIfPresent(q, "host", *headers, "Host");
    } else if (network == "grpc") {
        q.set("type", "grpc");
        setIfPresent(q, "serviceName", transport, "serviceName");
    } else if (network == "h2") {
        q.set("type", "http");
        setIfPresent(q, "path", transport, "path");
        if (const NodeRecord* host = P::field(transport, "host")) q.set("host", XboardHelpers::joined(*host));
    } else if (network == "httpupgrade" || network == "xhttp") {
        q.set("type", network);
        setIfPresent(q, "path", transport, "path");
        q.set("host", hostWithFallback());
        if (network == "xhttp") {
            q.set("mode", P::valueOr(transport, "mode", "auto"));
            const NodeRecord* extra = P::field(transport, "extra");
            if (extra && extra->is_object() && !extra->empty()) q.set("extra", P::jsonText(*extra));
        }
    }
    return link(XboardHelpers::credential(userId, entry), entry, q);
}
