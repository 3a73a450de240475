#include "vmess.h"

namespace {

using P = ProtoUtils;

// Port members may come as numbers or as text; anything unreadable means the default.
long long portOf(const NodeRecord& json) {
    for (const char* key : {"port", "server_port", "add_port"}) {
        const NodeRecord* v = P::field(json, key);
        if (!v) continue;
        if (v->is_number_integer()) return v->get<long long>();
        return P::parseWholeNumber(P::textOf(v)).value_or(443);
    }
    return 443;
}

// The member as it is, moved out of the parsed object; null when absent.
NodeRecord take(NodeRecord& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) return NodeRecord();
    return std::move(*it);
}

bool tlsOn(const NodeRecord* tls) {
    if (!tls) return false;
    if (tls->is_boolean()) return tls->get<bool>();
    if (tls->is_number()) return tls->get<double>() != 0.0;
    return P::textOf(tls) == "1";
}

}  // namespace

std::optional<NodeRecord> Vmess::parseUri(std::string_view link) {
    if (link.size() < 8) return std::nullopt;
    const auto text = P::decodeBase64Flex(P::trim(link.substr(8)));
    if (!text || text->empty()) return std::nullopt;
    NodeRecord json = NodeRecord::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;

    std::string address = P::field(json, "add") ? P::textOf(json, "add") : P::textOf(json, "host");
    NodeRecord r = P::baseRecord("vmess", P::textOf(json, "ps"), std::move(address), portOf(json));
    P::put(r, "uuid", P::textOf(json, "id"));
    NodeRecord raw = P::objectWithRoom(12);
    P::put(raw, "aid", P::parseWholeNumber(P::textOf(json, "aid")).value_or(0));
    NodeRecord scy = take(json, "scy");
    P::put(raw, "scy", scy.is_null() ? NodeRecord("auto") : std::move(scy));
    NodeRecord net = take(json, "net");
    P::put(raw, "net", net.is_null() ? NodeRecord("tcp") : std::move(net));
    for (const char* key : {"type", "host", "path", "tls", "sni", "alpn", "fp"}) P::put(raw, key, take(json, key));
    P::put(r, "rawConfig", std::move(raw));
    return r;
}

std::string Vmess::buildUriV2Board(std::string_view userId, const NodeRecord& entry) {
    const bool tls = tlsOn(P::field(entry, "tls"));
    const NodeRecord& tlsSettings = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    const NodeRecord& settings = P::nestedMapOrEmpty(entry, {"networkSettings", "network_settings"});
    const std::string network = P::field(entry, "network") ? P::textOf(entry, "network") : "tcp";
    const NodeRecord empty = "";

    NodeRecord o = NodeRecord::object();
    o["v"] = "2";
    o["ps"] = P::valueOr(entry, "name", empty);
    o["add"] = P::formatHost(P::textOf(entry, "host"));
    o["port"] = P::textOf(entry, "port");
    o["id"] = userId;
    o["aid"] = "0";
    o["scy"] = "auto";
    o["net"] = network;
    o["type"] = "none";
    o["host"] = "";
    o["path"] = "";
    o["tls"] = tls ? "tls" : "";
    o["fp"] = "chrome";
    if (tls) {
        const NodeRecord* insecure = P::field(tlsSettings, "allow_insecure");
        if (!insecure) insecure = P::field(tlsSettings, "allowInsecure");
        o["allowInsecure"] = insecure ? P::parseWholeNumber(P::textOf(insecure)).value_or(0) : 0;
        const NodeRecord* sni = P::field(tlsSettings, "server_name");
        if (!sni) sni = P::field(tlsSettings, "serverName");
        o["sni"] = sni ? *sni : empty;
    }

    if (network == "tcp") {
        const NodeRecord* header = P::field(settings, "header");
        if (header && header->is_object() && P::textOf(*header, "type") == "http") {
            o["type"] = "http";
            const NodeRecord* request = P::field(*header, "request");
            if (request && request->is_object()) {
                const NodeRecord* headers = P::field(*request, "headers");
                if (headers && headers->is_object()) {
                    if (const NodeRecord* host = P::firstOf(P::field(*headers, "Host"))) o["host"] = *host;
                }
                if (const NodeRecord* path = P::firstOf(P::field(*request, "path"))) o["path"] = *path;
            }
        }
    } else if (network == "ws") {
        o["path"] = P::valueOr(settings, "path", empty);
        const NodeRecord* headers = P::field(settings, "headers");
        if (headers && headers->is_object()) o["host"] = P::valueOr(*headers, "Host", empty);
        if (const NodeRecord* security = P::field(settings, "security")) o["scy"] = *security;
    } else if (network == "grpc") {
        o["path"] = P::valueOr(settings, "serviceName", empty);
    } else if (network == "kcp") {
        if (const NodeRecord* seed = P::field(settings, "seed")) o["path"] = *seed;
        const NodeRecord* header = P::field(settings, "header");
        if (header && header->is_object()) o["type"] = P::valueOr(*header, "type", "none");
    } else if (network == "httpupgrade") {
        o["path"] = P::valueOr(settings, "path", empty);
        o["host"] = P::valueOr(settings, "host", empty);
    } else if (network == "xhttp") {
        o["path"] = P::valueOr(settings, "path", empty);
        o["host"] = P::valueOr(settings, "host", empty);
        o["mode"] = P::valueOr(settings, "mode", "auto");
        if (const NodeRecord* extra = P::field(settings, "extra")) o["extra"] = P::jsonText(*extra);
    }
    return P::vmessLink(o);
}

std::string Vmess::buildUriXboard(std::string_view userId, const NodeRecord& entry) {
    const NodeRecord& s = XboardHelpers::settings(entry);
    const std::string network = P::field(s, "network") ? P::textOf(s, "network") : "tcp";
    const NodeRecord& transport = XboardHelpers::subMap(s, "network_settings");
    const NodeRecord& tlsSettings = XboardHelpers::subMap(s, "tls_settings");

    NodeRecord o = NodeRecord::object();
    o["v"] = "2";
    o["ps"] = P::textOf(entry, "name");
    o["add"] = P::textOf(entry, "host");
    o["port"] = P::textOf(entry, "port");
    o["id"] = XboardHelpers::credential(userId, entry);
    o["aid"] = "0";
    o["net"] = network;
    o["type"] = "none";
    o["host"] = "";
    o["path"] = "";
    o["tls"] = tlsOn(P::field(s, "tls")) ? "tls" : "";
    if (const NodeRecord* sni = P::field(tlsSettings, "server_name")) o["sni"] = *sni;
    if (const auto fp = XboardHelpers::fingerprint(P::field(s, "utls"))) o["fp"] = *fp;

    auto hostWithFallback = [&]() -> NodeRecord {
        if (const NodeRecord* h = P::field(transport, "host")) return *h;
        if (const NodeRecord* h = P::field(entry, "host")) return *h;
        return "";
    };
    if (network == "tcp") {
        const NodeRecord* header = P::field(transport, "header");
        if (header && header->is_object()) {
            const NodeRecord* type = P::field(*header, "type");
            if (type && P::textOf(type) != "none") {
                o["type"] = *type;
                const NodeRecord* request = P::field(*header, "request");
                if (request && request->is_object()) {
                    const NodeRecord* path = P::firstOf(P::field(*request, "path"));
                    o["path"] = path ? *path : NodeRecord("/");
                    const NodeRecord* headers = P::field(*request, "headers");
                    if (headers && headers->is_object()) {
                        if (const NodeRecord* host = P::firstOf(P::field(*headers, "Host"))) o["host"] = *host;
                    }
                }
            }
        }
    } else if (network == "ws") {
        o["type"] = "ws";
        if (const NodeRecord* path = P::field(transport, "path")) o["path"] = *path;
        const NodeRecord* headers = P::field(transport, "headers");
        if (headers && headers->is_object()) {
            if (const NodeRecord* host = P::field(*headers, "Host")) o["host"] = *host;
        }
    } else if (network == "grpc") {
        o["type"] = "grpc";
        if (const NodeRecord* name = P::field(transport, "serviceName")) o["path"] = *name;
    } else if (network == "h2") {
        o["net"] = "h2";
        o["type"] = "h2";
        if (const NodeRecord* path = P::field(transport, "path")) o["path"] = *path;
        if (const NodeRecord* host = P::field(transport, "host")) o["host"] = XboardHelpers::joined(*host);
    } else if (network == "httpupgrade" || network == "xhttp") {
        o["net"] = network;
        o["type"] = network;
        if (const NodeRecord* path = P::field(transport, "path")) o["path"] = *path;
        o["host"] = hostWithFallback();
        if (network == "xhttp") {
            o["mode"] = P::valueOr(transport, "mode", "auto");
            const NodeRecord* extra = P::field(transport, "extra");
            if (extra && extra->is_object() && !extra->empty()) o["extra"] = P::jsonText(*extra);
        }
    }
    return P::vmessLink(o);
}
