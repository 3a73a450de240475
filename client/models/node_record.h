#pragma once
// One proxy node as the client holds it: the fields every node has, plus what its protocol
// needs. Link parsers fill it, the configuration builder reads it and the home screen lists
// it. Its ordered JSON form (toJson) is the stored one: the offline cache writes it and
// must keep reading files written by earlier versions, so that form is fixed key by key.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Alternatives of NodeSettings, in the same order.
enum class NodeProtocol : std::uint8_t { Vmess, Vless, Trojan, Shadowsocks, Hysteria2, AnyTls };

// "vmess", "vless", "trojan", "shadowsocks", "hysteria2" or "anytls".
std::string_view nodeProtocolName(NodeProtocol protocol);

// A member of a vmess link's JSON kept as the link has it. Nearly always a text; any other
// JSON value (a number, a list, a map) is held as its compact JSON, so it is written back
// exactly as it came.
class NodeValue {
public:
    NodeValue() = default;  // absent
    static NodeValue text(std::string value);
    // A JSON null is absent.
    static NodeValue fromJson(const nlohmann::ordered_json& value);
    // A value that is not a text, given as its compact JSON ("443", "true", "[\"h2\"]").
    static NodeValue fromCompactJson(std::string json);

    bool isAbsent() const { return m_kind == Kind::Absent; }
    bool isText() const { return m_kind == Kind::Text; }
    // The text of the value: a text as it is, anything else as its compact JSON (a number in
    // decimal, a boolean as true or false); empty when absent.
    const std::string& textOf() const { return m_data; }
    bool isText(std::string_view text) const { return isText() && m_data == text; }
    nlohmann::ordered_json toJson() const;

    bool operator==(const NodeValue&) const = default;

private:
    enum class Kind : std::uint8_t { Absent, Text, Json };
    Kind m_kind = Kind::Absent;
    std::string m_data;
};

struct VmessSettings {
    std::int64_t alterId = 0;                      // "aid"
    NodeValue security = NodeValue::text("auto");  // "scy"
    NodeValue network = NodeValue::text("tcp");    // "net"
    NodeValue headerType;                          // "type": plain TCP's header disguise
    NodeValue host;
    NodeValue path;
    NodeValue tls;  // "tls" when the link asks for TLS
    NodeValue sni;
    NodeValue alpn;
    NodeValue fingerprint;  // "fp"

    bool operator==(const VmessSettings&) const = default;
};

struct VlessSettings {
    std::string network = "tcp";          // "type"
    std::optional<std::string> security;  // "tls" or "reality"; none for plain TCP
    std::optional<std::string> sni;
    std::optional<std::string> host;
    std::optional<std::string> path;
    std::optional<std::string> fingerprint;  // "fp"
    std::optional<std::string> publicKey;    // "pbk"
    std::optional<std::string> shortId;      // "sid"
    std::optional<std::string> flow;
    std::optional<std::vector<std::string>> alpn;
    std::optional<std::string> serviceName;
    // "allowInsecure" or "insecure" of the link; in the stored form only when true, so records
    // of secure nodes keep the layout they always had.
    bool insecure = false;

    bool operator==(const VlessSettings&) const = default;
};

struct TrojanSettings {
    std::string password;
    std::optional<std::string> sni;
    std::string network = "tcp";  // "type"
    std::optional<std::string> host;
    std::optional<std::string> path;
    std::optional<std::string> serviceName;
    bool allowInsecure = false;
    // Only links that name a "security" carry these (REALITY links of the XBoard layout);
    // without it the record has none of the first three keys, as records always had.
    std::optional<std::string> security;
    std::optional<std::string> publicKey;          // "pbk"
    std::optional<std::string> shortId;            // "sid"
    std::optional<std::string> fingerprint;        // "fp"; stored without a security only when the link names one
    std::optional<std::vector<std::string>> alpn;  // stored only when the link names one

    bool operator==(const TrojanSettings&) const = default;
};

struct ShadowsocksSettings {
    std::string method;
    std::string password;
    std::optional<std::string> plugin;
    std::optional<std::string> pluginOptions;  // "plugin_opts"

    bool operator==(const ShadowsocksSettings&) const = default;
};

struct Hysteria2Settings {
    std::string password;
    std::optional<std::string> sni;
    bool insecure = false;
    std::optional<std::string> obfs;          // in the record only when the link names it
    std::optional<std::string> obfsPassword;  // "obfs_password"
    // The port-hopping range of the link ("mport", else "ports"): ports and ranges joined by
    // ",", a range written "20000-30000". In the record only when the link names it.
    std::optional<std::string> ports;              // "mport"
    std::optional<std::vector<std::string>> alpn;  // stored only when the link names one

    bool operator==(const Hysteria2Settings&) const = default;
};

struct AnyTlsSettings {
    std::string password;
    std::optional<std::string> sni;
    std::optional<std::string> fingerprint;  // "fp"
    std::optional<std::string> security;
    std::optional<std::string> publicKey;  // "pbk"
    std::optional<std::string> shortId;    // "sid"
    std::string network = "tcp";           // "type"
    std::optional<std::string> host;
    std::optional<std::string> path;
    std::optional<std::string> serviceName;
    bool insecure = false;
    std::optional<std::vector<std::string>> alpn;  // stored only when the link names one

    bool operator==(const AnyTlsSettings&) const = default;
};

using NodeSettings =
    std::variant<VmessSettings, VlessSettings, TrojanSettings, ShadowsocksSettings, Hysteria2Settings, AnyTlsSettings>;

struct NodeRecord {
    std::string name;     // display name; may be empty
    std::string address;  // host name or IP address, an IPv6 literal without brackets
    std::int64_t port = 443;
    std::string uuid;       // the user id of vmess and vless nodes; empty for the others
    NodeSettings settings;  // which alternative it holds is the node's protocol

    NodeProtocol protocol() const { return static_cast<NodeProtocol>(settings.index()); }
    template <class Settings>
    const Settings* as() const {
        return std::get_if<Settings>(&settings);
    }

    // The stored form: "protocol", "name", "address", "port", "uuid" (vmess and vless),
    // "rawConfig" with the protocol's keys in their fixed order, absent values as null.
    nlohmann::ordered_json toJson() const;
    // Reads the stored form, and the other common names of its keys; nothing for a value
    // that is not a map or names no protocol of the six.
    static std::optional<NodeRecord> fromJson(const nlohmann::ordered_json& map);

    bool operator==(const NodeRecord&) const = default;
};

using NodeList = std::vector<NodeRecord>;
