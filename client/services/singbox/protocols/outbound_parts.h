#pragma once
// Pieces of node outbounds that several protocols share: the opening members, the parts of
// the TLS member, the transport member, and the checks for what the core refuses to load.
// The core refuses the whole configuration for one outbound it cannot load, so every node
// is checked before it is written and a node that fails is left out instead.
#include "models/node_record.h"
#include "services/singbox/json_out.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outbound {

using json_out::JsonOut;

// Why the core would refuse a node; nothing when it loads.
using Fault = std::optional<std::string>;

// A member as a record holds it: absent, a text, or (vmess only) any other JSON value.
class ValueView {
public:
    ValueView() = default;
    ValueView(const NodeTextOpt& value)  // NOLINT: records hold either kind
        : m_kind(value ? Kind::Text : Kind::Absent), m_data(*value) {}
    ValueView(const NodeValue& value)  // NOLINT
        : m_kind(value.isAbsent() ? Kind::Absent
                 : value.isText() ? Kind::Text
                                  : Kind::Json),
          m_data(value.textOf()) {}

    bool isAbsent() const { return m_kind == Kind::Absent; }
    bool isText() const { return m_kind == Kind::Text; }
    // A JSON list (vmess only: every other record holds texts).
    bool isList() const { return m_kind == Kind::Json && !m_data.empty() && m_data.front() == '['; }
    // The text of the value (a non-text as its compact JSON); empty when absent.
    std::string_view text() const { return m_data; }
    // A text as a JSON string, any other value as it is.
    void write(JsonOut& w) const;
    // Whether the value is a text, or a list of texts.
    bool isTextOrTextList() const;

private:
    enum class Kind : unsigned char { Absent, Text, Json };
    Kind m_kind = Kind::Absent;
    std::string_view m_data;
};

// "type", "tag", "server" and "server_port", opening the outbound object.
void begin(JsonOut& w, std::string_view type, std::string_view tag, const NodeRecord& node);
// The value, or the fallback text when it is absent.
void memberOr(JsonOut& w, std::string_view name, ValueView value, std::string_view fallback);
// "server_name": the first present candidate, else the server.
void serverName(JsonOut& w, std::initializer_list<ValueView> candidates, const NodeRecord& node);

// The server and port every outbound needs.
Fault serverFault(const NodeRecord& node);

// The uTLS fingerprints the core has. It refuses to load an outbound whose uTLS is on with any
// other name (it compares exactly), but never looks at the name while uTLS is off.
bool isKnownFingerprint(std::string_view name);

// TLS parts: "utls" is on when a fingerprint the core knows is named, and always under
// REALITY, which the core runs only on top of uTLS (as chrome when the link names none the
// core knows). Another name outside REALITY leaves the node on the core's own TLS, which it
// still connects with.
void writeUtls(JsonOut& w, std::optional<std::string_view> fingerprint, bool reality);
// "utls" for the outbounds that carry it only when it is on, by the same rule.
void writeUtlsWhenOn(JsonOut& w, std::optional<std::string_view> fingerprint);
// "alpn" with the link's protocols, empty ones dropped (the core's TLS refuses to send an
// empty protocol name on every handshake); nothing when none is left.
void writeAlpn(JsonOut& w, const NodeTextList& alpn);
void writeAlpn(JsonOut& w, const std::optional<std::vector<std::string>>& alpn);
void writeReality(JsonOut& w, std::optional<std::string_view> publicKey, std::optional<std::string_view> shortId);
// The core decodes the REALITY public key (32 bytes, URL-safe Base64 without padding) and the
// short id (hexadecimal, at most 8 bytes) when it loads the outbound.
Fault realityFault(std::optional<std::string_view> publicKey, std::optional<std::string_view> shortId);

// What the transport member is made from. The network is the record's ("net" of vmess, "type"
// of the others); the header type matters only for vmess over plain TCP.
struct TransportSource {
    std::string_view network;
    std::string_view headerType;
    ValueView host;
    ValueView path;
    ValueView serviceName;
};
// The transport member, or nothing for plain TCP.
void writeTransport(JsonOut& w, const TransportSource& source);
// A network the core has no transport for (the node would be plain TCP to a server that does
// not speak it), or a member the transport would carry with a JSON type the core cannot read.
Fault transportFault(const TransportSource& source);

}  // namespace outbound
