#include "vmess.h"

#include "flat_json.h"

namespace {

using P = ProtoUtils;

// The members of the link's JSON as the record is built from them, read from the full
// parser's tree or from the one-pass reader; both give the same record.
class TreeSource {
public:
    explicit TreeSource(const JsonValue& json) : m_json(json) {}
    bool present(const char* key) const { return P::field(m_json, key) != nullptr; }
    std::string text(const char* key) const { return P::textOf(m_json, key); }
    NodeValue loose(const char* key) const {
        const JsonValue* v = P::field(m_json, key);
        return v ? NodeValue::fromJson(*v) : NodeValue();
    }
    std::optional<long long> integer(const char* key) const {
        const JsonValue* v = P::field(m_json, key);
        if (v && v->is_number_integer()) return v->get<long long>();
        return std::nullopt;
    }

private:
    const JsonValue& m_json;
};

class FlatSource {
public:
    explicit FlatSource(const FlatJsonObject& object) : m_object(object) {}
    bool present(const char* key) const { return get(key) != nullptr; }
    std::string text(const char* key) const {
        const FlatJsonObject::Value* v = get(key);
        if (!v) return {};
        switch (v->kind) {
        case FlatJsonObject::Kind::Text: return std::string(v->text);
        case FlatJsonObject::Kind::Integer: return std::to_string(v->integer);
        case FlatJsonObject::Kind::Boolean: return v->boolean ? "true" : "false";
        case FlatJsonObject::Kind::Null: break;
        }
        return {};
    }
    NodeValue loose(const char* key) const {
        const FlatJsonObject::Value* v = get(key);
        if (!v) return {};
        if (v->kind == FlatJsonObject::Kind::Text) return NodeValue::text(std::string(v->text));
        return NodeValue::fromCompactJson(text(key));
    }
    std::optional<long long> integer(const char* key) const {
        const FlatJsonObject::Value* v = get(key);
        if (v && v->kind == FlatJsonObject::Kind::Integer) return v->integer;
        return std::nullopt;
    }

private:
    // Present and not null.
    const FlatJsonObject::Value* get(const char* key) const {
        const FlatJsonObject::Value* v = m_object.find(key);
        return v && v->kind != FlatJsonObject::Kind::Null ? v : nullptr;
    }
    const FlatJsonObject& m_object;
};

// Port members may come as numbers or as text; anything unreadable means the default.
template <class Source>
long long portOf(const Source& json) {
    for (const char* key : {"port", "server_port", "add_port"}) {
        if (!json.present(key)) continue;
        if (const auto port = json.integer(key)) return *port;
        return P::parseWholeNumber(json.text(key)).value_or(443);
    }
    return 443;
}

template <class Source>
NodeRecord recordOf(const Source& json) {
    VmessSettings s;
    s.alterId = P::parseWholeNumber(json.text("aid")).value_or(0);
    if (json.present("scy")) s.security = json.loose("scy");
    if (json.present("net")) s.network = json.loose("net");
    s.headerType = json.loose("type");
    s.host = json.loose("host");
    s.path = json.loose("path");
    s.tls = json.loose("tls");
    s.sni = json.loose("sni");
    s.alpn = json.loose("alpn");
    s.fingerprint = json.loose("fp");
    std::string address = json.present("add") ? json.text("add") : json.text("host");
    NodeRecord r = P::baseRecord(json.text("ps"), std::move(address), portOf(json), std::move(s));
    r.uuid = json.text("id");
    return r;
}

bool tlsOn(const JsonValue* tls) {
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
    if (const auto flat = FlatJsonObject::read(*text)) return recordOf(FlatSource(*flat));
    const JsonValue json = JsonValue::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return recordOf(TreeSource(json));
}

namespace {

outbound::TransportSource transportOf(const VmessSettings& s) {
    // The network is "net"; a record without one falls back to its header type.
    const NodeValue& network = s.network.isAbsent() ? s.headerType : s.network;
    return {network.isAbsent() ? std::string_view("tcp") : std::string_view(network.textOf()),
            s.headerType.textOf(), s.host, s.path, {}};
}

// Where the server name comes from: "sni", else "host", else the server.
const NodeValue* serverNameSource(const VmessSettings& s) {
    if (!s.sni.isAbsent()) return &s.sni;
    if (!s.host.isAbsent()) return &s.host;
    return nullptr;
}

}  // namespace

outbound::Fault Vmess::outboundFault(const NodeRecord& node, const VmessSettings& s) {
    if (auto fault = outbound::serverFault(node)) return fault;
    if (node.uuid.empty()) return "no user id";
    // Members taken from the link keep their JSON type; the core reads these as texts.
    if (!s.security.isAbsent() && !s.security.isText()) return "the vmess security is not text";
    if (s.tls.isText("tls")) {
        if (const NodeValue* name = serverNameSource(s); name && !name->isText()) return "the server name is not text";
    }
    return outbound::transportFault(transportOf(s));
}

void Vmess::writeOutbound(outbound::JsonOut& w, const NodeRecord& node, const VmessSettings& s, std::string_view tag) {
    outbound::begin(w, "vmess", tag, node);
    w.member("uuid", node.uuid);
    w.member("alter_id", s.alterId);
    outbound::memberOr(w, "security", s.security, "auto");
    w.member("domain_resolver", "dns-local");
    if (s.tls.isText("tls")) {
        w.key("tls");
        w.beginObject();
        w.member("enabled", true);
        outbound::serverName(w, {s.sni, s.host}, node);
        w.endObject();
    }
    outbound::writeTransport(w, transportOf(s));
    w.endObject();
}

std::string Vmess::buildUriV2Board(std::string_view userId, const JsonValue& entry) {
    const bool tls = tlsOn(P::field(entry, "tls"));
    const JsonValue& tlsSettings = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    const JsonValue& settings = P::nestedMapOrEmpty(entry, {"networkSettings", "network_settings"});
    const std::string network = P::field(entry, "network") ? P::textOf(entry, "network") : "tcp";
    const JsonValue empty = "";

    JsonValue o = JsonValue::object();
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
        const JsonValue* insecure = P::field(tlsSettings, "allow_insecure");
        if (!insecure) insecure = P::field(tlsSettings, "allowInsecure");
        o["allowInsecure"] = insecure ? P::parseWholeNumber(P::textOf(insecure)).value_or(0) : 0;
        const JsonValue* sni = P::field(tlsSettings, "server_name");
        if (!sni) sni = P::field(tlsSettings, "serverName");
        o["sni"] = sni ? *sni : empty;
    }

    if (network == "tcp") {
        const JsonValue* header = P::field(settings, "header");
        if (header && header->is_object() && P::textOf(*header, "type") == "http") {
            o["type"] = "http";
            const JsonValue* request = P::field(*header, "request");
            if (request && request->is_object()) {
                const JsonValue* headers = P::field(*request, "headers");
                if (headers && headers->is_object()) {
                    if (const JsonValue* host = P::firstOf(P::field(*headers, "Host"))) o["host"] = *host;
                }
                if (const JsonValue* path = P::firstOf(P::field(*request, "path"))) o["path"] = *path;
            }
        }
    } else if (network == "ws") {
        o["path"] = P::valueOr(settings, "path", empty);
        const JsonValue* headers = P::field(settings, "headers");
        if (headers && headers->is_object()) o["host"] = P::valueOr(*headers, "Host", empty);
        if (const JsonValue* security = P::field(settings, "security")) o["scy"] = *security;
    } else if (network == "grpc") {
        o["path"] = P::valueOr(settings, "serviceName", empty);
    } else if (network == "kcp") {
        if (const JsonValue* seed = P::field(settings, "seed")) o["path"] = *seed;
        const JsonValue* header = P::field(settings, "header");
        if (header && header->is_object()) o["type"] = P::valueOr(*header, "type", "none");
    } else if (network == "httpupgrade") {
        o["path"] = P::valueOr(settings, "path", empty);
        o["host"] = P::valueOr(settings, "host", empty);
    } else if (network == "xhttp") {
        o["path"] = P::valueOr(settings, "path", empty);
        o["host"] = P::valueOr(settings, "host", empty);
        o["mode"] = P::valueOr(settings, "mode", "auto");
        if (const JsonValue* extra = P::field(settings, "extra")) o["extra"] = P::jsonText(*extra);
    }
    return P::vmessLink(o);
}

std::string Vmess::buildUriXboard(std::string_view userId, const JsonValue& entry) {
    const JsonValue& s = XboardHelpers::settings(entry);
    const std::string network = P::field(s, "network") ? P::textOf(s, "network") : "tcp";
    const JsonValue& transport = XboardHelpers::subMap(s, "network_settings");
    const JsonValue& tlsSettings = XboardHelpers::subMap(s, "tls_settings");

    JsonValue o = JsonValue::object();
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
    if (const JsonValue* sni = P::field(tlsSettings, "server_name")) o["sni"] = *sni;
    if (const auto fp = XboardHelpers::fingerprint(P::field(s, "utls"))) o["fp"] = *fp;

    auto hostWithFallback = [&]() -> JsonValue {
        if (const JsonValue* h = P::field(transport, "host")) return *h;
        if (const JsonValue* h = P::field(entry, "host")) return *h;
        return "";
    };
    if (network == "tcp") {
        const JsonValue* header = P::field(transport, "header");
        if (header && header->is_object()) {
            const JsonValue* type = P::field(*header, "type");
            if (type && P::textOf(type) != "none") {
                o["type"] = *type;
                const JsonValue* request = P::field(*header, "request");
                if (request && request->is_object()) {
                    const JsonValue* path = P::firstOf(P::field(*request, "path"));
                    o["path"] = path ? *path : JsonValue("/");
                    const JsonValue* headers = P::field(*request, "headers");
                    if (headers && headers->is_object()) {
                        if (const JsonValue* host = P::firstOf(P::field(*headers, "Host"))) o["host"] = *host;
                    }
                }
            }
        }
    } else if (network == "ws") {
        o["type"] = "ws";
        if (const JsonValue* path = P::field(transport, "path")) o["path"] = *path;
        const JsonValue* headers = P::field(transport, "headers");
        if (headers && headers->is_object()) {
            if (const JsonValue* host = P::field(*headers, "Host")) o["host"] = *host;
        }
    } else if (network == "grpc") {
        o["type"] = "grpc";
        if (const JsonValue* name = P::field(transport, "serviceName")) o["path"] = *name;
    } else if (network == "h2") {
        o["net"] = "h2";
        o["type"] = "h2";
        if (const JsonValue* path = P::field(transport, "path")) o["path"] = *path;
        if (const JsonValue* host = P::field(transport, "host")) o["host"] = XboardHelpers::joined(*host);
    } else if (network == "httpupgrade" || network == "xhttp") {
        o["net"] = network;
        o["type"] = network;
        if (const JsonValue* path = P::field(transport, "path")) o["path"] = *path;
        o["host"] = hostWithFallback();
        if (network == "xhttp") {
            o["mode"] = P::valueOr(transport, "mode", "auto");
            const JsonValue* extra = P::field(transport, "extra");
            if (extra && extra->is_object() && !extra->empty()) o["extra"] = P::jsonText(*extra);
        }
    }
    return P::vmessLink(o);
}
