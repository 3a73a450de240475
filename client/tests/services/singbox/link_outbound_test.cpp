// Share links as real subscriptions write them, all the way to the outbound the core loads:
// each case is one link and the whole outbound it makes (or the reason it is left out), and
// the document of every case together passes the core stand-in's check.
#include "core/standin_core.h"
#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/subscription_parser.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

const std::string kId = "3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15";
// Goes into both the REALITY link and the public_key expected from it, as kId does for the vless
// and vmess ids, so that a link and its outbound can't drift apart.
const std::string kKey = "Hx3oPq9sV0dKkA4hLmNbC2fEwRtY7uIoZ5xJ6gTrWvQ";

// Gives the standard alphabet with its "=" padding. "aes-256-gcm:pass" is 16 bytes, so its Base64
// ends in "==", which the first shadowsocks case then escapes as "%3D%3D" to test that the parser
// undoes the escape before decoding.
std::string b64(const std::string& s) { return QByteArray::fromStdString(s).toBase64().toStdString(); }

// A vmess link is one Base64-encoded JSON object after the scheme. The node's name therefore
// travels in "ps" and the network in "net", where the other links use the part after "#" and the
// "type" parameter.
std::string vmess(const Json& object) { return "vmess://" + b64(object.dump()); }

// The settings that every build in these tests shares, so that two documents differ by their nodes
// and by what a test sets afterwards.
SingboxConfigInputs inputs(NodeList nodes) {
    SingboxConfigInputs in;
    in.nodes = std::move(nodes);
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    // QStringLiteral takes a string literal, so the macro has to expand to one when the test is
    // compiled.
    in.dataDirectory = QStringLiteral(TOVRA_RULE_SET_DIR);
    in.clashSecret = QStringLiteral("s");
    return in;
}

// The pointer leads into doc, so doc must outlive it and must not be a temporary. Subscripting a
// const document does not add a missing key, so "outbounds" and a "tag" in each entry have to be
// there. With repeated tags the first entry wins.
const Json* outboundByTag(const Json& doc, const std::string& tag) {
    for (const Json& out : doc["outbounds"])
        if (out["tag"] == tag) return &out;
    // A normal result here: the cases of a node left out expect it, and the others assert against
    // it before they use the pointer.
    return nullptr;
}

// The left-out lines of the last build, each "<tag> (<reason>)".
QStringList leftOut() {
    // Reads whatever the shared buffer holds, so a caller has to clear it before the build it asks
    // about; otherwise lines of an earlier build are returned as well.
    QStringList out;
    for (const auto& e : LogBuffer::instance().entries()) {
        const QString prefix = QStringLiteral("[SingboxConfigBuilder] node left out: ");
        // Searched for within the message, so text before the prefix does no harm. What follows
        // the prefix is kept: "[SingboxConfigBuilder] node left out: N (the network kcp has no
        // transport in the core)" gives "N (the network kcp has no transport in the core)".
        const qsizetype at = e.message.indexOf(prefix);
        if (at >= 0) out << e.message.mid(at + prefix.size());
    }
    return out;
}

// One case of the table. A null outbound is what tells the tests that the node must be left out,
// and such a case needs a reason, since that text is compared with the log; a case with an
// outbound carries a null reason.
struct LinkCase {
    const char* what;
    // In the fragment a "+" stands for a space, so "#SS+padded" makes the tag "SS padded". A vmess
    // case gives the name in "ps" with plain spaces.
    std::string link;    // its name is the case's tag
    // Json keeps members in the order they are written, so a new case should list them in the
    // order in which the builder writes them.
    Json outbound;       // the whole outbound, or null when the node is left out
    const char* reason;  // why it is left out
};

// Builds the table anew on each call; two tests walk it. Every link has to parse, even one whose
// node is left out, because that choice falls to the builder. The server name shows how values are
// taken: sni when given, peer when only that is there (cdn.example in "Trojan peer"), otherwise
// the server's own address (vl.example in "VLESS self-signed"). The vmess cases expect no
// "insecure" member in their TLS.
std::vector<LinkCase> cases() {
    // Expected of vless and anytls over TLS when the link names no fingerprint. Trojan, vmess and
    // hysteria2 cases without one expect no "utls" member at all. A fingerprint the core lacks
    // also differs by case: the trojan one drops "utls", while REALITY turns it on with chrome.
    const Json utlsOff = {{"enabled", false}, {"fingerprint", "chrome"}};
    // In nlohmann's brace lists, a list made up of pairs that start with a string becomes an
    // object and any other list an array, so {"h2", "http/1.1"} is an array. For hysteria2,
    // "443,20000-30000" becomes "443:443" and "20000:30000", spaces around a range are dropped,
    // and a falling range or one past 65535 leaves the whole node out, even though the link also
    // has a usable single port. "alpn=," yields no entries, so trojan writes no "alpn", while
    // anytls falls back to h2 and http/1.1.
    return {
        // ---- shadowsocks ----
        {"ss Base64 user information with its padding escaped",
         "ss://" + QByteArray::fromStdString(b64("aes-256-gcm:pass")).replace("=", "%3D").toStdString() +
             "@ss.example:8388#SS+padded",
         Json{{"type", "shadowsocks"},
              {"tag", "SS padded"},
              {"server", "ss.example"},
              {"server_port", 8388},
              {"method", "aes-256-gcm"},
              {"password", "pass"},
              {"domain_resolver", "dns-local"}},
         nullptr},
        {"ss 2022 key in escaped Base64 user information",
         "ss://" +
             QByteArray::fromStdString(b64("2022-blake3-aes-128-gcm:MTIyGQE0Poa6CABtP5OiKc=="))
                 .replace("=", "%3D")
                 .toStdString() +
             "@ss.example:8388#SS+2022",
         Json{{"type", "shadowsocks"},
              {"tag", "SS 2022"},
              {"server", "ss.example"},
              {"server_port", 8388},
              {"method", "2022-blake3-aes-128-gcm"},
              {"password", "MTIyGQE0Poa6CABtP5OiKc=="},
              {"domain_resolver", "dns-local"}},
         nullptr},
        // ---- trojan ----
        {"trojan server name only as peer, fingerprint and ALPN",
         "trojan://pw@tr.example:443?peer=cdn.example&fp=chrome&alpn=h2%2Chttp%2F1.1#Trojan+peer",
         Json{{"type", "trojan"},
              {"tag", "Trojan peer"},
              {"server", "tr.example"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true},
                                    {"server_name", "cdn.example"},
                                    {"insecure", false},
                                    {"alpn", {"h2", "http/1.1"}},
                                    {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}})}},
         nullptr},
        {"trojan fingerprint the core lacks stays on the core's own TLS; empty ALPN entries dropped",
         "trojan://pw@tr.example:443?sni=s.example&fp=hellochrome_120&alpn=,#Trojan+odd+fp",
         Json{{"type", "trojan"},
              {"tag", "Trojan odd fp"},
              {"server", "tr.example"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true}, {"server_name", "s.example"}, {"insecure", false}})}},
         nullptr},
        {"trojan over HTTP upgrade",
         "trojan://pw@tr.example:443?sni=s.example&type=httpupgrade&host=cdn.example&path=%2Fup#Trojan+upgrade",
         Json{{"type", "trojan"},
              {"tag", "Trojan upgrade"},
              {"server", "tr.example"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true}, {"server_name", "s.example"}, {"insecure", false}})},
              {"transport", {{"type", "httpupgrade"}, {"host", "cdn.example"}, {"path", "/up"}}}},
         nullptr},
        {"trojan over xhttp", "trojan://pw@tr.example:443?type=xhttp&path=%2Fx#Trojan+xhttp", nullptr,
         "the network xhttp has no transport in the core"},
        // ---- vless ----
        {"vless allowInsecure=1 with ALPN and a fingerprint",
         "vless://" + kId +
             "@vl.example:443?security=tls&sni=s.example&allowInsecure=1&alpn=h2,http/1.1&fp=firefox"
             "&type=ws&path=%2Fws&host=cdn.example#VLESS+insecure",
         Json{{"type", "vless"},
              {"tag", "VLESS insecure"},
              {"server", "vl.example"},
              {"server_port", 443},
              {"uuid", kId},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"tls", Json::object({{"enabled", true},
                                    {"server_name", "s.example"},
                                    {"insecure", true},
                                    {"alpn", {"h2", "http/1.1"}},
                                    {"utls", {{"enabled", true}, {"fingerprint", "firefox"}}}})},
              {"transport", {{"type", "ws"}, {"path", "/ws"}, {"headers", {{"Host", "cdn.example"}}}}}},
         nullptr},
        {"vless insecure=1 spelling", "vless://" + kId + "@vl.example:8443?security=tls&insecure=1#VLESS+self-signed",
         Json{{"type", "vless"},
              {"tag", "VLESS self-signed"},
              {"server", "vl.example"},
              {"server_port", 8443},
              {"uuid", kId},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"tls", Json::object(
                          {{"enabled", true}, {"server_name", "vl.example"}, {"insecure", true}, {"utls", utlsOff}})}},
         nullptr},
        {"vless REALITY with a fingerprint the core lacks runs on uTLS as chrome",
         "vless://" + kId + "@vl.example:443?security=reality&pbk=" + kKey +
             "&sid=ab&fp=hellochrome_120&flow=xtls-rprx-vision#US+Reality+1",
         Json{{"type", "vless"},
              {"tag", "US Reality 1"},
              {"server", "vl.example"},
              {"server_port", 443},
              {"uuid", kId},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"flow", "xtls-rprx-vision"},
              {"tls", Json::object({{"enabled", true},
                                    {"server_name", "vl.example"},
                                    {"insecure", false},
                                    {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}},
                                    {"reality", {{"enabled", true}, {"public_key", kKey}, {"short_id", "ab"}}}})}},
         nullptr},
        {"vless over HTTP upgrade without a host",
         "vless://" + kId + "@vl.example:80?type=httpupgrade&path=%2Fup#VLESS+upgrade",
         Json{{"type", "vless"},
              {"tag", "VLESS upgrade"},
              {"server", "vl.example"},
              {"server_port", 80},
              {"uuid", kId},
              {"domain_resolver", "dns-local"},
              {"packet_encoding", "xudp"},
              {"transport", {{"type", "httpupgrade"}, {"path", "/up"}}}},
         nullptr},
        {"vless over kcp", "vless://" + kId + "@vl.example:443?type=kcp#VLESS+kcp", nullptr,
         "the network kcp has no transport in the core"},
        // ---- vmess ----
        {"vmess over HTTP upgrade with TLS, ALPN and a fingerprint",
         vmess({{"v", "2"},
                {"ps", "VMess upgrade"},
                {"add", "vm.example"},
                {"port", "443"},
                {"id", kId},
                {"aid", "0"},
                {"net", "httpupgrade"},
                {"type", "none"},
                {"host", "cdn.example"},
                {"path", "/vm"},
                {"tls", "tls"},
                {"sni", "s.example"},
                {"alpn", "h2,http/1.1"},
                {"fp", "safari"}}),
         Json{{"type", "vmess"},
              {"tag", "VMess upgrade"},
              {"server", "vm.example"},
              {"server_port", 443},
              {"uuid", kId},
              {"alter_id", 0},
              {"security", "auto"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true},
                                    {"server_name", "s.example"},
                                    {"alpn", {"h2", "http/1.1"}},
                                    {"utls", {{"enabled", true}, {"fingerprint", "safari"}}}})},
              {"transport", {{"type", "httpupgrade"}, {"host", "cdn.example"}, {"path", "/vm"}}}},
         nullptr},
        {"vmess ALPN as a list",
         vmess({{"ps", "VMess list"},
                {"add", "vm.example"},
                {"port", 443},
                {"id", kId},
                {"tls", "tls"},
                {"alpn", {"h2"}}}),
         Json{{"type", "vmess"},
              {"tag", "VMess list"},
              {"server", "vm.example"},
              {"server_port", 443},
              {"uuid", kId},
              {"alter_id", 0},
              {"security", "auto"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true}, {"server_name", "vm.example"}, {"alpn", {"h2"}}})}},
         nullptr},
        {"vmess over quic",
         vmess({{"ps", "VMess quic"}, {"add", "vm.example"}, {"port", 443}, {"id", kId}, {"net", "quic"}}), nullptr,
         "the network quic has no transport in the core"},
        {"vmess over kcp",
         vmess({{"ps", "VMess kcp"}, {"add", "vm.example"}, {"port", 443}, {"id", kId}, {"net", "kcp"}}), nullptr,
         "the network kcp has no transport in the core"},
        // ---- hysteria2 ----
        {"hysteria2 port hopping beside its single port",
         "hysteria2://pw@hy.example:443?sni=s.example&mport=443,20000-30000#Hy2+hopping",
         Json{{"type", "hysteria2"},
              {"tag", "Hy2 hopping"},
              {"server", "hy.example"},
              {"server_port", 443},
              {"server_ports", {"443:443", "20000:30000"}},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true}, {"server_name", "s.example"}, {"insecure", false}})}},
         nullptr},
        {"hysteria2 range in ports", "hy2://pw@hy.example:8443?ports=%2020000-30000%20#Hy2+ports",
         Json{{"type", "hysteria2"},
              {"tag", "Hy2 ports"},
              {"server", "hy.example"},
              {"server_port", 8443},
              {"server_ports", {"20000:30000"}},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true}, {"server_name", "hy.example"}, {"insecure", false}})}},
         nullptr},
        {"hysteria2 with its alpn", "hysteria2://pw@hy.example:443/?sni=s.example&alpn=h3,h3-29#Hy2+alpn",
         Json{{"type", "hysteria2"},
              {"tag", "Hy2 alpn"},
              {"server", "hy.example"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls",
               Json::object(
                   {{"enabled", true}, {"server_name", "s.example"}, {"insecure", false}, {"alpn", {"h3", "h3-29"}}})}},
         nullptr},
        {"hysteria2 falling range", "hy2://pw@hy.example:443?mport=30000-20000#Hy2+falling", nullptr,
         "the port range 30000-20000 is not a list of ports"},
        {"hysteria2 range past 65535", "hy2://pw@hy.example:443?mport=60000-70000#Hy2+past", nullptr,
         "the port range 60000-70000 is not a list of ports"},
        // ---- anytls ----
        {"anytls over HTTP upgrade",
         "anytls://pw@at.example:443/?sni=s.example&type=httpupgrade&host=cdn.example#AnyTLS+upgrade",
         Json{{"type", "anytls"},
              {"tag", "AnyTLS upgrade"},
              {"server", "at.example"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true},
                                    {"server_name", "s.example"},
                                    {"insecure", false},
                                    {"alpn", {"h2", "http/1.1"}},
                                    {"utls", {{"enabled", false}, {"fingerprint", "chrome"}}}})},
              {"transport", {{"type", "httpupgrade"}, {"host", "cdn.example"}, {"path", "/"}}}},
         nullptr},
        {"anytls with its alpn", "anytls://pw@at.example:443/?sni=s.example&alpn=h2#AnyTLS+alpn",
         Json{{"type", "anytls"},
              {"tag", "AnyTLS alpn"},
              {"server", "at.example"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true},
                                    {"server_name", "s.example"},
                                    {"insecure", false},
                                    {"alpn", {"h2"}},
                                    {"utls", utlsOff}})}},
         nullptr},
        {"anytls with an empty alpn keeps the usual protocols", "anytls://pw@at.example:443/?alpn=#AnyTLS+no+alpn",
         Json{{"type", "anytls"},
              {"tag", "AnyTLS no alpn"},
              {"server", "at.example"},
              {"server_port", 443},
              {"password", "pw"},
              {"domain_resolver", "dns-local"},
              {"tls", Json::object({{"enabled", true},
                                    {"server_name", "at.example"},
                                    {"insecure", false},
                                    {"alpn", {"h2", "http/1.1"}},
                                    {"utls", utlsOff}})}},
         nullptr},
    };
}

// The logger and the log buffer are shared by the whole process. Each test therefore starts with
// an empty buffer, and the console is turned on again in TearDown, which runs even when an ASSERT
// has ended the test early.
class LinkOutbound : public testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
    }
    void TearDown() override { app_logger::appLogger().setConsoleEnabled(true); }
};

// Takes each link through the parser and the builder on its own, so that a wrong outbound or
// reason can be traced to one case.
TEST_F(LinkOutbound, EachLinkMakesItsOutboundOrIsLeftOutWithItsReason) {
    for (const LinkCase& c : cases()) {
        SCOPED_TRACE(c.what);
        const auto record = SubscriptionParser::parseNodeUri(c.link);
        // Asked of the left-out cases too: their links are readable, and it is the builder that
        // refuses them. A failed ASSERT leaves the test function, so the cases after it are not
        // run.
        ASSERT_TRUE(record.has_value());
        // Without this, the reasons of earlier cases would still be in the buffer and both checks
        // of leftOut() below would fail.
        LogBuffer::instance().clear();
        const Json doc = json_text::parse(SingboxConfigBuilder::buildConfigForNodes(inputs({*record})));
        // Looked up by the parsed name, not by a text from the table, so the tag and the record's
        // name are shown to agree.
        const Json* out = outboundByTag(doc, record->name.str());
        if (c.outbound.is_null()) {
            EXPECT_EQ(out, nullptr);
            // Compares the whole list, so a missing line, a second line or another reason fails
            // alike.
            EXPECT_EQ(leftOut(), QStringList({QString::fromStdString(record->name.str()) + QStringLiteral(" (") +
                                              QString::fromUtf8(c.reason) + QStringLiteral(")")}));
            // No outbound exists to compare, so the rest of the loop, with its stored-record
            // check, covers the nodes that are kept.
            continue;
        }
        // Has to be an ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(out, nullptr);
        // Compared as text, so a member that is missing or extra fails just as a wrong value does,
        // and a failure prints both outbounds whole.
        EXPECT_EQ(json_text::dump(*out), json_text::dump(c.outbound));
        EXPECT_TRUE(leftOut().isEmpty());
        // A stored record (the offline cache) reads back into the same outbound.
        const auto stored = NodeRecord::fromJson(record->toJson());
        ASSERT_TRUE(stored.has_value());
        // Comparing the records is enough to show the same outbound: equal records give the
        // builder the same input, so no second build is made.
        EXPECT_EQ(*stored, *record);
    }
}

// Puts all cases into one document, which shows what single builds can't: that the outbounds are
// accepted side by side and that the group lists the kept nodes and no others.
TEST_F(LinkOutbound, TheDocumentOfEveryLinkPassesTheCoresCheck) {
    NodeList nodes;
    std::vector<std::string> kept;
    for (const LinkCase& c : cases()) {
        // Dereferenced without a check; the test above asserts that each of these links parses.
        nodes.push_back(*SubscriptionParser::parseNodeUri(c.link));
        // Collected in table order, because the comparison at the end is of ordered lists.
        if (!c.outbound.is_null()) kept.push_back(nodes.back().name.str());
    }
    SingboxConfigInputs in = inputs(nodes);
    // Set for this build alone, so that the core's check also covers a document built with region
    // groups; the other builds here leave the option at its default.
    in.showRegionGroups = true;
    const std::string text = SingboxConfigBuilder::buildConfigForNodes(in);
    EXPECT_EQ(standin_core::checkConfigText(text), std::nullopt);
    const Json doc = json_text::parse(text);
    // Relies on the builder writing, as its second outbound, a group that names every kept node in
    // the order given. A left-out node must be missing here as well, or the group would name an
    // outbound that the document does not have. Moving that group in the builder means changing
    // the index here.
    EXPECT_EQ(doc["outbounds"][1]["outbounds"].get<std::vector<std::string>>(), kept);
}

// What each network of a link makes of the node, the same for every protocol that carries
// a transport; the core loads every outbound that is written.
TEST_F(LinkOutbound, TransportsByNetwork) {
    // Six networks are kept and five left out. "h2" and "http" expect the same transport, of type
    // "http", whose host is a list, while ws puts the host into a header and httpupgrade writes it
    // as a plain string.
    const struct {
        const char* network;  // the link's "type" (vmess: "net")
        // A string can't be mistaken for a transport, since a transport that is written is an
        // object; that lets one field hold all three outcomes.
        Json transport;       // null: plain TCP, no member; "left out": the node is
    } networks[] = {
        {"tcp", nullptr},
        {"ws", {{"type", "ws"}, {"path", "/p"}, {"headers", {{"Host", "cdn.example"}}}}},
        {"grpc", {{"type", "grpc"}, {"service_name", "svc"}}},
        {"h2", {{"type", "http"}, {"host", {"cdn.example"}}, {"path", "/p"}}},
        {"http", {{"type", "http"}, {"host", {"cdn.example"}}, {"path", "/p"}}},
        {"httpupgrade", {{"type", "httpupgrade"}, {"host", "cdn.example"}, {"path", "/p"}}},
        {"xhttp", "left out"},
        {"splithttp", "left out"},
        {"kcp", "left out"},
        {"quic", "left out"},
        {"domainsocket", "left out"},
    };
    // Carries the parameters of all the networks at once, so each case also shows that those its
    // network has no use for are ignored: grpc takes serviceName and drops host and path, and tcp
    // drops all three. It starts with "&" because "type" comes first in each link.
    const std::string query = "&host=cdn.example&path=%2Fp&serviceName=svc#N";
    NodeList all;
    for (const auto& n : networks) {
        const std::string net = n.network;
        // The vmess object has no member of its own for the gRPC service name; it goes in "path",
        // hence "svc" there for grpc and "/p" for the rest.
        const std::vector<std::string> links = {
            "vless://" + kId + "@h.example:443?type=" + net + query,
            "trojan://pw@h.example:443?type=" + net + query,
            "anytls://pw@h.example:443?type=" + net + query,
            vmess({{"ps", "N"},
                   {"add", "h.example"},
                   {"port", 443},
                   {"id", kId},
                   {"net", net},
                   {"host", "cdn.example"},
                   {"path", net == "grpc" ? "svc" : "/p"}}),
        };
        for (const std::string& link : links) {
            SCOPED_TRACE(link);
            const auto record = SubscriptionParser::parseNodeUri(link);
            ASSERT_TRUE(record.has_value());
            // Added before the outcome is looked at, so the last document gets the left-out nodes
            // too.
            all.push_back(*record);
            LogBuffer::instance().clear();
            const Json doc = json_text::parse(SingboxConfigBuilder::buildConfigForNodes(inputs({*record})));
            const Json* out = outboundByTag(doc, "N");
            // This branch expects the same wording for all four protocols, with the network's name
            // as the link gave it.
            if (n.transport == "left out") {
                EXPECT_EQ(out, nullptr);
                EXPECT_EQ(leftOut(), QStringList({QStringLiteral("N (the network ") + QString::fromStdString(net) +
                                                  QStringLiteral(" has no transport in the core)")}));
                continue;
            }
            ASSERT_NE(out, nullptr);
            // For plain TCP the member has to be absent; a "transport" that is present but null
            // would fail.
            if (n.transport.is_null()) EXPECT_FALSE(out->contains("transport"));
            else EXPECT_EQ(json_text::dump((*out)["transport"]), json_text::dump(n.transport));
        }
    }
    // Eleven networks by four protocols make 44 nodes, of which 20 are to be left out and 24
    // written. All are named "N", so this document also has to pass the core's check with every
    // node name repeated.
    EXPECT_EQ(standin_core::checkConfigText(SingboxConfigBuilder::buildConfigForNodes(inputs(all))), std::nullopt);
}

}  // namespace
