// "check -c FILE": refuses what the core refuses when it loads a configuration, with one
// fatal line on stderr naming the fault and exit code 1; an accepted file exits 0 silently.
#include "core/config_schema.h"
#include "core/rule_set_file.h"
#include "core/standin_core.h"
#include "models/json_text.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace standin_core {

namespace {

using Json = nlohmann::ordered_json;

// Carries a message out of the checks from whatever depth they have reached. checkConfigText
// catches it and returns the message, so the first fault found ends the check and later ones go
// unreported.
struct Fault {
    std::string message;
};

// Being noreturn, it lets callers use a value straight after testing it, and lets texts end in a
// call to it without returning anything.
[[noreturn]] void fail(const std::string& message) { throw Fault{message}; }

// Builds the position used in messages, with the index counted from zero: at("inbounds", 2) gives
// "inbounds[2]", the third entry.
std::string at(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// The type sets are matched exactly, case included. None of them holds an empty string, so an
// entry with no type is refused as an unknown type and needs no test of its own.
const std::set<std::string> kInboundTypes = {"direct", "mixed",  "socks",    "http",      "shadowsocks", "vmess",
                                             "trojan", "naive",  "hysteria", "shadowtls", "tuic",        "hysteria2",
                                             "vless",  "anytls", "tun",      "redirect",  "tproxy"};
const std::set<std::string> kOutboundTypes = {
    "direct",    "block", "socks",     "http",   "shadowsocks", "vmess", "trojan",   "wireguard", "hysteria", "vless",
    "shadowtls", "tuic",  "hysteria2", "anytls", "tor",         "ssh",   "selector", "urltest",   "dns"};
const std::set<std::string> kTransportTypes = {"http", "ws", "quic", "grpc", "httpupgrade"};
const std::set<std::string> kDnsServerTypes = {"local", "hosts", "tcp",    "udp",       "tls",      "quic", "https",
                                               "h3",    "dhcp",  "fakeip", "tailscale", "resolved", "group"};
// The DNS server types that must name a server address. collectDns tests kDnsServerTypes first, so
// a type added here has to be added there as well or it is refused before this set is consulted.
const std::set<std::string> kDnsRemoteTypes = {"tcp", "udp", "tls", "quic", "https", "h3"};
// Actions of route rules. DNS rules accept a different list, which is spelled out in
// checkDnsReferences.
const std::set<std::string> kRuleActions = {"route", "route-options", "reject", "hijack-dns", "sniff", "resolve"};
// Outbound types that must give both server and server_port. Types left out, such as direct,
// selector or wireguard, pass without either.
const std::set<std::string> kDialOutbounds = {"socks", "http",      "shadowsocks", "vmess",     "trojan", "hysteria",
                                              "vless", "shadowtls", "tuic",        "hysteria2", "anytls", "ssh"};

// Checks one document in two passes: the collect methods validate entries and fill the tag sets,
// then the const methods look references up in those sets. It keeps a reference to the document,
// which therefore has to outlive it, and the sets start empty, so an instance serves one run.
class Checker {
public:
    explicit Checker(const Json& doc) : m_doc(doc) {}

    void run() {
        if (!m_doc.is_object()) fail("decode config: the configuration is not a JSON object");
        try {
            // The decoder has its own exception type. It is turned into a Fault here because
            // checkConfigText catches just Fault and would let a DecodeFault through.
            decodeMembers(m_doc);
        } catch (const DecodeFault& fault) {
            fail(fault.message);
        }
        checkNtp();
        // The tag sets must be complete before a reference is looked up, since an entry may name
        // one that comes later: outbounds[0] may have a detour to the tag of outbounds[5].
        // References also cross sections, DNS servers naming outbounds and outbounds naming DNS
        // servers, so neither section could be finished in a single pass.
        collectDns();
        checkInbounds();
        collectOutbounds();
        collectRuleSets();
        checkOutboundReferences();
        checkDnsReferences();
        checkRoute();
    }

private:
    const Json& m_doc;
    std::set<std::string> m_outboundTags;
    std::set<std::string> m_dnsTags;
    std::set<std::string> m_ruleSetTags;

    // Treats a null value as an absent key, and finds nothing in a value that is not an object.
    // The pointer leads into the document itself, so it is good for as long as the document is
    // left unchanged.
    static const Json* member(const Json& object, const char* key) {
        if (!object.is_object()) return nullptr;
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    }

    // An absent section comes back as a shared empty value, so callers can loop over it or look
    // keys up in it without a null test. The empties are static because a reference to them is
    // returned. A section of the wrong kind is a fault: a list under "dns" gives "decode config:
    // dns: expected an object".
    const Json& section(const char* key, bool array) const {
        static const Json kEmptyArray = Json::array();
        static const Json kEmptyObject = Json::object();
        const Json* value = member(m_doc, key);
        if (!value) return array ? kEmptyArray : kEmptyObject;
        if (array ? !value->is_array() : !value->is_object())
            fail(std::string("decode config: ") + key + ": expected " + (array ? "a list" : "an object"));
        return *value;
    }

    // Does for a nested list what section does for a top-level one: absent reads as empty, while
    // another kind of value is a fault. A caller that needs entries has to test for empty itself.
    static const Json& list(const Json& object, const char* key, const std::string& where) {
        static const Json kEmptyArray = Json::array();
        const Json* value = member(object, key);
        if (!value) return kEmptyArray;
        if (!value->is_array()) fail(where + "." + key + ": expected a list");
        return *value;
    }

    // Absent, null and "" all come back as an empty string, and callers take that to mean not set.
    // A value of another kind, such as a number, is a fault rather than being converted.
    static std::string text(const Json& object, const char* key, const std::string& where) {
        const Json* value = member(object, key);
        if (!value) return {};
        if (!value->is_string()) fail(where + "." + key + ": expected a string");
        return value->get<std::string>();
    }

    // A member that is one string or a list of strings.
    static std::vector<std::string> texts(const Json& object, const char* key, const std::string& where) {
        const Json* value = member(object, key);
        if (!value) return {};
        if (value->is_string()) return {value->get<std::string>()};
        std::vector<std::string> result;
        if (value->is_array()) {
            for (const Json& item : *value) {
                if (!item.is_string()) fail(where + "." + key + ": expected a list of strings");
                result.push_back(item.get<std::string>());
            }
            return result;
        }
        fail(where + "." + key + ": expected a string or a list of strings");
    }

    // With allowEmpty the key must still be present and hold a string; just the test for "" is
    // dropped. A number gets past the first test, whose emptiness part looks at strings alone, and
    // is refused by the second with a message about its kind.
    static void requireText(const Json& object, const char* key, const std::string& where, bool allowEmpty = false) {
        const Json* value = member(object, key);
        if (!value || (!allowEmpty && value->is_string() && value->get<std::string>().empty()))
            fail(where + ": missing " + key);
        if (!value->is_string()) fail(where + "." + key + ": expected a string");
    }

    // Absent passes unless required is set. A quoted "443" or 443.5 is refused as no integer, and
    // 0 as out of range.
    static void checkPort(const Json& object, const char* key, const std::string& where, bool required) {
        const Json* value = member(object, key);
        if (!value) {
            if (required) fail(where + ": missing " + key);
            return;
        }
        if (!value->is_number_integer())
            fail(where + "." + key + ": expected an integer port, got " + json_text::dump(*value));
        // Read wide and then compared, so 70000 is reported as out of range; narrowed to 16 bits
        // first it would pass as 4464.
        const auto port = value->get<long long>();
        if (port < 1 || port > 65535)
            fail(where + "." + key + ": port out of range (1-65535): " + std::to_string(port));
    }

    // Called before a list is walked. The readers find nothing in a value that is not an object,
    // so without this a stray string in "inbounds" would be reported as an entry of unknown type,
    // which hides the real fault.
    static void requireObjects(const Json& array, const std::string& path) {
        for (std::size_t i = 0; i < array.size(); ++i)
            if (!array[i].is_object()) fail(at(path, i) + ": expected an object");
    }

    // Untagged entries are skipped, so several of them do not clash, and an empty tag never enters
    // a set. The lookups rely on that: an empty reference can't match.
    static void addTag(std::set<std::string>& tags, const std::string& tag, const char* kind) {
        if (tag.empty()) return;
        if (!tags.insert(tag).second) fail(std::string("duplicate ") + kind + " tag: " + tag);
    }

    void checkNtp() {
        const Json& ntp = section("ntp", false);
        checkPort(ntp, "server_port", "ntp", false);
    }

    void collectDns() {
        const Json& dns = section("dns", false);
        const Json& servers = list(dns, "servers", "dns");
        requireObjects(servers, "dns.servers");
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const Json& server = servers[i];
            const std::string where = at("dns.servers", i);
            const std::string type = text(server, "type", where);
            if (!kDnsServerTypes.count(type)) fail(where + ": unknown DNS server type: " + type);
            if (kDnsRemoteTypes.count(type)) requireText(server, "server", where);
            checkPort(server, "server_port", where, false);
            // Here a group is just required to have a non-empty list. Whether its members exist is
            // left to checkDnsReferences, because they may stand further down.
            if (type == "group" && list(server, "servers", where).empty()) fail(where + ": missing servers");
            addTag(m_dnsTags, text(server, "tag", where), "DNS server");
        }
    }

    void checkInbounds() {
        const Json& inbounds = section("inbounds", true);
        requireObjects(inbounds, "inbounds");
        // Kept local because no later check looks up an inbound by tag; the set serves to find
        // duplicates. Inbounds, outbounds, DNS servers and rule sets have separate sets, so an
        // inbound and an outbound may share a tag.
        std::set<std::string> tags;
        for (std::size_t i = 0; i < inbounds.size(); ++i) {
            const Json& inbound = inbounds[i];
            const std::string where = at("inbounds", i);
            const std::string type = text(inbound, "type", where);
            if (!kInboundTypes.count(type)) fail(where + ": unknown inbound type: " + type);
            checkPort(inbound, "listen_port", where, false);
            addTag(tags, text(inbound, "tag", where), "inbound");
        }
    }

    // Validates what an outbound says by itself and gathers its tag. The tags it mentions, such as
    // detour or group members, wait for checkOutboundReferences.
    void collectOutbounds() {
        const Json& outbounds = section("outbounds", true);
        requireObjects(outbounds, "outbounds");
        for (std::size_t i = 0; i < outbounds.size(); ++i) {
            const Json& outbound = outbounds[i];
            const std::string where = at("outbounds", i);
            const std::string type = text(outbound, "type", where);
            if (!kOutboundTypes.count(type)) fail(where + ": unknown outbound type: " + type);
            if (kDialOutbounds.count(type)) {
                requireText(outbound, "server", where);
                checkPort(outbound, "server_port", where, true);
            }
            if (type == "vmess" || type == "vless" || type == "tuic") requireText(outbound, "uuid", where);
            if (type == "shadowsocks") {
                requireText(outbound, "method", where);
                // An empty password is let through here, but a method with a fixed key length
                // still refuses it in checkShadowsocks: "" splits into one empty key, which
                // decodes to 0 bytes instead of 16 or 32.
                requireText(outbound, "password", where, true);
                checkShadowsocks(outbound, where);
            }
            if (type == "vless") {
                const std::string flow = text(outbound, "flow", where);
                if (!flow.empty() && flow != "xtls-rprx-vision") fail(where + ": unsupported flow: " + flow);
            }
            if (type == "hysteria2") {
                // These ranges come on top of server_port, which the dial check above has already
                // required. A single string is taken as one range.
                for (const std::string& range : texts(outbound, "server_ports", where)) checkPortRange(range, where);
                if (const Json* obfs = member(outbound, "obfs")) {
                    const std::string obfsType = text(*obfs, "type", where + ".obfs");
                    if (!obfsType.empty() && obfsType != "salamander")
                        fail(where + ".obfs: unknown obfs type: " + obfsType);
                }
            }
            if (const Json* tls = member(outbound, "tls")) checkTls(*tls, where + ".tls");
            if (type == "trojan" || type == "anytls") requireText(outbound, "password", where, true);
            if ((type == "selector" || type == "urltest") && list(outbound, "outbounds", where).empty())
                fail(where + ": missing outbounds of the " + type + " group");
            if (const Json* transport = member(outbound, "transport")) {
                // Tested by hand because text would read a transport that is no object as having
                // an empty type, and the message would then blame the type.
                if (!transport->is_object()) fail(where + ".transport: expected an object");
                const std::string transportType = text(*transport, "type", where + ".transport");
                if (!kTransportTypes.count(transportType))
                    fail(where + ".transport: unknown transport type: " + transportType);
            }
            addTag(m_outboundTags, text(outbound, "tag", where), "outbound");
        }
    }

    // Methods the core has; the 2022 ones take Base64 keys of their length.
    static int keyLengthOf(const std::string& method, const std::string& where) {
        // Methods in this set take a password of free form. For them the function returns 0, which
        // tells checkShadowsocks to skip the key checks; otherwise the result is the key size in
        // bytes.
        static const std::set<std::string> kMethods = {"none",
                                                       "aes-128-gcm",
                                                       "aes-192-gcm",
                                                       "aes-256-gcm",
                                                       "chacha20-ietf-poly1305",
                                                       "xchacha20-ietf-poly1305",
                                                       "aes-128-ctr",
                                                       "aes-192-ctr",
                                                       "aes-256-ctr",
                                                       "aes-128-cfb",
                                                       "aes-192-cfb",
                                                       "aes-256-cfb",
                                                       "rc4-md5",
                                                       "chacha20-ietf",
                                                       "xchacha20"};
        if (method == "2022-blake3-aes-128-gcm") return 16;
        if (method == "2022-blake3-aes-256-gcm" || method == "2022-blake3-chacha20-poly1305") return 32;
        if (!kMethods.count(method)) fail(where + ": unknown method: " + method);
        return 0;
    }

    // Bytes of standard, padded Base64 (line breaks skipped); -1 when it is not that.
    static long decodedLength(const std::string& text) {
        long characters = 0;
        long padding = 0;
        for (const char c : text) {
            if (c == '\r' || c == '\n') continue;
            // Once a '=' has been seen, a further letter makes the text invalid, so padding can
            // stand just at the end.
            const bool alphabet = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
            if (c == '=') ++padding;
            else if (!alphabet || padding > 0) return -1;
            ++characters;
        }
        if (characters % 4 != 0 || padding > 2) return -1;
        // Padding counts among the characters and is taken off again. A 16-byte key has 24
        // characters, two of them '=': 24 / 4 * 3 - 2 = 16. A 32-byte key has 44 with one '=': 33
        // - 1 = 32. Empty text gives 0, not -1, so the caller reports a bad length for it rather
        // than bad Base64.
        return characters / 4 * 3 - padding;
    }

    static void checkShadowsocks(const Json& outbound, const std::string& where) {
        const std::string method = text(outbound, "method", where);
        const int keyLength = keyLengthOf(method, where);
        if (keyLength > 0) {
            std::vector<std::string> keys;
            const std::string password = text(outbound, "password", where);
            // Splits the password at its colons, keeping empty pieces: "a:b" gives two keys, and
            // "a:" gives "a" and "". The empty one then fails the length test, so a stray colon is
            // refused. At least one key is pushed, even for an empty password.
            for (std::size_t start = 0;;) {
                const std::size_t colon = password.find(':', start);
                keys.push_back(password.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
                if (colon == std::string::npos) break;
                start = colon + 1;
            }
            if (keys.size() > 1 && method == "2022-blake3-chacha20-poly1305")
                fail(where + ": " + method + ": multi-user keys are not supported");
            // All keys of a multi-user password must have the length of the method, not just the
            // last one.
            for (const std::string& key : keys) {
                const long length = decodedLength(key);
                if (length < 0) fail(where + ": decode psk: illegal base64 data");
                if (length != keyLength) fail(where + ": bad key length: " + std::to_string(length));
            }
        }
        const std::string plugin = text(outbound, "plugin", where);
        if (!plugin.empty() && plugin != "obfs-local" && plugin != "v2ray-plugin")
            fail(where + ": plugin not found: " + plugin);
    }

    // A port-hopping range as the core parses it: "start:end", either side a decimal port,
    // an empty start 0 and an empty end 65535; a single port needs the colon too.
    static void checkPortRange(const std::string& range, const std::string& where) {
        const std::size_t colon = range.find(':');
        const auto port = [](const std::string& text) {
            // The limit of five digits comes before std::stol, which throws on a number too large
            // for it. "99999" gets through here and fails the comparison with 65535.
            if (text.empty() || text.size() > 5) return false;
            for (const char c : text)
                if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            return std::stol(text) <= 65535;
        };
        // Traced: "443" has no colon and fails, ":" passes with both sides open, and "1000:" skips
        // the end. The split is at the first colon, so "1:2:3" leaves "2:3" as the end, which
        // fails as no number.
        bool ok = colon != std::string::npos;
        if (ok && colon > 0) ok = port(range.substr(0, colon));
        if (ok && colon + 1 < range.size()) ok = port(range.substr(colon + 1));
        if (!ok) fail(where + ": bad port range: " + range);
    }

    // The fingerprints the core's uTLS client has; it compares the name exactly.
    static void checkUtls(const Json& tls, const std::string& where) {
        // The empty name is listed because text returns "" for an absent fingerprint; without it,
        // enabling uTLS and naming no fingerprint would be refused.
        static const std::set<std::string> kFingerprints = {"",
                                                            "chrome",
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
        const Json* utls = member(tls, "utls");
        const Json* on = utls ? member(*utls, "enabled") : nullptr;
        if (!on || !on->get<bool>()) return;
        const std::string fingerprint = text(*utls, "fingerprint", where + ".utls");
        if (!kFingerprints.count(fingerprint)) fail(where + ": unknown uTLS fingerprint: " + fingerprint);
    }

    // Makes two separate checks. The fingerprint is examined when tls itself is enabled, the
    // reality block when that block is enabled; a reality block that is absent or switched off
    // ends the check.
    static void checkTls(const Json& tls, const std::string& where) {
        const Json* tlsOn = member(tls, "enabled");
        if (tlsOn && tlsOn->get<bool>()) checkUtls(tls, where);
        const Json* reality = member(tls, "reality");
        if (!reality) return;
        const Json* realityOn = member(*reality, "enabled");
        if (!realityOn || !realityOn->get<bool>()) return;
        const Json* utls = member(tls, "utls");
        const Json* utlsOn = utls ? member(*utls, "enabled") : nullptr;
        // A missing utls block and one that is not enabled count the same here: reality is refused
        // without uTLS.
        if (!utlsOn || !utlsOn->get<bool>()) fail(where + ": uTLS is required by reality client");
        // 32 bytes in URL-safe Base64 without padding are 43 characters.
        const std::string key = text(*reality, "public_key", where + ".reality");
        bool keyOk = key.size() == 43;
        for (const char c : key) keyOk = keyOk && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
        if (!keyOk) fail(where + ".reality: invalid public_key");
        const std::string shortId = text(*reality, "short_id", where + ".reality");
        // Two hex digits make a byte, so the length must be even, and 16 digits allow at most 8
        // bytes. An absent or empty id passes, "01ab" passes, and "abc" fails for its odd length.
        bool idOk = shortId.size() % 2 == 0 && shortId.size() <= 16;
        for (const char c : shortId) idOk = idOk && std::isxdigit(static_cast<unsigned char>(c));
        if (!idOk) fail(where + ".reality: invalid short_id: " + shortId);
    }

    void collectRuleSets() {
        const Json& route = section("route", false);
        const Json& ruleSets = list(route, "rule_set", "route");
        requireObjects(ruleSets, "route.rule_set");
        for (std::size_t i = 0; i < ruleSets.size(); ++i) {
            const Json& ruleSet = ruleSets[i];
            const std::string where = at("route.rule_set", i);
            const std::string tag = text(ruleSet, "tag", where);
            // Unlike the other lists, a rule set without a tag is refused, so this has to come
            // before addTag, which would skip it silently.
            if (tag.empty()) fail(where + ": missing tag");
            const std::string type = text(ruleSet, "type", where);
            if (type != "local" && type != "remote" && type != "inline")
                fail(where + ": unknown rule-set type: " + type);
            // Here just the presence of the path is tested. The files are read by
            // loadConfigRuleSets, after the whole Checker run has passed.
            if (type == "local") requireText(ruleSet, "path", where);
            if (type == "remote") requireText(ruleSet, "url", where);
            addTag(m_ruleSetTags, tag, "rule-set");
        }
    }

    // Relies on collectOutbounds having run; before that the set is empty and a good tag would be
    // refused too.
    void requireOutbound(const std::string& tag, const std::string& where) const {
        if (!m_outboundTags.count(tag)) fail(where + ": outbound not found: " + tag);
    }

    // A resolver is a server tag, or an object naming one.
    void checkResolver(const Json& object, const char* key, const std::string& where) const {
        const Json* value = member(object, key);
        if (!value) return;
        std::string tag;
        if (value->is_string()) tag = value->get<std::string>();
        else if (value->is_object()) tag = text(*value, "server", where + "." + key);
        else fail(where + "." + key + ": expected a string or an object");
        // An object without "server" leaves the tag empty. No empty tag is ever stored, so it is
        // refused here with the tags that do not exist.
        if (!m_dnsTags.count(tag)) fail(where + "." + key + ": DNS server not found: " + tag);
    }

    // Second pass over the outbounds. collectOutbounds has already made sure that the entries are
    // objects, so that is not tested again.
    void checkOutboundReferences() const {
        const Json& outbounds = section("outbounds", true);
        for (std::size_t i = 0; i < outbounds.size(); ++i) {
            const Json& outbound = outbounds[i];
            const std::string where = at("outbounds", i);
            const std::string detour = text(outbound, "detour", where);
            if (!detour.empty() && !m_outboundTags.count(detour)) fail(where + ": detour not found: " + detour);
            checkResolver(outbound, "domain_resolver", where);
            // The members are gathered so that "default" can be compared with this outbound's own
            // list: with members a and b, a default of c is refused even if an outbound c exists.
            // A default on an outbound without members is refused as well.
            std::set<std::string> members;
            for (const std::string& tag : texts(outbound, "outbounds", where)) {
                requireOutbound(tag, where);
                members.insert(tag);
            }
            const std::string chosen = text(outbound, "default", where);
            if (!chosen.empty() && !members.count(chosen))
                fail(where + ": default outbound not among the members: " + chosen);
        }
    }

    void checkDnsReferences() const {
        const Json& dns = section("dns", false);
        const Json& servers = list(dns, "servers", "dns");
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const std::string where = at("dns.servers", i);
            // Servers that are not groups normally have no "servers" key, which reads as an empty
            // list, so the loop needs no test of the type.
            for (const std::string& tag : texts(servers[i], "servers", where))
                if (!m_dnsTags.count(tag)) fail(where + ": DNS server not found: " + tag);
            checkResolver(servers[i], "domain_resolver", where);
            const std::string detour = text(servers[i], "detour", where);
            if (!detour.empty() && !m_outboundTags.count(detour)) fail(where + ": detour not found: " + detour);
        }
        const Json& rules = list(dns, "rules", "dns");
        requireObjects(rules, "dns.rules");
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const Json& rule = rules[i];
            const std::string where = at("dns.rules", i);
            std::string action = text(rule, "action", where);
            // A rule without an action counts as "route" and so must name a server. The other
            // actions may leave it out.
            if (action.empty()) action = "route";
            if (action != "route" && action != "route-options" && action != "reject" && action != "predefined")
                fail(where + ": unknown DNS rule action: " + action);
            // Read whatever the action is, so a server that is not a string is refused even where
            // the rule does not need one.
            const std::string server = text(rule, "server", where);
            if (action == "route") {
                if (server.empty()) fail(where + ": missing server");
                if (!m_dnsTags.count(server)) fail(where + ": DNS server not found: " + server);
            }
            for (const std::string& tag : texts(rule, "rule_set", where))
                if (!m_ruleSetTags.count(tag)) fail(where + ": rule-set not found: " + tag);
        }
        const std::string final = text(dns, "final", "dns");
        if (!final.empty() && !m_dnsTags.count(final)) fail("dns.final: DNS server not found: " + final);
    }

    // The last check, as it looks into all three tag sets: outbounds for the rules and "final",
    // rule sets for the rules, and DNS servers for the default resolver.
    void checkRoute() const {
        const Json& route = section("route", false);
        const Json& rules = list(route, "rules", "route");
        requireObjects(rules, "route.rules");
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const Json& rule = rules[i];
            const std::string where = at("route.rules", i);
            std::string action = text(rule, "action", where);
            // The same default as for DNS rules, but here it is the outbound that "route" then
            // requires. Actions such as "sniff" or "reject" need none.
            if (action.empty()) action = "route";
            if (!kRuleActions.count(action)) fail(where + ": unknown rule action: " + action);
            const std::string outbound = text(rule, "outbound", where);
            if (action == "route") {
                if (outbound.empty()) fail(where + ": missing outbound");
                requireOutbound(outbound, where);
            }
            for (const std::string& tag : texts(rule, "rule_set", where))
                if (!m_ruleSetTags.count(tag)) fail(where + ": rule-set not found: " + tag);
        }
        const std::string final = text(route, "final", "route");
        if (!final.empty()) requireOutbound(final, "route.final");
        checkResolver(route, "default_domain_resolver", "route");
    }
};

// Reads in binary mode, so line ends reach the parser as they stand in the file. An empty file
// counts as read and yields empty text; false is returned when the file can't be opened.
bool readFile(const std::string& path, std::string& content, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "read config at " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    return true;
}

// Returns the exit code, so that callers can print and leave in one statement.
int fatal(const std::string& message) {
    std::fprintf(stderr, "FATAL[0000] %s\n", message.c_str());
    return 1;
}

}  // namespace

// Returns the message of the first fault, or nothing when the text is accepted. The stages run in
// order, parsing, Checker and then rule-set files, and a fault in one keeps the next from
// starting.
std::optional<std::string> checkConfigText(const std::string& text) {
    Json doc;
    try {
        doc = json_text::parse(text);
    } catch (const Json::parse_error& e) {
        return std::string("decode config: invalid JSON: ") + e.what();
    }
    try {
        Checker(doc).run();
    } catch (const Fault& fault) {
        return fault.message;
    }
    // The core reads its local rule sets while it loads the configuration, so a check
    // refuses a missing or broken file as a start would.
    return loadConfigRuleSets(doc);
}

// Without -c it reads config.json in the current directory; with several, the last one wins. The
// value after -D is skipped unused, so it does not change where the file is looked for.
int check(const std::vector<std::string>& args) {
    std::string path = "config.json";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-c" || arg == "--config" || arg == "-D" || arg == "--directory") {
            if (i + 1 >= args.size()) return fatal("flag needs an argument: " + arg);
            if (arg == "-c" || arg == "--config") path = args[i + 1];
            ++i;
        } else if (arg != "--disable-color") {
            return fatal("unknown flag: " + arg);
        }
    }
    std::string content;
    std::string error;
    if (!readFile(path, content, error)) return fatal(error);
    if (const auto fault = checkConfigText(content)) return fatal(*fault);
    return 0;
}

}  // namespace standin_core
