// The core stand-in's "check": each kind of fault the core refuses, on an otherwise valid
// generated document, and the program's exit code and last stderr line.
#include "core/standin_core.h"
#include "models/json_text.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/singbox_config_builder.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using fixtures::Json;

// Builds a new tree on each call, so a case can damage its own copy without touching the next one.
// The builder's text is parsed back into JSON to let a case edit a single value; the tests then
// dump the edited tree to text again for the checker.
Json validDocument() {
    SingboxConfigInputs in;
    // The cases look outbounds up by tag, such as "US WS" or "HK 01 (2)", and address rules and
    // servers by position. A change to these fixture sets can therefore break cases further down
    // that never mention the fixtures.
    in.nodes = fixtures::goldenNodes();
    in.chainProxies = fixtures::goldenChainProxies();
    in.routingRules = fixtures::goldenRoutingRules();
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    // The cases take inbounds[0] to be the TUN inbound and inbounds[1] to be the mixed one, so the
    // document has to contain both, in that order.
    in.tun = true;
    // The core reads the rule sets as it loads the document: the ones the build ships.
    in.dataDirectory = QStringLiteral(TOVRA_RULE_SET_DIR);
    in.pathSeparator = QLatin1Char('/');
    in.clashSecret = QStringLiteral("s");
    return json_text::parse(SingboxConfigBuilder::buildConfigForNodes(in));
}

// Returns a reference into doc, so writing through it changes the document itself. It stays usable
// only while the outbounds array is not resized or replaced.
Json& outboundByTag(Json& doc, const std::string& tag) {
    for (Json& out : doc["outbounds"])
        if (out["tag"] == tag) return out;
    // A tag that matches nothing must not pass unnoticed: the exception fails the running test and
    // names the tag, where a silent fallback would leave the document valid and make the checker
    // look wrong.
    throw std::runtime_error("no outbound " + tag);
}

// One row of a fault table: mutate puts a single fault into a valid document, and message is
// searched for as a substring, so a row can leave out the parts of the line it does not care
// about, such as the index of an outbound found by tag.
struct FaultCase {
    const char* what;
    // A std::function and not a plain function pointer, because some rows capture helper lambdas
    // or key strings.
    std::function<void(Json&)> mutate;
    const char* message;  // expected part of the fault line
};

TEST(StandinCoreCheck, RejectsEachFaultWithItsMessage) {
    // The unedited document has to pass first. If it did not, a fault reported for a case could
    // come from the fixtures and not from the edit, so the test stops here.
    ASSERT_EQ(standin_core::checkConfigText(json_text::dump(validDocument())), std::nullopt);

    // Numeric indexes follow the order in which the builder writes its lists, so outbounds[0] is
    // the selector and outbounds[1] a URL test group. Assigning through [] replaces a member or
    // adds an absent one, and an index past the end of an array grows it, so a stale index may not
    // fail by itself. The checker reports one fault per document: renaming "HK 01 (2)" to "HK 01"
    // also orphans any reference to the old tag, yet the duplicate is what must be reported. Ports
    // are tried on both sides of 1-65535, with 0 and 65536.
    const std::vector<FaultCase> cases = {
        {"unknown inbound type", [](Json& d) { d["inbounds"][1]["type"] = "mixd"; },
         "inbounds[1]: unknown inbound type: mixd"},
        {"unknown outbound type", [](Json& d) { outboundByTag(d, "US WS")["type"] = "vlass"; },
         "unknown outbound type: vlass"},
        {"unknown transport type", [](Json& d) { outboundByTag(d, "US WS")["transport"]["type"] = "xhttp"; },
         "transport: unknown transport type: xhttp"},
        {"unknown DNS server type", [](Json& d) { d["dns"]["servers"][2]["type"] = "doh"; },
         "dns.servers[2]: unknown DNS server type: doh"},
        {"missing server", [](Json& d) { outboundByTag(d, "US WS").erase("server"); }, ": missing server"},
        {"empty server", [](Json& d) { outboundByTag(d, "Office SOCKS")["server"] = ""; }, ": missing server"},
        {"missing server_port", [](Json& d) { outboundByTag(d, "Hy2 Japan").erase("server_port"); },
         ": missing server_port"},
        {"missing uuid", [](Json& d) { outboundByTag(d, "HK 01").erase("uuid"); }, ": missing uuid"},
        {"empty uuid", [](Json& d) { outboundByTag(d, "US WS")["uuid"] = ""; }, ": missing uuid"},
        {"missing password", [](Json& d) { outboundByTag(d, "Trojan 美国").erase("password"); }, ": missing password"},
        {"missing method", [](Json& d) { outboundByTag(d, "SS 新加坡").erase("method"); }, ": missing method"},
        {"missing DNS server address", [](Json& d) { d["dns"]["servers"][6].erase("server"); },
         "dns.servers[6]: missing server"},
        {"duplicate outbound tag", [](Json& d) { outboundByTag(d, "HK 01 (2)")["tag"] = "HK 01"; },
         "duplicate outbound tag: HK 01"},
        {"duplicate inbound tag", [](Json& d) { d["inbounds"][1]["tag"] = "tun-in"; }, "duplicate inbound tag: tun-in"},
        {"duplicate DNS server tag", [](Json& d) { d["dns"]["servers"][3]["tag"] = "dns-doh-ten"; },
         "duplicate DNS server tag: dns-doh-ten"},
        {"duplicate rule-set tag", [](Json& d) { d["route"]["rule_set"][1]["tag"] = "geoip-cn"; },
         "duplicate rule-set tag: geoip-cn"},
        {"detour nowhere", [](Json& d) { outboundByTag(d, "Home HTTP")["detour"] = "Gone"; }, "detour not found: Gone"},
        {"selector member nowhere", [](Json& d) { d["outbounds"][0]["outbounds"].push_back("Gone"); },
         "outbounds[0]: outbound not found: Gone"},
        {"urltest member nowhere", [](Json& d) { d["outbounds"][2]["outbounds"][0] = "Gone"; },
         "outbounds[2]: outbound not found: Gone"},
        {"route rule outbound nowhere", [](Json& d) { d["route"]["rules"][3]["outbound"] = "Gone"; },
         "route.rules[3]: outbound not found: Gone"},
        {"route rule rule_set nowhere", [](Json& d) { d["route"]["rules"].back()["rule_set"] = "geoip-us"; },
         "rule-set not found: geoip-us"},
        {"DNS rule rule_set nowhere", [](Json& d) { d["dns"]["rules"][0]["rule_set"] = "geosite-us"; },
         "dns.rules[0]: rule-set not found: geosite-us"},
        {"DNS rule server nowhere", [](Json& d) { d["dns"]["rules"][3]["server"] = "dns-gone"; },
         "dns.rules[3]: DNS server not found: dns-gone"},
        {"DNS group member nowhere", [](Json& d) { d["dns"]["servers"][0]["servers"][1] = "dns-gone"; },
         "dns.servers[0]: DNS server not found: dns-gone"},
        {"DNS domain_resolver nowhere", [](Json& d) { d["dns"]["servers"][4]["domain_resolver"] = "dns-gone"; },
         "dns.servers[4].domain_resolver: DNS server not found: dns-gone"},
        {"outbound domain_resolver nowhere", [](Json& d) { outboundByTag(d, "US WS")["domain_resolver"] = "x"; },
         "domain_resolver: DNS server not found: x"},
        {"default_domain_resolver nowhere", [](Json& d) { d["route"]["default_domain_resolver"] = "x"; },
         "route.default_domain_resolver: DNS server not found: x"},
        {"dns final nowhere", [](Json& d) { d["dns"]["final"] = "dns-gone"; },
         "dns.final: DNS server not found: dns-gone"},
        {"route final nowhere", [](Json& d) { d["route"]["final"] = "Gone"; }, "route.final: outbound not found: Gone"},
        {"server port too high", [](Json& d) { outboundByTag(d, "Office SOCKS")["server_port"] = 65536; },
         "server_port: port out of range (1-65535): 65536"},
        {"server port zero", [](Json& d) { outboundByTag(d, "US WS")["server_port"] = 0; },
         "server_port: port out of range (1-65535): 0"},
        {"listen port negative", [](Json& d) { d["inbounds"][1]["listen_port"] = -1; },
         "inbounds[1].listen_port: port out of range (1-65535): -1"},
        {"port as text", [](Json& d) { outboundByTag(d, "US WS")["server_port"] = "80"; },
         "server_port: expected an integer"},
        {"empty selector", [](Json& d) { d["outbounds"][1]["outbounds"] = Json::array(); },
         "outbounds[1]: missing outbounds of the urltest group"},
    };
    for (const FaultCase& c : cases) {
        // Starting from a fresh document keeps the edits from piling up; otherwise the first fault
        // would hide those of all later rows.
        Json doc = validDocument();
        c.mutate(doc);
        const auto fault = standin_core::checkConfigText(json_text::dump(doc));
        // ASSERT and not EXPECT, since the next line dereferences fault, which is undefined on an
        // empty optional. A wrong message, by contrast, only fails its own row and the loop goes
        // on.
        ASSERT_TRUE(fault.has_value()) << c.what;
        EXPECT_NE(fault->find(c.message), std::string::npos) << c.what << ": " << *fault;
    }

    // Texts that fail before any single entry can be checked: an object cut short, no text at all,
    // an array at the top, and well-formed JSON whose outbounds is an object where a list belongs.
    for (const char* text : {"{\"log\": {", "", "[1, 2]", "{\"outbounds\": {}}"}) {
        const auto fault = standin_core::checkConfigText(text);
        ASSERT_TRUE(fault.has_value()) << text;
        // rfind with start position 0 can match only at index 0, so this tests that the fault
        // begins with the prefix, not merely that it contains it.
        EXPECT_EQ(fault->rfind("decode config", 0), 0u) << *fault;
    }
}

// What the core's decoder refuses beyond missing and dangling values: members it does not
// know at any level, members of the wrong JSON type, and what it checks as it loads each
// outbound. And what it accepts that a stricter check would wrongly refuse.
TEST(StandinCoreCheck, DecodesAsStrictlyAsTheCore) {
    // 24 Base64 characters with two padding signs decode to 6 * 3 - 2 = 16 bytes, the key length
    // of the 2022 AES-128 method.
    const std::string key16 = "MTIzNDU2Nzg5MGFiY2RlZg==";
    // 44 characters with one padding sign decode to 11 * 3 - 1 = 32 bytes, which is too long for
    // AES-128 and right for the 2022 chacha20 method.
    const std::string key32 = "MTIzNDU2Nzg5MGFiY2RlZjEyMzQ1Njc4OTBhYmNkZWY=";
    // The return type has to be spelled out as a reference. With plain deduction the lambda would
    // return a copy, and the edits made through it would be lost without a compile error.
    const auto ss = [](Json& d) -> Json& { return outboundByTag(d, "SS 新加坡"); };
    // Returns the tls object of the outbound, not the outbound itself, so reality(d)["reality"] is
    // the nested block inside TLS and reality(d)["utls"] its sibling.
    const auto reality = [](Json& d) -> Json& { return outboundByTag(d, "日本 Reality")["tls"]; };
    // Many rows use a member that is right in one place and wrong in another: tls is fine on the
    // Trojan outbound but unknown on Shadowsocks. For the SOCKS proxy an empty tls object is
    // enough, because the presence of the name is refused, whatever it holds.
    const std::vector<FaultCase> refused = {
        // Unknown members, level by level.
        {"at the top", [](Json& d) { d["logs"] = Json::object(); }, "decode config: json: unknown field \"logs\""},
        {"in log", [](Json& d) { d["log"]["levle"] = "warn"; }, "log: json: unknown field \"levle\""},
        {"in the clash API", [](Json& d) { d["experimental"]["clash_api"]["secret_key"] = "s"; },
         "experimental.clash_api: json: unknown field \"secret_key\""},
        {"in a DNS server", [](Json& d) { d["dns"]["servers"][2]["address"] = "1.1.1.1"; },
         "dns.servers[2]: json: unknown field \"address\""},
        {"in a DNS group", [](Json& d) { d["dns"]["servers"][0]["strategy"] = "ipv4_only"; },
         "dns.servers[0]: json: unknown field \"strategy\""},
        {"in a DNS rule", [](Json& d) { d["dns"]["rules"][0]["outbound_tag"] = "x"; },
         "dns.rules[0]: json: unknown field \"outbound_tag\""},
        {"in the mixed inbound", [](Json& d) { d["inbounds"][1]["listen_addr"] = "::"; },
         "inbounds[1]: json: unknown field \"listen_addr\""},
        {"in the TUN inbound", [](Json& d) { d["inbounds"][0]["inet4"] = "172.19.0.1/30"; },
         "inbounds[0]: json: unknown field \"inet4\""},
        {"in a node outbound", [](Json& d) { outboundByTag(d, "US WS")["alterId"] = 0; },
         "json: unknown field \"alterId\""},
        {"in a selector", [](Json& d) { d["outbounds"][0]["url"] = "http://x"; },
         "outbounds[0]: json: unknown field \"url\""},
        {"in a URL test", [](Json& d) { d["outbounds"][1]["default"] = "HK 01"; },
         "outbounds[1]: json: unknown field \"default\""},
        {"in TLS", [](Json& d) { outboundByTag(d, "Trojan 美国")["tls"]["skip_verify"] = true; },
         ".tls: json: unknown field \"skip_verify\""},
        {"in uTLS", [reality](Json& d) { reality(d)["utls"]["enable"] = true; },
         ".tls.utls: json: unknown field \"enable\""},
        {"in REALITY", [reality](Json& d) { reality(d)["reality"]["publicKey"] = "k"; },
         ".tls.reality: json: unknown field \"publicKey\""},
        {"in a transport", [](Json& d) { outboundByTag(d, "US WS")["transport"]["Host"] = "h"; },
         ".transport: json: unknown field \"Host\""},
        {"in a route rule", [](Json& d) { d["route"]["rules"][3]["domains"] = Json::array({"a.com"}); },
         "route.rules[3]: json: unknown field \"domains\""},
        {"in a rule set", [](Json& d) { d["route"]["rule_set"][0]["file"] = "x.srs"; },
         "route.rule_set[0]: json: unknown field \"file\""},
        // TLS and transport members by outbound type.
        {"TLS on Shadowsocks",
         [ss](Json& d) {
             // The library reads a braced list of pairs that each start with a string as an
             // object, so this is {"enabled": true} and not an array.
             ss(d)["tls"] = Json{{"enabled", true}};
         },
         "json: unknown field \"tls\""},
        {"transport on Hysteria2",
         [](Json& d) {
             outboundByTag(d, "Hy2 Japan")["transport"] = Json{{"type", "ws"}};
         },
         "json: unknown field \"transport\""},
        {"TLS on a SOCKS chain proxy", [](Json& d) { outboundByTag(d, "Office SOCKS")["tls"] = Json::object(); },
         "json: unknown field \"tls\""},
        {"REALITY on a transport", [](Json& d) { outboundByTag(d, "US WS")["transport"]["reality"] = Json::object(); },
         "json: unknown field \"reality\""},
        // JSON types.
        {"a flag as text", [](Json& d) { outboundByTag(d, "Trojan 美国")["tls"]["insecure"] = "false"; },
         ".tls.insecure: expected a boolean"},
        {"a number as text", [](Json& d) { d["inbounds"][0]["mtu"] = "1500"; }, "inbounds[0].mtu: expected an integer"},
        {"a list of numbers", [](Json& d) { d["route"]["rules"][3]["domain_suffix"] = Json::array({1}); },
         "route.rules[3].domain_suffix: expected a string or a list of strings"},
        // Shadowsocks methods, 2022 keys and plug-ins.
        {"unknown method", [ss](Json& d) { ss(d)["method"] = "aes-512-gcm"; }, "unknown method: aes-512-gcm"},
        {"2022 key not Base64",
         [ss](Json& d) {
             // The key checks belong to the 2022 methods, so the method is switched along with the
             // password. Under an older method the same password would be accepted as plain text.
             ss(d)["method"] = "2022-blake3-aes-128-gcm";
             ss(d)["password"] = "not base64";
         },
         "decode psk"},
        {"2022 key of the wrong length",
         [ss, key32](Json& d) {
             ss(d)["method"] = "2022-blake3-aes-128-gcm";
             // The text is valid Base64, so decoding succeeds and the length check is what refuses
             // it: 32 bytes where this method takes 16. The expected message names the length
             // found.
             ss(d)["password"] = key32;
         },
         "bad key length: 32"},
        {"2022 user key of the wrong length",
         [ss, key16](Json& d) {
             ss(d)["method"] = "2022-blake3-aes-128-gcm";
             // A colon separates the server key from the user keys. The first part is a good
             // 16-byte key, so the fault can only come from the second: "abc=" decodes to 2 bytes.
             ss(d)["password"] = key16 + ":abc=";
         },
         "bad key length"},
        {"multi-user key on chacha20 2022",
         [ss, key32](Json& d) {
             ss(d)["method"] = "2022-blake3-chacha20-poly1305";
             // Both parts have the right length of 32 bytes for this method, which leaves the
             // presence of a second key as the only reason to refuse.
             ss(d)["password"] = key32 + ":" + key32;
         },
         "multi-user keys are not supported"},
        {"unknown plug-in", [](Json& d) { outboundByTag(d, "自动选择（推荐） (2)")["plugin"] = "simple-obfs"; },
         "plugin not found: simple-obfs"},
        // REALITY runs on uTLS only, and its keys are decoded at load.
        {"REALITY with uTLS off", [reality](Json& d) { reality(d)["utls"]["enabled"] = false; },
         "uTLS is required by reality client"},
        {"REALITY without uTLS", [reality](Json& d) { reality(d).erase("utls"); },
         "uTLS is required by reality client"},
        {"REALITY key empty", [reality](Json& d) { reality(d)["reality"]["public_key"] = ""; }, "invalid public_key"},
        {"REALITY short id not hexadecimal", [reality](Json& d) { reality(d)["reality"]["short_id"] = "xyz1"; },
         "invalid short_id"},
        // Values checked as each outbound loads.
        {"unknown flow", [](Json& d) { outboundByTag(d, "日本 Reality")["flow"] = "xtls-rprx-direct"; },
         "unsupported flow: xtls-rprx-direct"},
        {"unknown obfuscation", [](Json& d) { outboundByTag(d, "香港优选 (2)")["obfs"]["type"] = "plain"; },
         "unknown obfs type: plain"},
        // uTLS names and port-hopping ranges, parsed as each outbound loads.
        {"uTLS on with a fingerprint the core lacks",
         [](Json& d) {
             // uTLS has to be enabled here, because the name is looked up only then; the accepted
             // table has the same kind of block with enabled set to false. The name is refused as
             // written, capital letter included.
             outboundByTag(d, "Trojan 美国")["tls"]["utls"] = Json{{"enabled", true}, {"fingerprint", "Chrome"}};
         },
         "unknown uTLS fingerprint: Chrome"},
        {"a port range without its colon",
         [](Json& d) { outboundByTag(d, "Hy2 Japan")["server_ports"] = Json::array({"443"}); }, "bad port range: 443"},
        {"a port range written with a hyphen",
         [](Json& d) { outboundByTag(d, "Hy2 Japan")["server_ports"] = "20000-30000"; }, "bad port range: 20000-30000"},
        {"a port range past 65535",
         [](Json& d) {
             // The first range is good and the fault sits in the second, so the row also shows
             // that the check does not stop after one entry. 60000 is in range, 70000 is beyond
             // 65535.
             outboundByTag(d, "Hy2 Japan")["server_ports"] = Json::array({"443:443", "60000:70000"});
         },
         "bad port range: 60000:70000"},
        {"a port range as a number", [](Json& d) { outboundByTag(d, "Hy2 Japan")["server_ports"] = 443; },
         "server_ports: expected a string or a list of strings"},
        {"an HTTP-upgrade host as a list",
         [](Json& d) {
             // Replaces the whole transport, so no member of the old type is left behind to raise
             // an unknown-field fault first. This type takes host as a single text, unlike members
             // such as alpn that may be a text or a list.
             outboundByTag(d, "US WS")["transport"] = Json{{"type", "httpupgrade"}, {"host", Json::array({"a"})}};
         },
         ".transport.host: expected a string"},
        {"ALPN as a number", [](Json& d) { outboundByTag(d, "Trojan 美国")["tls"]["alpn"] = 2; },
         ".tls.alpn: expected a string or a list of strings"},
    };
    for (const FaultCase& c : refused) {
        // As in the test above, each row gets its own document, and a row without a fault ends the
        // test before the optional is read.
        Json doc = validDocument();
        c.mutate(doc);
        const auto fault = standin_core::checkConfigText(json_text::dump(doc));
        ASSERT_TRUE(fault.has_value()) << c.what;
        EXPECT_NE(fault->find(c.message), std::string::npos) << c.what << ": " << *fault;
    }

    // The other side of the table above: edits after which the document must still load. These
    // rows carry no message, because the only right answer is no fault. Several are near twins of
    // refused rows, and tightening the checker should not turn them into faults.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> accepted = {
        {"a null member reads as its zero value", [](Json& d) { outboundByTag(d, "US WS")["detour"] = nullptr; }},
        {"AES 2022 server and user keys",
         [ss, key16](Json& d) {
             ss(d)["method"] = "2022-blake3-aes-128-gcm";
             // Server key and user key in one password, each 16 bytes after decoding. The same key
             // may stand in both places.
             ss(d)["password"] = key16 + ":" + key16;
         }},
        {"a 2022 key wrapped in a line break",
         [ss, key16](Json& d) {
             ss(d)["method"] = "2022-blake3-aes-128-gcm";
             // The break falls after 8 of the 24 characters. The decoder has to skip it and still
             // arrive at 16 bytes, while the space in "not base64" above is refused.
             ss(d)["password"] = key16.substr(0, 8) + "\n" + key16.substr(8);
         }},
        {"any text under an older method",
         [ss](Json& d) {
             ss(d)["method"] = "aes-128-cfb";
             // With an older method the colon has no special meaning and nothing is decoded. Under
             // a 2022 method this text would be split into two keys and refused.
             ss(d)["password"] = "a:b";
         }},
        {"the other plug-in", [](Json& d) { outboundByTag(d, "自动选择（推荐） (2)")["plugin"] = "v2ray-plugin"; }},
        {"one text where a list may stand", [](Json& d) { d["route"]["rules"][3]["domain_suffix"] = "a.com"; }},
        {"a DNS group of servers", [](Json& d) { d["dns"]["servers"][1]["servers"] = Json::array({"dns-udp-ali"}); }},
        {"a transport under AnyTLS",
         [](Json& d) {
             // A transport is refused as an unknown field on Hysteria2, so the checker has to
             // decide by outbound type and cannot ban or allow it everywhere.
             outboundByTag(d, "AnyTLS 01")["transport"] = Json{{"type", "grpc"}, {"service_name", "g"}};
         }},
        {"a vless outbound without TLS keeps its flow", [](Json& d) { outboundByTag(d, "US WS")["flow"] = ""; }},
        {"a fingerprint the core lacks while uTLS is off",
         [](Json& d) {
             // The twin of the refused "Chrome" row: while uTLS is off, the fingerprint name is
             // not looked up, so even "x" passes.
             outboundByTag(d, "Trojan 美国")["tls"]["utls"] = Json{{"enabled", false}, {"fingerprint", "x"}};
         }},
        {"each fingerprint the core has",
         [](Json& d) {
             Json& tls = outboundByTag(d, "Trojan 美国")["tls"];
             tls["utls"] = Json{{"enabled", true}, {"fingerprint", "randomized"}};
             // Only the fingerprint is overwritten here, which leaves the rest of the utls block
             // as built. Replacing the block without enabled set would trip the rule that REALITY
             // needs uTLS.
             outboundByTag(d, "日本 Reality")["tls"]["utls"]["fingerprint"] = "360";
         }},
        {"port ranges the core parses, open ends included",
         [](Json& d) {
             // A single port is written as a range with equal ends, "443:443", since "443" alone
             // is refused. Either end may be left out: ":1024" has no lower bound and "60000:" no
             // upper one.
             outboundByTag(d, "Hy2 Japan")["server_ports"] = Json::array({"443:443", "20000:30000", ":1024", "60000:"});
         }},
        {"one range where a list may stand",
         [](Json& d) { outboundByTag(d, "Hy2 Japan")["server_ports"] = "2080:3000"; }},
        {"an HTTP-upgrade transport",
         [](Json& d) {
             // Here host is a text, as this type requires, and an empty headers object is allowed.
             outboundByTag(d, "US WS")["transport"] =
                 Json{{"type", "httpupgrade"}, {"host", "cdn.example"}, {"path", "/up"}, {"headers", Json::object()}};
         }},
        {"ALPN on TLS",
         [](Json& d) {
             outboundByTag(d, "Trojan 美国")["tls"]["alpn"] = Json::array({"h2", "http/1.1"});
         }},
    };
    for (const auto& [what, mutate] : accepted) {
        Json doc = validDocument();
        mutate(doc);
        // Comparing the whole optional with nullopt prints the unexpected fault on failure.
        // Nothing is dereferenced, so EXPECT is enough and the remaining rows still run.
        EXPECT_EQ(standin_core::checkConfigText(json_text::dump(doc)), std::nullopt) << what;
    }
}

struct RunResult {
    // 0 or 1 in the runs expected below, and -1 when the program did not start or did not finish
    // in time.
    int exitCode;
    QString lastErrorLine;
};

// Runs the built program as a separate process with "check" ahead of the given arguments, and
// waits for it to end before reading its stderr.
RunResult runCheck(const QStringList& args) {
    QProcess core;
    core.start(QStringLiteral(TOVRA_BIN_DIR "/sing-box"), QStringList{QStringLiteral("check")} + args);
    // False both when the program cannot be started and when it runs longer than 10 seconds. The
    // -1 matches no exit code the tests expect, so either event fails the test and is not taken
    // for a refusal.
    if (!core.waitForFinished(10000)) return {-1, {}};
    QStringList lines = QString::fromUtf8(core.readAllStandardError()).split(QLatin1Char('\n'));
    // Output that ends in a line break leaves an empty last item after the split: "a\nb\n" gives
    // "a", "b" and "". Without this step the last line would come out empty.
    lines.removeAll(QString());
    return {core.exitCode(), lines.isEmpty() ? QString() : lines.last()};
}

TEST(StandinCoreCheck, ProgramExitCodeAndLastErrorLine) {
    // The directory and the files in it are deleted when this object goes out of scope, so it has
    // to outlive every run below.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const std::string& content) {
        QFile file(dir.filePath(name));
        // EXPECT is needed here, because the ASSERT macros return without a value and this lambda
        // returns a string.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
        // The full path, which is what the program is given. The local QFile closes as the lambda
        // returns, so the content is flushed to disk before a run reads it.
        return file.fileName();
    };
    Json doc = validDocument();
    // Has to be written before the next line edits the same tree, or both files would carry the
    // fault.
    const QString good = write(QStringLiteral("good.json"), json_text::dump(doc, 2));
    doc["route"]["final"] = "Nowhere";
    const QString bad = write(QStringLiteral("bad.json"), json_text::dump(doc, 2));
    // Cut off after the colon, so it fails as JSON before any entry can be checked.
    const QString broken = write(QStringLiteral("broken.json"), "{\"log\":");

    RunResult r = runCheck({QStringLiteral("-c"), good});
    EXPECT_EQ(r.exitCode, 0);
    // A passing check must leave stderr without any non-empty line, not just exit with 0.
    EXPECT_TRUE(r.lastErrorLine.isEmpty()) << r.lastErrorLine.toStdString();

    r = runCheck({QStringLiteral("-c"), bad});
    EXPECT_EQ(r.exitCode, 1);
    // Compared as a whole line, so the program's prefix is fixed as well as the fault text. The
    // in-process tests above see only the text without this prefix.
    EXPECT_EQ(r.lastErrorLine, QStringLiteral("FATAL[0000] route.final: outbound not found: Nowhere"));

    r = runCheck({QStringLiteral("-c"), broken});
    EXPECT_EQ(r.exitCode, 1);
    // Only the start is compared, which leaves the parser's own details after it free to change.
    EXPECT_TRUE(r.lastErrorLine.startsWith(QStringLiteral("FATAL[0000] decode config: invalid JSON")))
        << r.lastErrorLine.toStdString();

    // This file is never written, so the run fails at reading, before any decoding. The message is
    // matched by a part of it, not by the whole line.
    r = runCheck({QStringLiteral("-c"), dir.filePath(QStringLiteral("missing.json"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lastErrorLine.contains(QStringLiteral("read config at"))) << r.lastErrorLine.toStdString();

    // The flag stands last with no path after it, so the fault concerns the command line and no
    // document is involved. It still exits with 1, like a refused document.
    r = runCheck({QStringLiteral("-c")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lastErrorLine.contains(QStringLiteral("flag needs an argument")));
}

}  // namespace
