#include "models/node_record.h"

#include <nlohmann/json.hpp>
#include <charconv>

namespace {

using Json = nlohmann::ordered_json;

static_assert(std::variant_size_v<NodeSettings> == 6);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(NodeProtocol::AnyTls), NodeSettings>,
                             AnyTlsSettings>);

// ---- writing ----

Json objectWithRoom(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

// Keys come in their fixed order and never repeat, so they are appended, not looked up.
void put(Json& object, const char* key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

Json rawConfig(const VmessSettings& s) {
    Json raw = objectWithRoom(10);
    put(raw, "aid", s.alterId);
    put(raw, "scy", s.security.toJson());
    put(raw, "net", s.network.toJson());
    put(raw, "type", s.headerType.toJson());
    put(raw, "host", s.host.toJson());
    put(raw, "path", s.path.toJson());
    put(raw, "tls", s.tls.toJson());
    put(raw, "sni", s.sni.toJson());
    put(raw, "alpn", s.alpn.toJson());
    put(raw, "fp", s.fingerprint.toJson());
    return raw;
}

Json rawConfig(const VlessSettings& s) {
    Json raw = objectWithRoom(11);
    put(raw, "type", s.network);
    put(raw, "security", orNull(s.security));
    put(raw, "sni", orNull(s.sni));
    put(raw, "host", orNull(s.host));
    put(raw, "path", orNull(s.path));
    put(raw, "fp", orNull(s.fingerprint));
    put(raw, "pbk", orNull(s.publicKey));
    put(raw, "sid", orNull(s.shortId));
    put(raw, "flow", orNull(s.flow));
    put(raw, "alpn", s.alpn ? Json(*s.alpn) : Json());
    put(raw, "serviceName", orNull(s.serviceName));
    if (s.insecure) put(raw, "allowInsecure", true);
    return raw;
}

Json rawConfig(const TrojanSettings& s) {
    Json raw = objectWithRoom(11);
    put(raw, "password", s.password);
    put(raw, "sni", orNull(s.sni));
    put(raw, "type", s.network);
    put(raw, "host", orNull(s.host));
    put(raw, "path", orNull(s.path));
    put(raw, "serviceName", orNull(s.serviceName));
    put(raw, "allowInsecure", s.allowInsecure);
    if (s.security) {
        put(raw, "security", *s.security);
        put(raw, "pbk", orNull(s.publicKey));
        put(raw, "sid", orNull(s.shortId));
        put(raw, "fp", orNull(s.fingerprint));
    } else if (s.fingerprint) {
        put(raw, "fp", *s.fingerprint);
    }
    if (s.alpn) put(raw, "alpn", *s.alpn);
    return raw;
}

Json rawConfig(const ShadowsocksSettings& s) {
    Json raw = objectWithRoom(4);
    put(raw, "method", s.method);
    put(raw, "password", s.password);
    put(raw, "plugin", orNull(s.plugin));
    put(raw, "plugin_opts", orNull(s.pluginOptions));
    return raw;
}

Json rawConfig(const Hysteria2Settings& s) {
    Json raw = objectWithRoom(5);
    put(raw, "password", s.password);
    put(raw, "sni", orNull(s.sni));
    put(raw, "insecure", s.insecure);
    if (s.obfs) put(raw, "obfs", *s.obfs);
    put(raw, "obfs_password", orNull(s.obfsPassword));
    if (s.ports) put(raw, "mport", *s.ports);
    if (s.alpn) put(raw, "alpn", *s.alpn);
    return raw;
}

Json rawConfig(const AnyTlsSettings& s) {
    Json raw = objectWithRoom(11);
    put(raw, "password", s.password);
    put(raw, "sni", orNull(s.sni));
    put(raw, "fp", orNull(s.fingerprint));
    put(raw, "security", orNull(s.security));
    put(raw, "pbk", orNull(s.publicKey));
    put(raw, "sid", orNull(s.shortId));
    put(raw, "type", s.network);
    put(raw, "host", orNull(s.host));
    put(raw, "path", orNull(s.path));
    put(raw, "serviceName", orNull(s.serviceName));
    put(raw, "insecure", s.insecure);
    if (s.alpn) put(raw, "alpn", *s.alpn);
    return raw;
}

// ---- reading ----

// A member that is neither missing nor null.
const Json* member(const Json& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string textOf(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The text of the first of the keys that is present.
std::optional<std::string> text(const Json& map, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys)
        if (const Json* v = member(map, key)) return textOf(*v);
    return std::nullopt;
}

std::string textOr(const Json& map, std::initializer_list<std::string_view> keys, std::string fallback) {
    auto value = text(map, keys);
    return value ? std::move(*value) : std::move(fallback);
}

bool isTrue(const Json& map, std::string_view key) {
    const Json* v = member(map, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An integer unchanged, else the whole number its text spells, else the fallback.
std::int64_t integerOr(const Json* value, std::int64_t fallback) {
    if (!value) return fallback;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return wholeNumber(textOf(*value)).value_or(fallback);
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A list member as its elements' texts; nothing when the member is not a list.
std::optional<std::vector<std::string>> textList(const Json& raw, std::string_view key) {
    const Json* list = member(raw, key);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const Json& item : *list) out.push_back(textOf(item));
    return out;
}

NodeValue loose(const Json& raw, std::string_view key) {
    const Json* v = member(raw, key);
    return v ? NodeValue::fromJson(*v) : NodeValue();
}

}  // namespace

std::string_view nodeProtocolName(NodeProtocol protocol) {
    switch (protocol) {
    case NodeProtocol::Vmess: return "vmess";
    case NodeProtocol::Vless: return "vless";
    case NodeProtocol::Trojan: return "trojan";
    case NodeProtocol::Shadowsocks: return "shadowsocks";
    case NodeProtocol::Hysteria2: return "hysteria2";
    case NodeProtocol::AnyTls: return "anytls";
    }
    return "vless";
}

NodeValue NodeValue::text(std::string value) {
    NodeValue v;
    v.m_kind = Kind::Text;
    v.m_data = std::move(value);
    return v;
}

NodeValue NodeValue::fromJson(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return text(value.get_ref<const std::string&>());
    NodeValue v;
    v.m_kind = Kind::Json;
    v.m_data = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return v;
}

NodeValue NodeValue::fromCompactJson(std::string json) {
    NodeValue v;
    v.m_kind = Kind::Json;
    v.m_data = std::move(json);
    return v;
}

Json NodeValue::toJson() const {
    switch (m_kind) {
    case Kind::Absent: return Json();
    case Kind::Text: return Json(m_data);
    case Kind::Json: return Json::parse(m_data, nullptr, false);
    }
    return Json();
}

Json NodeRecord::toJson() const {
    Json r = objectWithRoom(6);
    put(r, "protocol", std::string(nodeProtocolName(protocol())));
    put(r, "name", name);
    put(r, "address", address);
    put(r, "port", port);
    if (protocol() == NodeProtocol::Vmess || protocol() == NodeProtocol::Vless) put(r, "uuid", uuid);
    put(r, "rawConfig", std::visit([](const auto& s) { return rawConfig(s); }, settings));
    return r;
}

std::optional<NodeRecord> NodeRecord::fromJson(const Json& map) {
    if (!map.is_object()) return std::nullopt;
    static const Json kEmpty = Json::object();
    const Json* rawMember = member(map, "rawConfig");
    const Json& raw = rawMember && rawMember->is_object() ? *rawMember : kEmpty;

    NodeRecord r;
    r.name = textOr(map, {"name"}, {});
    r.address = member(map, "address") ? textOf(*member(map, "address")) : textOr(raw, {"address"}, {});
    const Json* port = member(map, "port");
    r.port = integerOr(port ? port : member(raw, "port"), 443);
    r.uuid = member(map, "uuid") ? textOf(*member(map, "uuid")) : textOr(raw, {"id", "uuid"}, {});

    const std::string protocol = asciiLower(textOr(map, {"protocol"}, "vless"));
    if (protocol == "vmess") {
        VmessSettings s;
        const Json* alterId = member(map, "alterId");
        s.alterId = integerOr(alterId ? alterId : member(raw, "aid"), 0);
        s.security = loose(raw, "scy");
        s.network = member(raw, "net") ? loose(raw, "net") : loose(raw, "network");
        s.headerType = loose(raw, "type");
        s.host = loose(raw, "host");
        s.path = loose(raw, "path");
        s.tls = loose(raw, "tls");
        if (s.tls.isAbsent() && member(raw, "security") && textOf(*member(raw, "security")) == "tls")
            s.tls = NodeValue::text("tls");
        s.sni = loose(raw, "sni");
        s.alpn = loose(raw, "alpn");
        s.fingerprint = loose(raw, "fp");
        r.settings = std::move(s);
    } else if (protocol == "vless") {
        VlessSettings s;
        s.network = textOr(raw, {"net", "network", "type"}, "tcp");
        s.security = text(raw, {"security", "tls", "security_type"});
        // A boolean "tls" turns TLS on whatever the security says, REALITY aside.
        if (isTrue(raw, "tls") && s.security != "reality") s.security = "tls";
        s.sni = text(raw, {"sni"});
        s.host = text(raw, {"host"});
        s.path = text(raw, {"path"});
        s.fingerprint = text(raw, {"fp"});
        s.publicKey = text(raw, {"pbk"});
        s.shortId = text(raw, {"sid"});
        s.flow = text(raw, {"flow"});
        s.alpn = textList(raw, "alpn");
        s.serviceName = text(raw, {"serviceName"});
        s.insecure = isTrue(raw, "allowInsecure") || isTrue(raw, "insecure") || isTrue(raw, "skip-cert-verify");
        r.settings = std::move(s);
    } else if (protocol == "trojan") {
        TrojanSettings s;
        s.password = textOr(raw, {"password"}, r.uuid);
        s.sni = text(raw, {"sni"});
        s.network = textOr(raw, {"net", "network", "type"}, "tcp");
        s.host = text(raw, {"host"});
        s.path = text(raw, {"path"});
        s.serviceName = text(raw, {"serviceName"});
        s.allowInsecure = isTrue(raw, "allowInsecure");
        s.security = text(raw, {"security"});
        if (s.security) {
            s.publicKey = text(raw, {"pbk"});
            s.shortId = text(raw, {"sid"});
        }
        s.fingerprint = text(raw, {"fp"});
        s.alpn = textList(raw, "alpn");
        r.uuid.clear();
        r.settings = std::move(s);
    } else if (protocol == "shadowsocks" || protocol == "ss") {
        ShadowsocksSettings s;
        s.method = textOr(raw, {"method", "cipher"}, "aes-256-gcm");
        s.password = textOr(raw, {"password"}, {});
        s.plugin = text(raw, {"plugin"});
        s.pluginOptions = text(raw, {"plugin_opts"});
        r.uuid.clear();
        r.settings = std::move(s);
    } else if (protocol == "hysteria2" || protocol == "hy2") {
        Hysteria2Settings s;
        s.password = textOr(raw, {"password", "auth"}, r.uuid);
        s.sni = text(raw, {"sni"});
        s.insecure = isTrue(raw, "insecure") || isTrue(raw, "skip-cert-verify");
        s.obfs = text(raw, {"obfs"});
        s.obfsPassword = text(raw, {"obfs_password", "obfs-password"});
        s.ports = text(raw, {"mport", "ports"});
        s.alpn = textList(raw, "alpn");
        r.uuid.clear();
        r.settings = std::move(s);
    } else if (protocol == "anytls") {
        AnyTlsSettings s;
        s.password = textOr(raw, {"password"}, {});
        s.sni = text(raw, {"sni"});
        s.fingerprint = text(raw, {"fp"});
        s.security = text(raw, {"security"});
        s.publicKey = text(raw, {"pbk"});
        s.shortId = text(raw, {"sid"});
        s.network = textOr(raw, {"net", "network", "type"}, "tcp");
        s.host = text(raw, {"host"});
        s.path = text(raw, {"path"});
        s.serviceName = text(raw, {"serviceName"});
        s.insecure = isTrue(raw, "insecure");
        s.alpn = textList(raw, "alpn");
        r.uuid.clear();
        r.settings = std::move(s);
    } else {
        return std::nullopt;
    }
    return r;
}
