/*
 * Supplies fixed test inputs: a list of nodes, two chain proxies and three routing rules. A node
 * starts from its protocol's default rawConfig, has the caller's overrides merged in, is wrapped
 * as the stored JSON and is then read into a NodeRecord. The lists hang together by name: a
 * proxy's detour repeats the name of a node, and one node bears a name that a rule uses as its
 * outbound. Json is an ordered type, so keys are written in the order in which they were first
 * inserted.
 */
#pragma once
// Node records written by hand in the exact stored layout the link parsers produce: every
// rawConfig key of the protocol present, in order, with null for what a link did not carry.
#include "models/json_list.h"
#include "models/node_record.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace fixtures {

using Json = nlohmann::ordered_json;

// Returns what holds when a link says nothing: 0 for aid, "auto" for scy, "tcp" for the transport,
// false for the insecure flags and null otherwise. The key order here becomes the order of the
// finished record, so moving a key changes the dumped text. A protocol without a branch gets an
// empty object, not an error.
inline Json rawTemplate(const std::string& protocol) {
    const Json n = nullptr;
    if (protocol == "vmess")
        return Json{{"aid", 0},  {"scy", "auto"}, {"net", "tcp"}, {"type", n}, {"host", n},
                    {"path", n}, {"tls", n},      {"sni", n},     {"alpn", n}, {"fp", n}};
    if (protocol == "vless")
        return Json{{"type", "tcp"}, {"security", n}, {"sni", n},  {"host", n}, {"path", n},       {"fp", n},
                    {"pbk", n},      {"sid", n},      {"flow", n}, {"alpn", n}, {"serviceName", n}};
    if (protocol == "trojan")
        return Json{{"password", n}, {"sni", n},         {"type", "tcp"},         {"host", n},
                    {"path", n},     {"serviceName", n}, {"allowInsecure", false}};
    if (protocol == "shadowsocks") return Json{{"method", n}, {"password", n}, {"plugin", n}, {"plugin_opts", n}};
    if (protocol == "hysteria2") return Json{{"password", n}, {"sni", n}, {"insecure", false}, {"obfs_password", n}};
    if (protocol == "anytls")
        return Json{{"password", n}, {"sni", n},  {"fp", n},   {"security", n},    {"pbk", n},         {"sid", n},
                    {"type", "tcp"}, {"host", n}, {"path", n}, {"serviceName", n}, {"insecure", false}};
    return Json::object();
}

// The stored form of a record of the parsers' layout; `raw` overrides template values in
// place (a hysteria2 "obfs" goes before "obfs_password", as the parser writes it).
inline Json nodeJson(const std::string& protocol, const std::string& name, const std::string& address, int port,
                     const Json& raw = Json::object(), std::optional<std::string> uuid = std::nullopt) {
    Json rawConfig = rawTemplate(protocol);
    // Assigning to a key that exists keeps its place, while a new key goes to the end. The
    // template has no "obfs", so the object is rebuilt to give password, sni, insecure, obfs,
    // obfs_password.
    if (protocol == "hysteria2" && raw.contains("obfs")) {
        Json ordered = Json::object();
        for (auto it = rawConfig.begin(); it != rawConfig.end(); ++it) {
            // raw is const, and reading an absent key of a const object through [] is undefined;
            // the contains check above is what allows this read.
            if (it.key() == "obfs_password") ordered["obfs"] = raw["obfs"];
            ordered[it.key()] = it.value();
        }
        rawConfig = std::move(ordered);
    }
    // Known keys keep the template's place and new ones are appended: a hysteria2 "mport" lands
    // after obfs_password. For "obfs", already placed above, this only writes the same value
    // again.
    for (auto it = raw.begin(); it != raw.end(); ++it) rawConfig[it.key()] = it.value();

    Json record = Json::object();
    record["protocol"] = protocol;
    record["name"] = name;
    record["address"] = address;
    record["port"] = port;
    // The id goes between port and rawConfig. For the other protocols a uuid passed in is ignored,
    // because their credential is the password inside rawConfig.
    if (protocol == "vmess" || protocol == "vless")
        record["uuid"] = uuid.value_or("3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15");
    record["rawConfig"] = std::move(rawConfig);
    return record;
}

// The same as a record.
inline NodeRecord node(const std::string& protocol, const std::string& name, const std::string& address, int port,
                       const Json& raw = Json::object(), std::optional<std::string> uuid = std::nullopt) {
    // The result is dereferenced at once, so the arguments have to describe a record that fromJson
    // accepts.
    return *NodeRecord::fromJson(nodeJson(protocol, name, address, port, raw, std::move(uuid)));
}

// One node per protocol, with and without each transport the builder knows, plus tags that
// clash with each other and with the reserved names.
inline NodeList goldenNodes() {
    // "HK 01" appears twice, once as vmess and once as vless; "direct" is also the outbound of a
    // rule in goldenRoutingRules; and one vmess node has an empty name. Code that turns names into
    // tags meets all three cases here.
    NodeList nodes;
    // vmess: ws + TLS, tcp with an HTTP header, grpc, h2, HTTP upgrade with ALPN and uTLS, plain tcp.
    nodes.push_back(node("vmess", "香港 HK 01", "hk1.example.com", 443,
                         {{"net", "ws"},
                          {"type", "none"},
                          {"host", "cdn.example.com"},
                          {"path", "/vm"},
                          {"tls", "tls"},
                          {"sni", "cdn.example.com"}}));
    // net is not overridden and stays "tcp", so "http" is the header type, not a transport. tls
    // stays null too.
    nodes.push_back(node("vmess", "HK 01", "hk2.example.com", 80,
                         {{"aid", 2}, {"scy", "aes-128-gcm"}, {"type", "http"}, {"host", "video.example.com"}}));
    nodes.push_back(
        node("vmess", "台湾 TW gRPC", "tw1.example.com", 443, {{"net", "grpc"}, {"path", "vmgrpc"}, {"tls", "tls"}}));
    nodes.push_back(node("vmess", "Tokyo JP h2", "jp1.example.com", 443,
                         {{"net", "h2"}, {"host", "h2.example.com"}, {"path", "/h2"}, {"tls", "tls"}}));
    // In a vmess record alpn is one comma-separated text, unlike the array in the vless gRPC node
    // below.
    nodes.push_back(node("vmess", "Upgrade 01", "up.example.com", 8443,
                         {{"net", "httpupgrade"},
                          {"host", "cdn.example.com"},
                          {"path", "/vmup"},
                          {"tls", "tls"},
                          {"alpn", "h2,http/1.1"},
                          {"fp", "chrome"}}));
    nodes.push_back(node("vmess", "", "10.0.0.9", 10086));
    // vless: reality + flow, ws without TLS, grpc + TLS, HTTP upgrade + TLS.
    nodes.push_back(node("vless", "日本 Reality", "jp2.example.com", 443,
                         {{"security", "reality"},
                          {"fp", "chrome"},
                          {"pbk", "Hx3oPq9sV0dKkA4hLmNbC2fEwRtY7uIoZ5xJ6gTrWvQ"},
                          {"sid", "6ba85179e30d4fc2"},
                          {"flow", "xtls-rprx-vision"}}));
    nodes.push_back(node("vless", "US WS", "us1.example.com", 80, {{"type", "ws"}, {"host", "ws.example.com"}}));
    nodes.push_back(node("vless", "SG gRPC", "sg1.example.com", 443,
                         {{"type", "grpc"},
                          {"security", "tls"},
                          {"sni", "grpc.example.com"},
                          {"alpn", {"h2"}},
                          {"serviceName", "vlgrpc"}}));
    nodes.push_back(node("vless", "HK 01", "hk3.example.com", 443,
                         {{"type", "httpupgrade"}, {"security", "tls"}, {"path", "/up"}}));
    // trojan: tcp, ws with an insecure certificate.
    nodes.push_back(node("trojan", "Trojan 美国", "us2.example.com", 443,
                         {{"password", "tr0jan@pass"}, {"sni", "us2.example.com"}}));
    nodes.push_back(node(
        "trojan", "direct", "ws.trojan.example.com", 443,
        {{"password", "pw"}, {"type", "ws"}, {"path", "/tj"}, {"host", "tj.example.com"}, {"allowInsecure", true}}));
    // shadowsocks: plain, with a plug-in.
    nodes.push_back(node("shadowsocks", "SS 新加坡", "sg2.example.com", 8388,
                         {{"method", "chacha20-ietf-poly1305"}, {"password", "ss:pass"}}));
    nodes.push_back(node("shadowsocks", "自动选择（推荐）", "obfs.example.com", 8389,
                         {{"method", "aes-256-gcm"},
                          {"password", "p"},
                          {"plugin", "obfs-local"},
                          {"plugin_opts", "obfs=http;obfs-host=bing.com"}}));
    // hysteria2: port hopping, with obfuscation.
    nodes.push_back(node("hysteria2", "Hy2 Japan", "hy.example.com", 443,
                         {{"password", "hy-pass"}, {"sni", "hy.example.com"}, {"mport", "443,20000-30000"}}));
    // The one node that passes "obfs", and so the one that takes the rebuild in nodeJson.
    nodes.push_back(node("hysteria2", "香港优选", "hy2.example.com", 8443,
                         {{"password", "hy2"}, {"insecure", true}, {"obfs", "salamander"}, {"obfs_password", "salt"}}));
    // anytls: plain, reality with ws.
    nodes.push_back(
        node("anytls", "AnyTLS 01", "any.example.com", 443, {{"password", "any-pass"}, {"sni", "any.example.com"}}));
    nodes.push_back(node("anytls", "AnyTLS Reality", "any2.example.com", 443,
                         {{"password", "any2"},
                          {"fp", "firefox"},
                          {"security", "reality"},
                          {"pbk", "Zq1wX2eC3rV4tB5yN6uM7iK8oL9pA0sD1fG2hJ3kL4z"},
                          {"sid", "01ab"},
                          {"type", "ws"},
                          {"path", "/any"}}));
    return nodes;
}

// Each detour is the exact name of a node in goldenNodes, "香港优选" and "US WS", so they have to be
// renamed together. The second proxy has empty credentials rather than absent keys, which is a
// different input for code that tests for presence.
inline JsonList goldenChainProxies() {
    return {
        Json{{"name", "Office SOCKS"},
             {"type", "socks"},
             {"server", "10.1.2.3"},
             {"port", 1080},
             {"username", "alice"},
             {"password", "s3cret"},
             {"detour", "香港优选"},
             {"enabled", true}},
        Json{{"name", "Home HTTP"},
             {"type", "http"},
             {"server", "proxy.home.example"},
             {"port", 3128},
             {"username", ""},
             {"password", ""},
             {"detour", "US WS"},
             {"enabled", true}},
    };
}

// Each value has its own shape: two domains parted by a newline, two process names parted by a
// comma and a space, and a single network. The outbounds differ as well: direct, proxy and block.
inline JsonList goldenRoutingRules() {
    return {
        Json{{"type", "domain_suffix"},
             {"value", "example.org\nexample.net"},
             {"comment", "work"},
             {"outbound", "direct"},
             {"enabled", true}},
        Json{{"type", "process_name"},
             {"value", "game.exe, launcher.exe"},
             {"comment", ""},
             {"outbound", "proxy"},
             {"enabled", true}},
        Json{{"type", "ip_cidr"},
             {"value", "203.0.113.0/24"},
             {"comment", "ads"},
             {"outbound", "block"},
             {"enabled", true}},
    };
}

}  // namespace fixtures
