/*
 * Turns a NodeRecord into its stored ordered JSON and back. Writing starts in toJson, which puts
 * the common members and lets std::visit pick the rawConfig overload for the settings held.
 * Reading starts in fromJson, which settles the protocol name first, then has Reader copy each
 * text into the record's own store and fills the matching settings. An absent value is written as
 * null or left out, and member treats both alike, so it reads back as absent. The order of the put
 * calls is the order of keys in the stored form.
 */
#include "models/node_record.h"

#include "models/json_text.h"

#include <nlohmann/json.hpp>
#include <charconv>

namespace {

using Json = nlohmann::ordered_json;

// NodeRecord::protocol() casts the variant's index to NodeProtocol, so the two lists must keep the
// same order. The count and the last pair are checked here; the order of those before is kept by
// hand.
static_assert(std::variant_size_v<NodeSettings> == 6);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(NodeProtocol::AnyTls), NodeSettings>,
                             AnyTlsSettings>);

// ---- writing ----

Json objectWithRoom(std::size_t members) {
    Json object = Json::object();
    // ordered_json holds an object as a vector of pairs, so room can be reserved. The number is a
    // hint: one member more only makes the vector grow.
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

// Keys come in their fixed order and never repeat, so they are appended, not looked up.
void put(Json& object, const char* key, Json value) {
    // This goes past the key search of the object's own insertion, so a key put twice would be
    // written twice.
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

Json text(NodeText value) { return Json(value.str()); }
// None becomes null while an empty text stays "", and reading keeps the two apart.
Json orNull(const NodeTextOpt& value) { return value ? Json(std::string(*value)) : Json(); }
// An absent list would come out as [], so callers test for presence first.
Json listOf(const NodeTextList& list) { return Json(list.strings()); }

Json valueJson(const NodeValue& value) {
    if (value.isAbsent()) return Json();
    if (value.isText()) return Json(std::string(value.textOf()));
    // What is not a text is held as compact JSON and parsed back to its own type: a path of 443 is
    // written as 443, the text "443" as "443".
    return json_text::parseOrDiscarded(value.textOf());
}

// All ten keys are written each time. The values go through valueJson because a vmess member may
// be something other than a text.
Json rawConfig(const VmessSettings& s) {
    Json raw = objectWithRoom(10);
    put(raw, "aid", s.alterId);
    put(raw, "scy", valueJson(s.security));
    put(raw, "net", valueJson(s.network));
    put(raw, "type", valueJson(s.headerType));
    put(raw, "host", valueJson(s.host));
    put(raw, "path", valueJson(s.path));
    put(raw, "tls", valueJson(s.tls));
    put(raw, "sni", valueJson(s.sni));
    put(raw, "alpn", valueJson(s.alpn));
    put(raw, "fp", valueJson(s.fingerprint));
    return raw;
}

Json rawConfig(const VlessSettings& s) {
    Json raw = objectWithRoom(11);
    put(raw, "type", text(s.network));
    put(raw, "security", orNull(s.security));
    put(raw, "sni", orNull(s.sni));
    put(raw, "host", orNull(s.host));
    put(raw, "path", orNull(s.path));
    put(raw, "fp", orNull(s.fingerprint));
    put(raw, "pbk", orNull(s.publicKey));
    put(raw, "sid", orNull(s.shortId));
    put(raw, "flow", orNull(s.flow));
    // The test keeps none (null) apart from a list that is present but empty ([]).
    put(raw, "alpn", s.alpn ? listOf(s.alpn) : Json());
    put(raw, "serviceName", orNull(s.serviceName));
    if (s.insecure) put(raw, "allowInsecure", true);
    return raw;
}

Json rawConfig(const TrojanSettings& s) {
    Json raw = objectWithRoom(11);
    put(raw, "password", text(s.password));
    put(raw, "sni", orNull(s.sni));
    put(raw, "type", text(s.network));
    put(raw, "host", orNull(s.host));
    put(raw, "path", orNull(s.path));
    put(raw, "serviceName", orNull(s.serviceName));
    put(raw, "allowInsecure", s.allowInsecure);
    // With a security, its three companions are written even when null. Without one, the public
    // key and short id are dropped and "fp" appears only if set, so the set of keys depends on
    // this branch.
    if (s.security) {
        put(raw, "security", std::string(*s.security));
        put(raw, "pbk", orNull(s.publicKey));
        put(raw, "sid", orNull(s.shortId));
        put(raw, "fp", orNull(s.fingerprint));
    } else if (s.fingerprint) {
        put(raw, "fp", std::string(*s.fingerprint));
    }
    if (s.alpn) put(raw, "alpn", listOf(s.alpn));
    return raw;
}

Json rawConfig(const ShadowsocksSettings& s) {
    Json raw = objectWithRoom(4);
    put(raw, "method", text(s.method));
    put(raw, "password", text(s.password));
    put(raw, "plugin", orNull(s.plugin));
    put(raw, "plugin_opts", orNull(s.pluginOptions));
    return raw;
}

Json rawConfig(const Hysteria2Settings& s) {
    Json raw = objectWithRoom(5);
    put(raw, "password", text(s.password));
    put(raw, "sni", orNull(s.sni));
    put(raw, "insecure", s.insecure);
    // "obfs" is left out when absent, whereas "obfs_password" is written as null.
    if (s.obfs) put(raw, "obfs", std::string(*s.obfs));
    put(raw, "obfs_password", orNull(s.obfsPassword));
    if (s.ports) put(raw, "mport", std::string(*s.ports));
    if (s.alpn) put(raw, "alpn", listOf(s.alpn));
    return raw;
}

Json rawConfig(const AnyTlsSettings& s) {
    Json raw = objectWithRoom(11);
    put(raw, "password", text(s.password));
    put(raw, "sni", orNull(s.sni));
    put(raw, "fp", orNull(s.fingerprint));
    put(raw, "security", orNull(s.security));
    put(raw, "pbk", orNull(s.publicKey));
    put(raw, "sid", orNull(s.shortId));
    put(raw, "type", text(s.network));
    put(raw, "host", orNull(s.host));
    put(raw, "path", orNull(s.path));
    put(raw, "serviceName", orNull(s.serviceName));
    put(raw, "insecure", s.insecure);
    if (s.alpn) put(raw, "alpn", listOf(s.alpn));
    return raw;
}

// ---- reading ----

// A member that is neither missing nor null.
const Json* member(const Json& map, std::string_view key) {
    // The pointer returned reaches into map, so it must not outlive the map or a change to it.
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

// A text comes back without quotes, anything else as compact JSON: 443 gives "443". Bad UTF-8
// inside a nested value is replaced, so one odd member does not throw and end the reading.
std::string textOf(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return json_text::dump(value, -1, json_text::BadUtf8::replace);
}

// std::from_chars takes a minus but no plus, hence the stripping. The whole text must be used up:
// "+443" gives 443, while "443 ", "4.5" and a number too large for 64 bits give nothing.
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
    // A real is not truncated: 443.0 spells "443.0", which is no whole number, so the fallback is
    // taken. The text "443" gives 443.
    return wholeNumber(textOf(*value)).value_or(fallback);
}

// Only A to Z change, whatever the locale; bytes of other characters pass through.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Strictly a JSON true: 1 and "true" count as false, so such values do not switch on an insecure
// flag.
bool isTrue(const Json& map, std::string_view key) {
    const Json* v = member(map, key);
    return v && v->is_boolean() && v->get<bool>();
}

// The members of one stored record, read into texts of its store.
class Reader {
public:
    explicit Reader(NodeTextStore& texts) : m_texts(texts) {}

    // The text of the first of the keys that is present.
    NodeTextOpt text(const Json& map, std::initializer_list<std::string_view> keys) {
        // The order of the keys is their priority. A null is passed over, but an empty text counts
        // as present and ends the search.
        for (const std::string_view key : keys)
            if (const Json* v = member(map, key)) return textOf(*v);
        return {};
    }
    // The fallback is returned as a bare handle, so its bytes must be in static storage or in a
    // store the record keeps.
    NodeText textOr(const Json& map, std::initializer_list<std::string_view> keys, NodeText fallback) {
        const NodeTextOpt value = text(map, keys);
        return value ? value.text() : fallback;
    }
    NodeText textOf(const Json& value) {
        if (value.is_string()) return m_texts.text(value.get_ref<const std::string&>());
        // The qualified name is needed because this method hides the free function, which makes a
        // temporary string that the store then copies.
        return m_texts.text(::textOf(value));
    }
    // A list member as its elements' texts; nothing when the member is not a list.
    NodeTextList textList(const Json& raw, std::string_view key) {
        const Json* list = member(raw, key);
        if (!list || !list->is_array()) return {};
        // Each element is turned into a string first, since the store walks the list twice, once
        // to count and once to copy. An empty array gives a list that is present with no elements.
        std::vector<std::string> items;
        items.reserve(list->size());
        for (const Json& item : *list) items.push_back(::textOf(item));
        return m_texts.list(items);
    }
    // Unlike text, this remembers whether the value was a text, so valueJson can write a number
    // back as a number.
    NodeValue loose(const Json& raw, std::string_view key) {
        const Json* v = member(raw, key);
        if (!v) return {};
        if (v->is_string()) return m_texts.textValue(v->get_ref<const std::string&>());
        return m_texts.jsonValue(json_text::dump(*v, -1, json_text::BadUtf8::replace));
    }
    NodeText literal(std::string_view text) { return m_texts.text(text); }

private:
    NodeTextStore& m_texts;
};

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
    // Reached only by a value outside the enum. The switch has no default, so compilers that warn
    // about unhandled enumerators point here when a protocol is added.
    return "vless";
}

NodeTextStore& NodeRecord::texts() {
    // After a record is copied the count is 2, so the next text begins a new store. The old one
    // moves in below it, which keeps the handles already in the fields valid. Ask for the store
    // again after copying instead of keeping the reference.
    if (!m_texts || m_texts.use_count() > 1) m_texts = std::make_shared<NodeTextStore>(std::move(m_texts));
    return *m_texts;
}

Json NodeRecord::toJson() const {
    Json r = objectWithRoom(6);
    put(r, "protocol", std::string(nodeProtocolName(protocol())));
    put(r, "name", text(name));
    put(r, "address", text(address));
    put(r, "port", port);
    if (protocol() == NodeProtocol::Vmess || protocol() == NodeProtocol::Vless) put(r, "uuid", text(uuid));
    // The overload is chosen by the type of the settings, so a new alternative does not compile
    // until it has its own rawConfig.
    put(r, "rawConfig", std::visit([](const auto& s) { return rawConfig(s); }, settings));
    return r;
}

std::optional<NodeRecord> NodeRecord::fromJson(const Json& map) {
    if (!map.is_object()) return std::nullopt;
    // Static, so that raw can be a reference in either case; a missing or non-map "rawConfig" then
    // reads as one with no keys.
    static const Json kEmpty = Json::object();
    const Json* rawMember = member(map, "rawConfig");
    const Json& raw = rawMember && rawMember->is_object() ? *rawMember : kEmpty;
    // No protocol means vless, and case does not matter: "VLESS" is read as "vless".
    const std::string protocol = asciiLower(member(map, "protocol") ? textOf(*member(map, "protocol")) : "vless");
    const bool known = protocol == "vmess" || protocol == "vless" || protocol == "trojan" ||
                       protocol == "shadowsocks" || protocol == "ss" || protocol == "hysteria2" || protocol == "hy2" ||
                       protocol == "anytls";
    // Returning here lets the last branch below take AnyTLS without testing for it. The short
    // names "ss" and "hy2" are accepted but written back in full by toJson.
    if (!known) return std::nullopt;

    NodeRecord r;
    // The reader keeps a reference to the store of r, which r alone holds while it is filled, so
    // later calls of r.texts() give the same store.
    Reader read(r.texts());
    r.name = read.textOr(map, {"name"}, {});
    r.address = member(map, "address") ? read.textOf(*member(map, "address")) : read.textOr(raw, {"address"}, {});
    const Json* port = member(map, "port");
    // A port in the record hides the one in "rawConfig" even when it cannot be read: "8443" gives
    // 8443, "abc" gives 443.
    r.port = integerOr(port ? port : member(raw, "port"), 443);
    // Read for every protocol, because trojan and hysteria2 below use it as the password when none
    // is named.
    r.uuid = member(map, "uuid") ? read.textOf(*member(map, "uuid")) : read.textOr(raw, {"id", "uuid"}, {});

    if (protocol == "vmess") {
        VmessSettings s;
        const Json* alterId = member(map, "alterId");
        s.alterId = integerOr(alterId ? alterId : member(raw, "aid"), 0);
        s.security = read.loose(raw, "scy");
        // "type" is no alternative name here, as vmess uses it for the header. With neither key
        // present the value becomes absent, replacing the default "tcp".
        s.network = member(raw, "net") ? read.loose(raw, "net") : read.loose(raw, "network");
        s.headerType = read.loose(raw, "type");
        s.host = read.loose(raw, "host");
        s.path = read.loose(raw, "path");
        s.tls = read.loose(raw, "tls");
        // Consulted only when "tls" is missing or null: {"security": "tls"} then reads as {"tls":
        // "tls"}.
        if (s.tls.isAbsent() && member(raw, "security") && textOf(*member(raw, "security")) == "tls")
            s.tls = r.texts().textValue("tls");
        s.sni = read.loose(raw, "sni");
        s.alpn = read.loose(raw, "alpn");
        s.fingerprint = read.loose(raw, "fp");
        r.settings = s;
    } else if (protocol == "vless") {
        VlessSettings s;
        s.network = read.textOr(raw, {"net", "network", "type"}, s.network);
        // With {"tls": true} alone this yields the text "true", which the next statement turns
        // into "tls".
        s.security = read.text(raw, {"security", "tls", "security_type"});
        // A boolean "tls" turns TLS on whatever the security says, REALITY aside.
        if (isTrue(raw, "tls") && s.security != "reality") s.security = read.literal("tls");
        s.sni = read.text(raw, {"sni"});
        s.host = read.text(raw, {"host"});
        s.path = read.text(raw, {"path"});
        s.fingerprint = read.text(raw, {"fp"});
        s.publicKey = read.text(raw, {"pbk"});
        s.shortId = read.text(raw, {"sid"});
        s.flow = read.text(raw, {"flow"});
        s.alpn = read.textList(raw, "alpn");
        s.serviceName = read.text(raw, {"serviceName"});
        // Any of the three names will do; toJson writes the flag back as "allowInsecure".
        s.insecure = isTrue(raw, "allowInsecure") || isTrue(raw, "insecure") || isTrue(raw, "skip-cert-verify");
        r.settings = s;
    } else if (protocol == "trojan") {
        TrojanSettings s;
        s.password = read.textOr(raw, {"password"}, r.uuid);
        s.sni = read.text(raw, {"sni"});
        s.network = read.textOr(raw, {"net", "network", "type"}, s.network);
        s.host = read.text(raw, {"host"});
        s.path = read.text(raw, {"path"});
        s.serviceName = read.text(raw, {"serviceName"});
        s.allowInsecure = isTrue(raw, "allowInsecure");
        s.security = read.text(raw, {"security"});
        // Read only under a security, matching rawConfig, which writes them only then; a record
        // thus equals the one read back from its stored form.
        if (s.security) {
            s.publicKey = read.text(raw, {"pbk"});
            s.shortId = read.text(raw, {"sid"});
        }
        s.fingerprint = read.text(raw, {"fp"});
        s.alpn = read.textList(raw, "alpn");
        // Cleared after the password may have taken its handle, whose bytes stay in the store.
        // toJson writes no uuid for this protocol, so keeping it would make the record differ from
        // its stored copy.
        r.uuid = {};
        r.settings = s;
    } else if (protocol == "shadowsocks" || protocol == "ss") {
        ShadowsocksSettings s;
        // The fallback is built before the keys are looked up, so its text enters the store even
        // when a method is named.
        s.method = read.textOr(raw, {"method", "cipher"}, read.literal("aes-256-gcm"));
        s.password = read.textOr(raw, {"password"}, {});
        s.plugin = read.text(raw, {"plugin"});
        s.pluginOptions = read.text(raw, {"plugin_opts"});
        r.uuid = {};
        r.settings = s;
    } else if (protocol == "hysteria2" || protocol == "hy2") {
        Hysteria2Settings s;
        // The uuid is the last resort, after "password" and "auth", so it is cleared only further
        // down.
        s.password = read.textOr(raw, {"password", "auth"}, r.uuid);
        s.sni = read.text(raw, {"sni"});
        s.insecure = isTrue(raw, "insecure") || isTrue(raw, "skip-cert-verify");
        s.obfs = read.text(raw, {"obfs"});
        s.obfsPassword = read.text(raw, {"obfs_password", "obfs-password"});
        s.ports = read.text(raw, {"mport", "ports"});
        s.alpn = read.textList(raw, "alpn");
        r.uuid = {};
        r.settings = s;
    } else {
        AnyTlsSettings s;
        s.password = read.textOr(raw, {"password"}, {});
        s.sni = read.text(raw, {"sni"});
        s.fingerprint = read.text(raw, {"fp"});
        s.security = read.text(raw, {"security"});
        s.publicKey = read.text(raw, {"pbk"});
        s.shortId = read.text(raw, {"sid"});
        // The default handle points to a static literal, so it needs no place in the store.
        s.network = read.textOr(raw, {"net", "network", "type"}, s.network);
        s.host = read.text(raw, {"host"});
        s.path = read.text(raw, {"path"});
        s.serviceName = read.text(raw, {"serviceName"});
        s.insecure = isTrue(raw, "insecure");
        s.alpn = read.textList(raw, "alpn");
        r.uuid = {};
        r.settings = s;
    }
    return r;
}
