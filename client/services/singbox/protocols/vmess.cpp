#include "vmess.h"

#include "flat_json.h"
#include "models/json_text.h"
#include "services/singbox/json_out.h"

#include <nlohmann/json.hpp>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

using P = ProtoUtils;

// The members of the link's JSON that a record is built from.
enum class Key : unsigned char {
    Aid,
    Scy,
    Net,
    Type,
    Host,
    Path,
    Tls,
    Sni,
    Alpn,
    Fp,
    Add,
    Ps,
    Id,
    Port,
    ServerPort,
    AddPort
};
constexpr std::size_t kKeyCount = 16;
constexpr std::string_view kKeyNames[kKeyCount] = {"aid", "scy",  "net",         "type",    "host", "path",
                                                   "tls", "sni",  "alpn",        "fp",      "add",  "ps",
                                                   "id",  "port", "server_port", "add_port"};
constexpr std::string_view nameOf(Key key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// Which of the keys above a member's name is; kKeyCount for any other name. Told by length
// and a letter or two, then checked whole: one look per member instead of a scan of the
// members for every key.
std::size_t keyIndex(std::string_view name) {
    Key candidate = Key::Aid;
    switch (name.size()) {
    case 2:
        if (name[0] == 'p') candidate = Key::Ps;
        else if (name[0] == 'f') candidate = Key::Fp;
        else if (name[0] == 'i') candidate = Key::Id;
        else return kKeyCount;
        break;
    case 3:
        if (name[0] == 'a') candidate = name[1] == 'i' ? Key::Aid : Key::Add;
        else if (name[0] == 's') candidate = name[1] == 'c' ? Key::Scy : Key::Sni;
        else if (name[0] == 'n') candidate = Key::Net;
        else if (name[0] == 't') candidate = Key::Tls;
        else return kKeyCount;
        break;
    case 4:
        if (name[0] == 't') candidate = Key::Type;
        else if (name[0] == 'h') candidate = Key::Host;
        else if (name[0] == 'p') candidate = name[1] == 'a' ? Key::Path : Key::Port;
        else if (name[0] == 'a') candidate = Key::Alpn;
        else return kKeyCount;
        break;
    case 8: candidate = Key::AddPort; break;
    case 11: candidate = Key::ServerPort; break;
    default: return kKeyCount;
    }
    const auto index = static_cast<std::size_t>(candidate);
    return kKeyNames[index] == name ? index : kKeyCount;
}

// The members of the link's JSON as the record is built from them, read from the full
// parser's tree or from the one-pass reader; both give the same record. A text is handed
// out as a view: of the JSON's own text, or of `scratch` for a value that is no text.
class TreeSource {
public:
    explicit TreeSource(const JsonValue& json) : m_json(json) {}
    bool present(Key key) const { return P::field(m_json, nameOf(key)) != nullptr; }
    std::string_view text(Key key, std::string& scratch) const { return P::textView(m_json, nameOf(key), scratch); }
    NodeValue loose(Key key, NodeTextStore& t) const {
        const JsonValue* v = P::field(m_json, nameOf(key));
        if (!v) return {};
        if (v->is_string()) return t.textValue(v->get_ref<const std::string&>());
        return t.jsonValue(json_text::dump(*v, -1, json_text::BadUtf8::replace));
    }
    std::optional<long long> integer(Key key) const {
        const JsonValue* v = P::field(m_json, nameOf(key));
        if (v && v->is_number_integer()) return v->get<long long>();
        return std::nullopt;
    }

private:
    const JsonValue& m_json;
};

class FlatSource {
public:
    // Each key's last occurrence, as the reader's own lookup finds it.
    explicit FlatSource(const FlatJsonObject& object) {
        for (std::size_t i = 0; i < object.size(); ++i) {
            const std::size_t index = keyIndex(object.keyAt(i));
            if (index < kKeyCount) m_values[index] = &object.valueAt(i);
        }
    }
    bool present(Key key) const { return get(key) != nullptr; }
    std::string_view text(Key key, std::string& scratch) const {
        const FlatJsonObject::Value* v = get(key);
        return v ? textOf(*v, scratch) : std::string_view();
    }
    NodeValue loose(Key key, NodeTextStore& t) const {
        const FlatJsonObject::Value* v = get(key);
        if (!v) return {};
        if (v->kind == FlatJsonObject::Kind::Text) return t.textValue(v->text);
        std::string scratch;
        return t.jsonValue(textOf(*v, scratch));
    }
    std::optional<long long> integer(Key key) const {
        const FlatJsonObject::Value* v = get(key);
        if (v && v->kind == FlatJsonObject::Kind::Integer) return v->integer;
        return std::nullopt;
    }

private:
    static std::string_view textOf(const FlatJsonObject::Value& v, std::string& scratch) {
        switch (v.kind) {
        case FlatJsonObject::Kind::Text: return v.text;
        case FlatJsonObject::Kind::Integer: {
            char digits[24];
            scratch.assign(digits, std::to_chars(digits, digits + sizeof digits, v.integer).ptr);
            return scratch;
        }
        case FlatJsonObject::Kind::Boolean: return v.boolean ? "true" : "false";
        case FlatJsonObject::Kind::Null: break;
        }
        return {};
    }
    // Present and not null.
    const FlatJsonObject::Value* get(Key key) const {
        const FlatJsonObject::Value* v = m_values[static_cast<std::size_t>(key)];
        return v && v->kind != FlatJsonObject::Kind::Null ? v : nullptr;
    }
    const FlatJsonObject::Value* m_values[kKeyCount] = {};
};

// Port members may come as numbers or as text; anything unreadable means the default.
template <class Source>
long long portOf(const Source& json) {
    for (const Key key : {Key::Port, Key::ServerPort, Key::AddPort}) {
        if (!json.present(key)) continue;
        if (const auto port = json.integer(key)) return *port;
        std::string scratch;
        return P::parseWholeNumber(json.text(key, scratch)).value_or(443);
    }
    return 443;
}

template <class Source>
void fill(NodeRecord& r, NodeTextStore& t, const Source& json) {
    VmessSettings& s = r.settings.emplace<VmessSettings>();
    std::string aid;
    s.alterId = P::parseWholeNumber(json.text(Key::Aid, aid)).value_or(0);
    if (json.present(Key::Scy)) s.security = json.loose(Key::Scy, t);
    if (json.present(Key::Net)) s.network = json.loose(Key::Net, t);
    s.headerType = json.loose(Key::Type, t);
    s.host = json.loose(Key::Host, t);
    s.path = json.loose(Key::Path, t);
    s.tls = json.loose(Key::Tls, t);
    s.sni = json.loose(Key::Sni, t);
    s.alpn = json.loose(Key::Alpn, t);
    s.fingerprint = json.loose(Key::Fp, t);
    std::string nameScratch, addressScratch, idScratch;
    const std::string_view address =
        json.present(Key::Add) ? json.text(Key::Add, addressScratch) : json.text(Key::Host, addressScratch);
    P::setBase(r, t, json.text(Key::Ps, nameScratch), address, portOf(json));
    r.uuid = t.text(json.text(Key::Id, idScratch));
}

// The JSON object of a vmess link being built. Members keep the place where they were first
// set, and the compact text is what the full serialiser would write for the same object.
// Texts are held as views wherever they can be: those given by reference (literals, the
// entry's own texts, the builder's locals) must outlive the object, which only lives inside
// one builder; a temporary JSON value cannot be given at all.
class VmessObject {
public:
    // A text the builder spells itself: nothing in it needs escaping.
    void set(std::string_view key, const char* literal) { put(key, Kind::PlainText, literal, {}); }
    void set(std::string_view key, std::string_view text) { put(key, Kind::Text, text, {}); }
    void set(std::string_view key, const std::string& text) { put(key, Kind::Text, text, {}); }
    void set(std::string_view key, std::string&& text) { put(key, Kind::Text, {}, std::move(text)); }
    void set(std::string_view key, long long number) {
        char digits[24];
        put(key, Kind::Json, {}, std::string(digits, std::to_chars(digits, digits + sizeof digits, number).ptr));
    }
    void set(std::string_view key, int number) { set(key, static_cast<long long>(number)); }
    void set(std::string_view key, const JsonValue& value) {
        if (value.is_string()) put(key, Kind::Text, value.get_ref<const std::string&>(), {});
        else put(key, Kind::Json, {}, P::jsonText(value));
    }
    void set(std::string_view key, JsonValue&& value) = delete;
    // The value, or the fallback text when it is absent.
    void setOr(std::string_view key, const JsonValue* value, const char* fallback) {
        if (value) set(key, *value);
        else set(key, fallback);
    }

    // Each member in the order set: its key, whether it is held as JSON (a value that is no
    // text, as its compact JSON) rather than as a text, and that text or JSON.
    template <class Visit>
    void forEach(Visit visit) const {
        for (size_t n = 0; n < m_count; ++n) {
            const Member& m = m_members[m_order[n]];
            visit(keyName(m_order[n]), m.kind == Kind::Json, m.value());
        }
    }

    // The text into `out` (replacing its content).
    void textInto(std::string& out) const {
        // The length first, then every piece copied once into a buffer of that size.
        std::string escaped[kKeys];
        size_t length = 2;
        for (size_t n = 0; n < m_count; ++n) {
            const Member& m = m_members[m_order[n]];
            if (m.kind == Kind::Text && !json_out::PrettyWriter::plain(m.value())) {
                escaped[m_order[n]] = P::jsonText(JsonValue(std::string(m.value())));
            }
            const size_t valueLength = escaped[m_order[n]].empty() ? m.value().size() + (m.kind == Kind::Json ? 0 : 2)
                                                                   : escaped[m_order[n]].size();
            length += keyName(m_order[n]).size() + 4 + valueLength;
        }
        out.resize(length);
        char* o = out.data();
        const auto copy = [&o](std::string_view piece) {
            std::memcpy(o, piece.data(), piece.size());
            o += piece.size();
        };
        *o++ = '{';
        for (size_t n = 0; n < m_count; ++n) {
            const size_t index = m_order[n];
            const Member& m = m_members[index];
            if (n > 0) *o++ = ',';
            *o++ = '"';
            copy(keyName(index));
            *o++ = '"';
            *o++ = ':';
            if (!escaped[index].empty()) {
                copy(escaped[index]);
            } else if (m.kind == Kind::Json) {
                copy(m.value());
            } else {
                *o++ = '"';
                copy(m.value());
                *o++ = '"';
            }
        }
        *o++ = '}';
        out.resize(size_t(o - out.data()));
    }

private:
    enum class Kind : unsigned char { Text, PlainText, Json };
    struct Member {
        Kind kind = Kind::Text;
        std::string_view view;
        std::string owned;
        bool isOwned = false;
        std::string_view value() const { return isOwned ? std::string_view(owned) : view; }
    };
    // Every key the builders write, in no particular order.
    static constexpr size_t kKeys = 17;
    static constexpr std::string_view kNames[kKeys] = {"v",   "ps",   "add",  "port", "id",  "aid", "scy",
                                                       "net", "type", "host", "path", "tls", "fp",  "allowInsecure",
                                                       "sni", "mode", "extra"};
    static std::string_view keyName(size_t index) { return kNames[index]; }
    static size_t indexOf(std::string_view key) {
        for (size_t i = 0; i < kKeys; ++i)
            if (kNames[i].size() == key.size() && kNames[i][0] == key[0] && kNames[i] == key) return i;
        return kKeys;  // cannot happen: the builders write the keys above only
    }
    void put(std::string_view key, Kind kind, std::string_view view, std::string&& owned) {
        const size_t index = indexOf(key);
        if (index == kKeys) return;
        if (!m_set[index]) {
            m_set[index] = true;
            m_order[m_count++] = index;
        }
        Member& m = m_members[index];
        m.kind = kind;
        m.isOwned = kind == Kind::Json || !owned.empty() || view.data() == nullptr;
        if (m.isOwned) m.owned = std::move(owned);
        else m.view = view;
    }
    Member m_members[kKeys];
    bool m_set[kKeys] = {};
    size_t m_order[kKeys] = {};
    size_t m_count = 0;
};

// The members of an object as its text reads back (FlatSource on that text), for a record read
// straight from the object: a UTF-8 text as it is, a whole number as its digits.
class ObjectSource {
public:
    // False when a member the record is built from is anything else (a text that is not UTF-8
    // reads back with replacement characters, other JSON has its own reading): such an object
    // is read from its text.
    bool take(const VmessObject& o) {
        bool readable = true;
        o.forEach([&](std::string_view key, bool json, std::string_view value) {
            const std::size_t index = keyIndex(key);
            if (index == kKeyCount) return;
            m_present[index] = true;
            m_text[index] = value;
            if (!json) {
                readable = readable && P::isUtf8Short(value);
                return;
            }
            long long number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            readable = readable && error == std::errc() && end == value.data() + value.size();
            m_integer[index] = number;
            m_isInteger[index] = true;
        });
        return readable;
    }
    bool present(Key key) const { return m_present[index(key)]; }
    std::string_view text(Key key, std::string&) const { return m_text[index(key)]; }
    NodeValue loose(Key key, NodeTextStore& t) const {
        if (!present(key)) return {};
        return m_isInteger[index(key)] ? t.jsonValue(m_text[index(key)]) : t.textValue(m_text[index(key)]);
    }
    std::optional<long long> integer(Key key) const {
        if (!m_isInteger[index(key)]) return std::nullopt;
        return m_integer[index(key)];
    }

private:
    static std::size_t index(Key key) { return static_cast<std::size_t>(key); }
    bool m_present[kKeyCount] = {};
    bool m_isInteger[kKeyCount] = {};
    std::string_view m_text[kKeyCount];
    long long m_integer[kKeyCount] = {};
};

// "vmess://" and the Base64 of the object, written into one buffer; given a target, the record
// read from the object instead where it reads as its text would (the link is then empty).
std::string vmessLink(const VmessObject& o, PanelRecordTarget* target) {
    if (target) {
        if (ObjectSource source; source.take(o)) {
            fill(target->record, target->texts, source);
            target->read = true;
            return {};
        }
    }
    // This thread's buffer: the text lives only until it is encoded.
    thread_local std::string text;
    o.textInto(text);
    std::string out;
    out.reserve(8 + (text.size() + 2) / 3 * 4);
    out += "vmess://";
    P::appendBase64(out, text);
    return out;
}

bool tlsOn(const JsonValue* tls) {
    if (!tls) return false;
    if (tls->is_boolean()) return tls->get<bool>();
    if (tls->is_number()) return tls->get<double>() != 0.0;
    return P::textOf(tls) == "1";
}

}  // namespace

bool Vmess::parseUriInto(std::string_view link, NodeRecord& r, NodeTextStore& t) {
    if (link.size() < 8) return false;
    // This thread's buffer: a list reads one link at a time, and the room kept from one to the
    // next spares each an allocation. The record takes copies of what it keeps.
    thread_local std::string text;
    if (!P::decodeBase64FlexTo(P::trim(link.substr(8)), text) || text.empty()) return false;
    if (FlatJsonObject flat; FlatJsonObject::read(text, flat)) {
        fill(r, t, FlatSource(flat));
        return true;
    }
    const JsonValue json = json_text::parseOrDiscarded(text);
    if (json.is_discarded() || !json.is_object()) return false;
    fill(r, t, TreeSource(json));
    return true;
}

namespace {

outbound::TransportSource transportOf(const VmessSettings& s) {
    // The network is "net"; a record without one falls back to its header type.
    const NodeValue& network = s.network.isAbsent() ? s.headerType : s.network;
    return {network.isAbsent() ? std::string_view("tcp") : network.textOf(), s.headerType.textOf(), s.host, s.path, {}};
}

// The link's "alpn": a text of comma-separated protocols, or (as some encoders write it) a
// list of them; nothing for any other value.
std::optional<std::vector<std::string>> alpnOf(const VmessSettings& s) {
    if (s.alpn.isText()) return P::splitAtCommas(s.alpn.textOf());
    if (s.alpn.isAbsent()) return std::nullopt;
    const JsonValue list = json_text::parseOrDiscarded(s.alpn.textOf());
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const JsonValue& item : list)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

std::optional<std::string_view> fingerprintOf(const VmessSettings& s) {
    if (!s.fingerprint.isText()) return std::nullopt;
    return s.fingerprint.textOf();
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
        outbound::writeAlpn(w, alpnOf(s));
        outbound::writeUtlsWhenOn(w, fingerprintOf(s));
        w.endObject();
    }
    outbound::writeTransport(w, transportOf(s));
    w.endObject();
}

std::string Vmess::buildUriV2Board(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    const bool tls = tlsOn(P::field(entry, "tls"));
    const JsonValue& tlsSettings = P::nestedMapOrEmpty(entry, {"tls_settings", "tlsSettings"});
    const JsonValue& settings = P::nestedMapOrEmpty(entry, {"networkSettings", "network_settings"});
    const std::string network = P::field(entry, "network") ? P::textOf(entry, "network") : "tcp";
    const JsonValue empty = "";

    VmessObject o;
    o.set("v", "2");
    o.setOr("ps", P::field(entry, "name"), "");
    o.set("add", P::formatHost(P::textOf(entry, "host")));
    std::string portText;
    o.set("port", P::textView(entry, "port", portText));
    o.set("id", userId);
    o.set("aid", "0");
    o.set("scy", "auto");
    o.set("net", network);
    o.set("type", "none");
    o.set("host", "");
    o.set("path", "");
    o.set("tls", tls ? "tls" : "");
    o.set("fp", "chrome");
    if (tls) {
        const JsonValue* insecure = P::field(tlsSettings, "allow_insecure");
        if (!insecure) insecure = P::field(tlsSettings, "allowInsecure");
        o.set("allowInsecure", insecure ? P::parseWholeNumber(P::textOf(insecure)).value_or(0) : 0);
        const JsonValue* sni = P::field(tlsSettings, "server_name");
        if (!sni) sni = P::field(tlsSettings, "serverName");
        o.set("sni", sni ? *sni : empty);
    }

    if (network == "tcp") {
        const JsonValue* header = P::field(settings, "header");
        if (header && header->is_object() && P::textOf(*header, "type") == "http") {
            o.set("type", "http");
            const JsonValue* request = P::field(*header, "request");
            if (request && request->is_object()) {
                const JsonValue* headers = P::field(*request, "headers");
                if (headers && headers->is_object()) {
                    if (const JsonValue* host = P::firstOf(P::field(*headers, "Host"))) o.set("host", *host);
                }
                if (const JsonValue* path = P::firstOf(P::field(*request, "path"))) o.set("path", *path);
            }
        }
    } else if (network == "ws") {
        o.setOr("path", P::field(settings, "path"), "");
        const JsonValue* headers = P::field(settings, "headers");
        if (headers && headers->is_object()) o.setOr("host", P::field(*headers, "Host"), "");
        if (const JsonValue* security = P::field(settings, "security")) o.set("scy", *security);
    } else if (network == "grpc") {
        o.setOr("path", P::field(settings, "serviceName"), "");
    } else if (network == "kcp") {
        if (const JsonValue* seed = P::field(settings, "seed")) o.set("path", *seed);
        const JsonValue* header = P::field(settings, "header");
        if (header && header->is_object()) o.setOr("type", P::field(*header, "type"), "none");
    } else if (network == "httpupgrade") {
        o.setOr("path", P::field(settings, "path"), "");
        o.setOr("host", P::field(settings, "host"), "");
    } else if (network == "xhttp") {
        o.setOr("path", P::field(settings, "path"), "");
        o.setOr("host", P::field(settings, "host"), "");
        o.setOr("mode", P::field(settings, "mode"), "auto");
        if (const JsonValue* extra = P::field(settings, "extra")) o.set("extra", P::jsonText(*extra));
    }
    return vmessLink(o, target);
}

std::string Vmess::buildUriXboard(std::string_view userId, const JsonValue& entry, PanelRecordTarget* target) {
    std::string scratch;  // a password that is no text, as text
    const JsonValue& s = XboardHelpers::settings(entry);
    const std::string network = P::field(s, "network") ? P::textOf(s, "network") : "tcp";
    const JsonValue& transport = XboardHelpers::subMap(s, "network_settings");
    const JsonValue& tlsSettings = XboardHelpers::subMap(s, "tls_settings");

    // Views of the entry's own texts where they are texts: the object lives only here.
    std::string nameText, hostText, portText;
    VmessObject o;
    o.set("v", "2");
    o.set("ps", P::textView(entry, "name", nameText));
    o.set("add", P::textView(entry, "host", hostText));
    o.set("port", P::textView(entry, "port", portText));
    o.set("id", XboardHelpers::credential(userId, entry, scratch));
    o.set("aid", "0");
    o.set("net", network);
    o.set("type", "none");
    o.set("host", "");
    o.set("path", "");
    o.set("tls", tlsOn(P::field(s, "tls")) ? "tls" : "");
    if (const JsonValue* sni = P::field(tlsSettings, "server_name")) o.set("sni", *sni);
    if (auto fp = XboardHelpers::fingerprint(P::field(s, "utls"))) o.set("fp", std::move(*fp));

    auto hostWithFallback = [&]() -> const JsonValue* {
        if (const JsonValue* h = P::field(transport, "host")) return h;
        return P::field(entry, "host");
    };
    if (network == "tcp") {
        const JsonValue* header = P::field(transport, "header");
        if (header && header->is_object()) {
            const JsonValue* type = P::field(*header, "type");
            if (type && P::textOf(type) != "none") {
                o.set("type", *type);
                const JsonValue* request = P::field(*header, "request");
                if (request && request->is_object()) {
                    const JsonValue* path = P::firstOf(P::field(*request, "path"));
                    o.setOr("path", path, "/");
                    const JsonValue* headers = P::field(*request, "headers");
                    if (headers && headers->is_object()) {
                        if (const JsonValue* host = P::firstOf(P::field(*headers, "Host"))) o.set("host", *host);
                    }
                }
            }
        }
    } else if (network == "ws") {
        o.set("type", "ws");
        if (const JsonValue* path = P::field(transport, "path")) o.set("path", *path);
        const JsonValue* headers = P::field(transport, "headers");
        if (headers && headers->is_object()) {
            if (const JsonValue* host = P::field(*headers, "Host")) o.set("host", *host);
        }
    } else if (network == "grpc") {
        o.set("type", "grpc");
        if (const JsonValue* name = P::field(transport, "serviceName")) o.set("path", *name);
    } else if (network == "h2") {
        o.set("net", "h2");
        o.set("type", "h2");
        if (const JsonValue* path = P::field(transport, "path")) o.set("path", *path);
        if (const JsonValue* host = P::field(transport, "host")) o.set("host", XboardHelpers::joined(*host));
    } else if (network == "httpupgrade" || network == "xhttp") {
        o.set("net", network);
        o.set("type", network);
        if (const JsonValue* path = P::field(transport, "path")) o.set("path", *path);
        o.setOr("host", hostWithFallback(), "");
        if (network == "xhttp") {
            o.setOr("mode", P::field(transport, "mode"), "auto");
            const JsonValue* extra = P::field(transport, "extra");
            if (extra && extra->is_object() && !extra->empty()) o.set("extra", P::jsonText(*extra));
        }
    }
    return vmessLink(o, target);
}
