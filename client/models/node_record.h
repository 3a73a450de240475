#pragma once
// One proxy node as the client holds it: the fields every node has, plus what its protocol
// needs. Link parsers fill it, the configuration builder reads it and the home screen lists
// it. Its ordered JSON form (toJson) is the stored one: the offline cache writes it and
// must keep reading files written by earlier versions, so that form is fixed key by key.
// Its texts are handles into a store the record keeps (models/node_text.h): one pointer a
// text, the bytes of a whole list side by side.
#include "models/node_text.h"

#include <nlohmann/json_fwd.hpp>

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

namespace node_record_detail {
inline constexpr node_text_detail::Literal kAuto("auto");
inline constexpr node_text_detail::Literal kTcp("tcp");
}  // namespace node_record_detail

struct VmessSettings {
    std::int64_t alterId = 0;                                            // "aid"
    NodeValue security = NodeValue::literal(node_record_detail::kAuto);  // "scy"
    NodeValue network = NodeValue::literal(node_record_detail::kTcp);    // "net"
    NodeValue headerType;                                                // "type": plain TCP's header disguise
    NodeValue host;
    NodeValue path;
    NodeValue tls;  // "tls" when the link asks for TLS
    NodeValue sni;
    NodeValue alpn;
    NodeValue fingerprint;  // "fp"

    bool operator==(const VmessSettings&) const = default;
};

struct VlessSettings {
    NodeText network = NodeText::literal(node_record_detail::kTcp);  // "type"
    NodeTextOpt security;                                            // "tls" or "reality"; none for plain TCP
    NodeTextOpt sni;
    NodeTextOpt host;
    NodeTextOpt path;
    NodeTextOpt fingerprint;  // "fp"
    NodeTextOpt publicKey;    // "pbk"
    NodeTextOpt shortId;      // "sid"
    NodeTextOpt flow;
    NodeTextList alpn;
    NodeTextOpt serviceName;
    // "allowInsecure" or "insecure" of the link; in the stored form only when true, so records
    // of secure nodes keep the layout they always had.
    bool insecure = false;

    bool operator==(const VlessSettings&) const = default;
};

struct TrojanSettings {
    NodeText password;
    NodeTextOpt sni;
    NodeText network = NodeText::literal(node_record_detail::kTcp);  // "type"
    NodeTextOpt host;
    NodeTextOpt path;
    NodeTextOpt serviceName;
    bool allowInsecure = false;
    // Only links that name a "security" carry these (REALITY links of the XBoard layout);
    // without it the record has none of the first three keys, as records always had.
    NodeTextOpt security;
    NodeTextOpt publicKey;    // "pbk"
    NodeTextOpt shortId;      // "sid"
    NodeTextOpt fingerprint;  // "fp"; stored without a security only when the link names one
    NodeTextList alpn;        // stored only when the link names one

    bool operator==(const TrojanSettings&) const = default;
};

struct ShadowsocksSettings {
    NodeText method;
    NodeText password;
    NodeTextOpt plugin;
    NodeTextOpt pluginOptions;  // "plugin_opts"

    bool operator==(const ShadowsocksSettings&) const = default;
};

struct Hysteria2Settings {
    NodeText password;
    NodeTextOpt sni;
    bool insecure = false;
    NodeTextOpt obfs;          // in the record only when the link names it
    NodeTextOpt obfsPassword;  // "obfs_password"
    // The port-hopping range of the link ("mport", else "ports"): ports and ranges joined by
    // ",", a range written "20000-30000". In the record only when the link names it.
    NodeTextOpt ports;  // "mport"
    NodeTextList alpn;  // stored only when the link names one

    bool operator==(const Hysteria2Settings&) const = default;
};

struct AnyTlsSettings {
    NodeText password;
    NodeTextOpt sni;
    NodeTextOpt fingerprint;  // "fp"
    NodeTextOpt security;
    NodeTextOpt publicKey;                                           // "pbk"
    NodeTextOpt shortId;                                             // "sid"
    NodeText network = NodeText::literal(node_record_detail::kTcp);  // "type"
    NodeTextOpt host;
    NodeTextOpt path;
    NodeTextOpt serviceName;
    bool insecure = false;
    NodeTextList alpn;  // stored only when the link names one

    bool operator==(const AnyTlsSettings&) const = default;
};

using NodeSettings =
    std::variant<VmessSettings, VlessSettings, TrojanSettings, ShadowsocksSettings, Hysteria2Settings, AnyTlsSettings>;

struct NodeRecord {
    NodeText name;     // display name; may be empty
    NodeText address;  // host name or IP address, an IPv6 literal without brackets
    std::int64_t port = 443;
    NodeText uuid;          // the user id of vmess and vless nodes; empty for the others
    NodeSettings settings;  // which alternative it holds is the node's protocol

    NodeProtocol protocol() const { return static_cast<NodeProtocol>(settings.index()); }
    template <class Settings>
    const Settings* as() const {
        return std::get_if<Settings>(&settings);
    }

    // The store to add this record's texts to. A store the record shares (with its copies,
    // or with the rest of its list) stays as it is: a new one is begun on top of it.
    NodeTextStore& texts();
    // A text of this record, for one of its fields.
    NodeText hold(std::string_view text) { return texts().text(text); }
    // The record's texts are in this store, which it now shares (a list read in one go).
    void shareTexts(std::shared_ptr<NodeTextStore> store) { m_texts = std::move(store); }

    // The stored form: "protocol", "name", "address", "port", "uuid" (vmess and vless),
    // "rawConfig" with the protocol's keys in their fixed order, absent values as null.
    nlohmann::ordered_json toJson() const;
    // Reads the stored form, and the other common names of its keys; nothing for a value
    // that is not a map or names no protocol of the six.
    static std::optional<NodeRecord> fromJson(const nlohmann::ordered_json& map);

    // By content: where the texts are stored does not count.
    bool operator==(const NodeRecord& other) const {
        return name == other.name && address == other.address && port == other.port && uuid == other.uuid &&
               settings == other.settings;
    }

private:
    std::shared_ptr<NodeTextStore> m_texts;
};

using NodeList = std::vector<NodeRecord>;
