#include "vless.h"

namespace {

using P = ProtoUtils;

// The panel's TLS mode: 0 none, 2 REALITY, anything else TLS.
long long tlsMode(const NodeRecord* tls, long long fallback) {
    if (!tls) return fallback;
    if (tls->is_number_integer()) return tls->get<long long>();
    if (tls->is_number_float()) return static_cast<long long>(tls->get<double>());
    return P::parseWholeNumber(P::textOf(tls)).value_or(fallback);
}

void setIfPresent(QueryMap& q, std::string_view key, const NodeRecord& map, std::string_view from) {
    if (const NodeRecord* v = P::field(map, from)) q.set(key, *v);
}

}  // namespace

std::optional<NodeRecord> Vless::parseUri(std::string_view link) {
    auto parts = P::readUriLink(link);
    if (!parts) return std::nullopt;
    const QueryParams& q = parts->query;
    NodeRecord r = P::baseRecord("vless", std::move(parts->name), std::move(parts->host), parts->port);
    P::put(r, "uuid", std::move(parts->userInfo));
    NodeRecord raw = P::objectWithRoom(12);
    auto type = q.get("type");
    P::put(raw, "type", type ? std::move(*type) : std::string("tcp"));
    for (const char* key : {"security", "sni", "host", "path", "fp", "pbk", "sid", "flow"}) P::put(raw, key, q.value(key));
    if (const auto alpn = q.get("alpn")) {
        NodeRecord list = NodeRecord::array();
        size_t start = 0;
        while (true) {
            const size_t comma = alpn->find(',', start);
            list.push_back(alpn->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        P::put(raw, "alpn", std::move(list));
    } else {
        P::put(raw, "alpn", nullptr);
    }
    P::put(raw, "serviceName", q.value("serviceName"));
    P::put(r, "rawConfig", std::move(raw));
    return r;
}

std::string Vless::buildUriV2Board(std::string_view userId, const NodeRecord& entry) {
    const long long mode = tlsMode(P::field(entry, "tls"), 0);
    const NodeRecord& tls = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    const NodeRecord empty = "";
    QueryMap q;
    q.set("type", P::valueOr(entry, "network", "tcp"));
    q.set("encryption", "none");
    q.set("host", empty);
    q.set("path", empty);
    q.set("headerType", "none");
    q.set("quicSecurity", "none");
    q.set("serviceName", empty);
    q.set("security", mode == 0 ? "" : mode == 2 ? "reality" : "tls");
    q.set("flow", P::valueOr(entry, "flow", empty));
    q.set("fp", P::valueOr(tls, "fingerprint", "chrome"));
    q.set("insecure", P::valueOr(tls, "allow_insecure", 0));
    if (mode != 0) q.set("sni", P::valueOr(tls, "server_name", empty));
    if (mode == 2) {
        q.set("pbk", P::valueOr(tls, "public_key", empty));
        q.set("sid", P::valueOr(tls, "short_id", empty));
    }
    P::applyEch(tls, q);
    const NodeRecord* encryption = P::field(entry, "encryption");
    const NodeRecord* pq = P::field(entry, "encryption_settings");
    if (encryption && encryption->is_string() && *encryption == "mlkem768x25519plus" && pq && pq->is_object()) {
        std::string text = "mlkem768x25519plus.";
        const NodeRecord pqMode = P::valueOr(*pq, "mode", "native");
        const NodeRecord rtt = P::valueOr(*pq, "rtt", "1rtt");
        text += P::textOf(&pqMode) + "." + P::textOf(&rtt);
        const std::string padding = P::textOf(*pq, "client_padding");
        if (!padding.empty()) text += "." + padding;
        text += "." + P::textOf(*pq, "password");
        q.set("encryption", text);
    }
    P::configureNetworkSettings(entry, q);
    return P::buildUriString(userId, entry, q);
}

std::string Vless::buildUriXboard(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& s = XboardHelpers::settings(entry);
    const NodeRecord network = P::valueOr(s, "network", "tcp");
    const std::string net = P::textOf(&network);
    const NodeRecord& transport = XboardHelpers::subMap(s, "network_settings");

    std::string encryption = "none";
    const NodeRecord* enc = P::field(s, "encryption");
    if (enc && enc->is_object() && XboardHelpers::flag(P::field(*enc, "enabled"))) {
        encryption = P::field(*enc, "encryption") ? P::textOf(*enc, "encryption") : "none";
    }
    QueryMap q;
    q.set("mode", "multi");
    q.set("security", "");
    q.set("encryption", encryption);
    q.set("type", network);
    q.set("flow", P::valueOr(s, "flow", ""));
    const auto fp = XboardHelpers::fingerprint(P::field(s, "utls"));
    const long long mode = tlsMode(P::field(s, "tls"), 0);
    if (mode == 1) {
        const NodeRecord& tls = XboardHelpers::subMap(s, "tls_settings");
        q.set("security", "tls");
        if (fp) q.set("fp", *fp);
        setIfPresent(q, "sni", tls, "server_name");
        if (XboardHelpers::flag(P::field(tls, "allow_insecure"))) q.set("allowInsecure", "1");
    } else if (mode == 2) {
        const NodeRecord& reality = XboardHelpers::subMap(s, "reality_settings");
        q.set("security", "reality");
        q.set("pbk", P::valueOr(reality, "public_key", ""));
        q.set("sid", P::valueOr(reality, "short_id", ""));
        const NodeRecord serverName = P::valueOr(reality, "server_name", "");
        q.set("sni", serverName);
        q.set("servername", serverName);
        q.set("spx", "/");
        if (fp) q.set("fp", *fp);
    }

    auto hostWithFallback = [&]() -> NodeRecord {
        if (const NodeRecord* h = P::field(transport, "host")) return *h;
        if (const NodeRecord* h = P::field(entry, "host")) return *h;
        return "";
    };
    if (net == "ws") {
        setIfPresent(q, "path", transport, "path");
        const NodeRecord* headers = P::field(transport, "headers");
        if (headers && headers->is_object()) setIfPresent(q, "host", *headers, "Host");
    } else if (net == "grpc") {
        setIfPresent(q, "serviceName", transport, "serviceName");
    } else if (net == "h2") {
        q.set("type", "http");
        setIfPresent(q, "path", transport, "path");
        if (const NodeRecord* host = P::field(transport, "host")) q.set("host", XboardHelpers::joined(*host));
    } else if (net == "kcp") {
        const NodeRecord* header = P::field(transport, "header");
        const NodeRecord* type = header && header->is_object() ? P::field(*header, "type") : nullptr;
        q.set("headerType", type ? *type : NodeRecord("none"));
        setIfPresent(q, "seed", transport, "seed");
    } else if (net == "httpupgrade" || net == "xhttp") {
        setIfPresent(q, "path", transport, "path");
        q.set("host", hostWithFallback());
        if (net == "xhttp") {
            q.set("mode", P::valueOr(transport, "mode", "auto"));
            const NodeRecord* extra = P::field(transport, "extra");
            if (extra && extra->is_object() && !extra->empty()) q.set("extra", P::jsonText(*extra));
        }
    }

    std::string out = "vless://" + XboardHelpers::credential(userId, entry) + "@" +
                      P::formatHost(P::textOf(entry, "host")) + ":" + P::textOf(entry, "port") + "?" +
                      P::buildQuery(q) + "#" + P::encodeComponent(P::textOf(entry, "name"));
    return out;
}
