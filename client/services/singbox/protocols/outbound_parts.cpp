/*
 * Holds the pieces of an outbound that protocols share: the opening members, the TLS parts and the
 * transport. The writers send JSON straight to a JsonOut in order, so a key must be followed by
 * its value at once and an opened object must be closed. The fault functions test beforehand what
 * the writers put out unchecked, so a change to what is written, above all for the transport,
 * needs the same change in its check.
 */
#include "services/singbox/protocols/outbound_parts.h"

#include "models/json_text.h"

#include <nlohmann/json.hpp>

namespace outbound {

namespace {

using json_out::Json;

bool isUrlSafeBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// An absent value is written as JSON null, so callers that want a default or no member at all must
// test isAbsent first.
void ValueView::write(JsonOut& w) const {
    switch (m_kind) {
    case Kind::Absent: w.value(Json()); return;
    case Kind::Text: w.value(m_data); return;
    case Kind::Json: w.value(json_text::parseOrDiscarded(m_data)); return;
    }
}

// An empty list passes, since it holds no item that is not text. Text that does not parse as an
// array fails.
bool ValueView::isTextOrTextList() const {
    if (m_kind == Kind::Text) return true;
    if (!isList()) return false;
    const Json list = json_text::parseOrDiscarded(m_data);
    if (!list.is_array()) return false;
    for (const Json& item : list)
        if (!item.is_string()) return false;
    return true;
}

// Leaves the object open: the caller adds the protocol's members and must close it.
void begin(JsonOut& w, std::string_view type, std::string_view tag, const NodeRecord& node) {
    w.beginObject();
    w.member("type", type);
    w.member("tag", tag);
    w.member("server", node.address);
    w.member("server_port", node.port);
}

// Only an absent value gets the fallback; an empty text is present and is written as it is.
void memberOr(JsonOut& w, std::string_view name, ValueView value, std::string_view fallback) {
    w.key(name);
    if (value.isAbsent()) w.value(fallback);
    else value.write(w);
}

// The first candidate that is present wins, even if later ones are present too; with none, the
// node's address serves as the name.
void serverName(JsonOut& w, std::initializer_list<ValueView> candidates, const NodeRecord& node) {
    w.key("server_name");
    for (const ValueView& c : candidates) {
        if (!c.isAbsent()) {
            c.write(w);
            return;
        }
    }
    w.value(node.address);
}

Fault serverFault(const NodeRecord& node) {
    if (node.address.empty()) return "no server address";
    if (node.port < 1 || node.port > 65535) return "port " + std::to_string(node.port) + " is outside 1-65535";
    return std::nullopt;
}

// The match is exact and case-sensitive: "Chrome" is unknown, and so is the empty name.
bool isKnownFingerprint(std::string_view name) {
    static constexpr std::string_view kNames[] = {"chrome",
                                                  "chrome_psk",
                                                  "chrome_psk_shuffle",
                                                  "chrome_padding_psk_shuffle",
                                                  "chrome_pq",
                                                  "chrome_pq_psk",
                                                  "firefox",
                                                  "edge",
                                                  "safari",
                                                  "360",
                                                  "qq",
                                                  "ios",
                                                  "android",
                                                  "random",
                                                  "randomized"};
    for (const std::string_view known : kNames)
        if (known == name) return true;
    return false;
}

void writeUtls(JsonOut& w, std::optional<std::string_view> fingerprint, bool reality) {
    // REALITY turns uTLS on whatever the name. "firefox" is written as on with firefox; an unknown
    // "foo" is off with "foo", but on with chrome under REALITY; a missing name gives chrome, on
    // only under REALITY.
    const bool named = fingerprint && !fingerprint->empty() && isKnownFingerprint(*fingerprint);
    w.key("utls");
    w.beginObject();
    w.member("enabled", named || reality);
    // Outside REALITY a name that leaves uTLS off (empty, or one the core lacks) is written as
    // the record has it, as it always was: the core reads it only when uTLS is on.
    std::string_view name = "chrome";
    // Both conditions imply that the fingerprint holds a value, so it can be dereferenced.
    if (named || (fingerprint && !reality)) name = *fingerprint;
    w.member("fingerprint", name);
    w.endObject();
}

// Unlike writeUtls, leaves the whole member out when the name is missing, empty or unknown.
void writeUtlsWhenOn(JsonOut& w, std::optional<std::string_view> fingerprint) {
    if (!fingerprint || !isKnownFingerprint(*fingerprint)) return;
    w.key("utls");
    w.beginObject();
    w.member("enabled", true);
    w.member("fingerprint", *fingerprint);
    w.endObject();
}

namespace {

template <class Protocols>
void writeAlpnOf(JsonOut& w, const Protocols& alpn) {
    // The key is written only at the first protocol that is not empty: a list of "" and "h2" gives
    // ["h2"], and a list of empty texts gives no "alpn" member instead of an empty array.
    bool any = false;
    for (const std::string_view protocol : alpn) {
        if (protocol.empty()) continue;
        if (!any) {
            w.key("alpn");
            w.beginArray();
            any = true;
        }
        w.value(protocol);
    }
    if (any) w.endArray();
}

}  // namespace

void writeAlpn(JsonOut& w, const NodeTextList& alpn) {
    if (alpn) writeAlpnOf(w, alpn);
}

void writeAlpn(JsonOut& w, const std::optional<std::vector<std::string>>& alpn) {
    if (alpn) writeAlpnOf(w, *alpn);
}

// Missing values become empty texts. realityFault refuses that for the public key, which then has
// no characters, but accepts an empty short id.
void writeReality(JsonOut& w, std::optional<std::string_view> publicKey, std::optional<std::string_view> shortId) {
    w.key("reality");
    w.beginObject();
    w.member("enabled", true);
    w.member("public_key", publicKey.value_or(std::string_view()));
    w.member("short_id", shortId.value_or(std::string_view()));
    w.endObject();
}

Fault realityFault(std::optional<std::string_view> publicKey, std::optional<std::string_view> shortId) {
    // Line breaks are skipped by the core's decoder; nothing else is.
    std::size_t characters = 0;
    bool valid = true;
    for (const char c : publicKey.value_or(std::string_view())) {
        if (c == '\r' || c == '\n') continue;
        valid = valid && isUrlSafeBase64Char(c);
        // Counts what is left after line breaks. A key padded with "=" fails twice over, as the
        // sign is outside the alphabet and makes 44 characters.
        ++characters;
    }
    // 43 characters of six bits carry exactly 32 bytes.
    if (!valid || characters != 43) return "the REALITY public key is not a 32-byte key";
    const std::string_view sid = shortId.value_or(std::string_view());
    // Two digits make a byte, so "abc" is refused, and sixteen digits are the limit.
    bool hex = sid.size() % 2 == 0 && sid.size() <= 16;
    for (const char c : sid) hex = hex && isHexDigit(c);
    if (!hex) return "the REALITY short id is not up to 8 bytes of hexadecimal";
    return std::nullopt;
}

// Plain TCP without the HTTP header writes nothing, and neither does a network unknown here;
// transportFault is what tells the two apart.
void writeTransport(JsonOut& w, const TransportSource& s) {
    // Shared by HTTP/2 and the TCP header disguise. With hostAsText an empty host is left out and
    // a single host goes out through text(); otherwise it is written in its own JSON form.
    const auto http = [&](bool hostAsText) {
        w.key("transport");
        w.beginObject();
        w.member("type", "http");
        if (!s.host.isAbsent() && !(hostAsText && s.host.text().empty())) {
            w.key("host");
            // The member is an array either way: a list is written whole, while a single "a.com"
            // is wrapped as ["a.com"].
            if (s.host.isList()) {
                s.host.write(w);
            } else {
                w.beginArray();
                if (hostAsText) w.value(s.host.text());
                else s.host.write(w);
                w.endArray();
            }
        }
        memberOr(w, "path", s.path, "/");
        w.endObject();
    };

    if (s.network == "ws") {
        w.key("transport");
        w.beginObject();
        w.member("type", "ws");
        memberOr(w, "path", s.path, "/");
        if (!s.host.isAbsent()) {
            w.key("headers");
            w.beginObject();
            w.key("Host");
            s.host.write(w);
            w.endObject();
        }
        w.endObject();
    } else if (s.network == "grpc") {
        w.key("transport");
        w.beginObject();
        w.member("type", "grpc");
        // The service name falls back to the path, and to an empty text when both are absent;
        // transportFault must test the same choice.
        memberOr(w, "service_name", s.serviceName.isAbsent() ? s.path : s.serviceName, "");
        w.endObject();
    } else if (s.network == "h2" || s.network == "http") {
        http(false);
    } else if (s.network == "httpupgrade") {
        w.key("transport");
        w.beginObject();
        w.member("type", "httpupgrade");
        if (!s.host.isAbsent() && !s.host.text().empty()) w.member("host", s.host.text());
        memberOr(w, "path", s.path, "/");
        w.endObject();
    } else if (s.network == "tcp" && s.headerType == "http") {
        // Plain TCP carries an HTTP header disguise only when the header type says so.
        http(true);
    }
}

Fault transportFault(const TransportSource& s) {
    const auto text = [](const ValueView& v) { return v.isAbsent() || v.isText(); };
    const auto texts = [](const ValueView& v) { return v.isAbsent() || v.isTextOrTextList(); };
    bool ok = true;
    if (s.network == "tcp") {
        // Without the HTTP header no transport is written, so its members are not tested. A host
        // that is no list needs no test either, because the writer takes it through text().
        if (s.headerType == "http") ok = text(s.path) && (!s.host.isList() || s.host.isTextOrTextList());
    } else if (s.network == "ws") {
        ok = text(s.path) && texts(s.host);
    } else if (s.network == "grpc") {
        ok = text(s.serviceName.isAbsent() ? s.path : s.serviceName);
    } else if (s.network == "h2" || s.network == "http") {
        ok = text(s.path) && texts(s.host);
    } else if (s.network == "httpupgrade") {
        // This transport has a single host text, so a list, which ws and h2 accept, is refused
        // here.
        ok = text(s.path) && text(s.host);
    } else {
        // xhttp, kcp, quic and the like: written as plain TCP the node could never connect.
        return "the network " + std::string(s.network) + " has no transport in the core";
    }
    if (!ok) return "a transport member is not text";
    return std::nullopt;
}

}  // namespace outbound
