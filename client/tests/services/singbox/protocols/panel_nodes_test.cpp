// Panel server entries to share links to node records, for both panel layouts.
#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/singbox/protocols/anytls.h"
#include "services/singbox/protocols/hysteria2.h"
#include "services/singbox/protocols/shadowsocks.h"
#include "services/singbox/protocols/trojan.h"
#include "services/singbox/protocols/vless.h"
#include "services/singbox/protocols/vmess.h"
#include "services/singbox/subscription_parser.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

// It has 36 characters, so both prefixes that ss2022Password takes, 16 and 32 characters long, lie
// within it.
const std::string kUid = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";

JsonValue json(const char* text) { return json_text::parse(text); }

std::string b64(const std::string& s) { return QByteArray::fromStdString(s).toBase64().toStdString(); }

// The JSON object inside a vmess link.
JsonValue vmessObject(const std::string& link) {
    const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(link.substr(8)));
    return json_text::parse(raw.toStdString());
}

// Computes the expected password apart from the code under test: a server half from the creation
// time and a user half from the user id, each cut to n characters, encoded as base64 and joined by
// a colon. The tests use n = 16 for the aes-128 cipher and 32 for aes-256.
std::string ss2022Password(const std::string& createdAt, const std::string& uid, int n) {
    // The hexadecimal text of the digest is what gets cut, not its raw bytes. That text has 32
    // characters, which is the largest n that makes sense here.
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(createdAt), QCryptographicHash::Md5).toHex();
    return b64(md5.left(n).toStdString()) + ":" + b64(uid.substr(0, size_t(n)));
}

// Returns the messages from index before onwards. SetUp empties the buffer, so passing 0 gives
// what the current test has logged.
std::vector<QString> logSince(size_t before) {
    std::vector<QString> out;
    const auto entries = LogBuffer::instance().entries();
    for (size_t i = before; i < entries.size(); ++i) out.push_back(entries[i].message);
    return out;
}

bool anyContains(const std::vector<QString>& lines, const QString& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
}

// The log buffer and the logger are shared by the whole process, so each test has to start from an
// empty buffer and put the console setting back.
class PanelNodes : public testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        // Without this, lines from an earlier test could satisfy a log check in a later one.
        LogBuffer::instance().clear();
    }
    // Runs after a failed assertion too, so a failing test does not leave the console silent for
    // those that follow.
    void TearDown() override { app_logger::appLogger().setConsoleEnabled(true); }

    // Entries in, records out; every record is compared whole.
    static void expectNodes(const char* reply, PanelFlavour flavour, const std::vector<const char*>& expected,
                            const std::string& uid = kUid) {
        const NodeList nodes = SubscriptionParser::nodesFromPanelReply(json(reply), uid, flavour);
        // Leaves only this helper, not the calling test. It has to come before the loop, which
        // indexes expected by the position in nodes.
        ASSERT_EQ(nodes.size(), expected.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::string want = expected[i];
            // Replaces one "$UID" at a time, searching from the start again each time; the loop
            // ends because the ids put in do not contain that mark themselves.
            for (size_t p; (p = want.find("$UID")) != std::string::npos;) want.replace(p, 4, uid);
            // Comparing dumped text makes key order and value types count: "port":"443" would not
            // match 443, and a key in another place fails as well. The expected text is parsed and
            // dumped first, so its line breaks and indentation do not matter.
            EXPECT_EQ(json_text::dump(nodes[i].toJson()), json_text::dump(json_text::parse(want))) << "record " << i;
        }
    }
};

// Thirteen entries go in and eight records come out, in the order of the entries. The five that
// drop out are the version 1 hysteria, tuic, the entry with an empty port, the one without a host
// and the bare number 5. One bad entry must not cost the rest of the list.
TEST_F(PanelNodes, V2BoardLayoutEveryProtocolAndTheSkips) {
    // The entry carries created_at as a number, while the hash is taken over its decimal text.
    const std::string ssPassword = ss2022Password("1700000000", kUid, 16);
    // The password is computed, so this record cannot be a literal. It needs a named string
    // because the expected list holds only a pointer to its characters, which has to stay valid
    // during the call.
    const std::string ssRecord =
        R"({"protocol":"shadowsocks","name":"ss","address":"s.example","port":8388,"rawConfig":{"method":"2022-blake3-aes-128-gcm","password":")" +
        ssPassword + R"(","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=o.example;path=/o"}})";
    // Some conversions to follow: tls 1 gives "tls" and "2" gives "reality"; the port "8443"
    // becomes a number; an empty short_id becomes null; "443,1000-2000" gives port 443, with the
    // range kept in mport. The IPv6 address of the vmess entry keeps the brackets it was given for
    // the link. A shadowsocks cipher outside the 2022 family uses the user id itself as the
    // password.
    expectNodes(
        R"({"data":[
          {"type":"vless","name":"香港 01","host":"v.example","port":443,"tls":1,"network":"ws",
           "network_settings":{"path":"/ws","headers":{"Host":"cdn.example"}},"tls_settings":{"server_name":"sni.example"}},
          {"type":"vless","name":"r","host":"r.example","port":"8443","tls":"2","flow":"xtls-rprx-vision",
           "tls_settings":{"server_name":"www.example","public_key":"PBK","short_id":""}},
          {"type":"vmess","name":"vm","host":"2001:db8::1","port":443,"tls":true,"network":"ws",
           "networkSettings":{"path":"/v","headers":{"Host":"h.example"}},"tls_settings":{"allow_insecure":true,"server_name":"s"}},
          {"type":"trojan","name":"tj","host":"t.example","port":443,"server_name":"sn","allow_insecure":1,
           "network":"grpc","network_settings":{"serviceName":"gs"}},
          {"type":"shadowsocks","name":"ss","host":"s.example","port":8388,"cipher":"2022-blake3-aes-128-gcm",
           "created_at":1700000000,"obfs":"http","obfs-host":"o.example","obfs-path":"/o"},
          {"type":"shadowsocks","name":"ss2","host":"s2.example","port":8389,"cipher":"aes-128-gcm",
           "obfs":"http","obfs_settings":{"path":"/p","host":"real.example"}},
          {"type":"hy2","name":"hy","host":"h.example","port":"443,1000-2000","mport":"1000-2000",
           "obfs":"salamander","obfs_password":"p w","tls_settings":{"server_name":"s","allow_insecure":1}},
          {"type":"Hysteria","name":"hy1","host":"h1.example","port":443,"up_mbps":100,"down_mbps":500,
           "server_name":"s","insecure":0,"server_key":"k"},
          {"type":"anytls","name":"at","host":"a.example","port":443,"server_name":"sn","tls":2,
           "tls_settings":{"public_key":"k","short_id":"ab"}},
          {"type":"tuic","name":"tu","host":"u.example","port":443},
          {"type":"vless","name":"noport","host":"n.example","port":""},
          {"type":"vless","name":"nohost","port":443},
          5
        ]})",
        PanelFlavour::V2Board,
        {R"({"protocol":"vless","name":"香港 01","address":"v.example","port":443,"uuid":"$UID","rawConfig":{"type":"ws",
             "security":"tls","sni":"sni.example","host":"cdn.example","path":"/ws","fp":"chrome","pbk":null,"sid":null,
             "flow":null,"alpn":null,"serviceName":null}})",
         R"({"protocol":"vless","name":"r","address":"r.example","port":8443,"uuid":"$UID","rawConfig":{"type":"tcp",
             "security":"reality","sni":"www.example","host":null,"path":null,"fp":"chrome","pbk":"PBK","sid":null,
             "flow":"xtls-rprx-vision","alpn":null,"serviceName":null}})",
         R"({"protocol":"vmess","name":"vm","address":"[2001:db8::1]","port":443,"uuid":"$UID","rawConfig":{"aid":0,
             "scy":"auto","net":"ws","type":"none","host":"h.example","path":"/v","tls":"tls","sni":"s","alpn":null,
             "fp":"chrome"}})",
         R"({"protocol":"trojan","name":"tj","address":"t.example","port":443,"rawConfig":{"password":"$UID","sni":"sn",
             "type":"grpc","host":null,"path":null,"serviceName":"gs","allowInsecure":true}})",
         ssRecord.c_str(),
         R"({"protocol":"shadowsocks","name":"ss2","address":"s2.example","port":8389,"rawConfig":{"method":"aes-128-gcm",
             "password":"$UID","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=real.example;path=/p"}})",
         R"({"protocol":"hysteria2","name":"hy","address":"h.example","port":443,"rawConfig":{"password":"$UID","sni":"s",
             "insecure":true,"obfs":"salamander","obfs_password":"p w","mport":"1000-2000"}})",
         R"({"protocol":"anytls","name":"at","address":"a.example","port":443,"rawConfig":{"password":"$UID","sni":"sn",
             "fp":"chrome","security":"reality","pbk":"k","sid":"ab","type":"tcp","host":null,"path":null,
             "serviceName":null,"insecure":false}})"});
    // Each dropped object has to leave a line with its type and name, so that a node absent from
    // the list can be traced. The type appears as the panel wrote it, "Hysteria" with its capital.
    const auto log = logSince(0);
    // V2Board's hysteria is version 1: no hysteria2 link can reach it.
    EXPECT_TRUE(anyContains(
        log, QStringLiteral("[SingboxSubscription] skipped a panel node it cannot use: type=Hysteria, name=hy1")));
    EXPECT_TRUE(anyContains(
        log, QStringLiteral("[SingboxSubscription] skipped a panel node it cannot use: type=tuic, name=tu")));
    // The port key is there but holds an empty text; the next check covers a host key that is
    // absent. Both end in the same message.
    EXPECT_TRUE(anyContains(
        log, QStringLiteral("[SingboxSubscription] skipped a panel node it cannot use: type=vless, name=noport")));
    EXPECT_TRUE(anyContains(
        log, QStringLiteral("[SingboxSubscription] skipped a panel node it cannot use: type=vless, name=nohost")));
}

// Here the details sit under protocol_settings, and the defaults differ from the other layout: fp
// is null instead of "chrome" when nothing is given, the vmess IPv6 address has no brackets, and
// type "hysteria" becomes a hysteria2 node instead of being skipped.
TEST_F(PanelNodes, XBoardLayoutEveryProtocol) {
    // In x2 the entry's own password takes the place of the user id, " chrome " is trimmed, and
    // host falls back to the server's name because no Host header is given. utls may be an object
    // with a fingerprint or a plain text. allowInsecure is added to a vless record when it is set,
    // so x1 has no such key. For the vmess gRPC entry the service name ends up in path. A reality
    // trojan gets security, pbk, sid and fp after its usual keys.
    expectNodes(
        R"({"status":"success","data":[
          {"type":"vless","name":"x1","host":"x.example","port":443,"protocol_settings":{"tls":2,"flow":"xtls-rprx-vision",
           "network":"tcp","reality_settings":{"public_key":"K","short_id":"S","server_name":"www.apple.com"},
           "utls":{"fingerprint":"safari"}}},
          {"type":"vless","name":"x2","host":"x2.example","port":443,"password":"own-pass","protocol_settings":{"tls":1,
           "network":"xhttp","network_settings":{"path":"/x","mode":"packet-up","extra":{"a":1}},
           "tls_settings":{"server_name":"sni","allow_insecure":true},"utls":" chrome "}},
          {"type":"trojan","name":"t","host":"t.example","port":443,"protocol_settings":{"tls_settings":{"server_name":"sn"},
           "network":"ws","network_settings":{"path":"/t","headers":{"Host":"th"}}}},
          {"type":"trojan","name":"tr","host":"t.example","port":443,"protocol_settings":{"tls":2,
           "reality_settings":{"public_key":"K","short_id":"S","server_name":"www.apple.com"},"utls":"firefox"}},
          {"type":"vmess","name":"vm","host":"2001:db8::1","port":443,"protocol_settings":{"tls":1,"network":"grpc",
           "network_settings":{"serviceName":"g"},"tls_settings":{"server_name":"s"}}},
          {"type":"ss","name":"s","host":"s.example","port":8388,"protocol_settings":{"cipher":"aes-128-gcm",
           "plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a"}},
          {"type":"hysteria","name":"h","host":"h.example","port":443,"ports":"20000-30000","protocol_settings":{
           "tls":{"server_name":"s","allow_insecure":1},"obfs":{"open":true,"password":"op"}}},
          {"type":"anytls","name":"a","host":"a.example","port":443,"protocol_settings":{"tls":{"server_name":"s"}}}
        ]})",
        PanelFlavour::XBoard,
        {R"({"protocol":"vless","name":"x1","address":"x.example","port":443,"uuid":"$UID","rawConfig":{"type":"tcp",
             "security":"reality","sni":"www.apple.com","host":null,"path":null,"fp":"safari","pbk":"K","sid":"S",
             "flow":"xtls-rprx-vision","alpn":null,"serviceName":null}})",
         R"({"protocol":"vless","name":"x2","address":"x2.example","port":443,"uuid":"own-pass","rawConfig":{"type":"xhttp",
             "security":"tls","sni":"sni","host":"x2.example","path":"/x","fp":"chrome","pbk":null,"sid":null,
             "flow":null,"alpn":null,"serviceName":null,"allowInsecure":true}})",
         R"({"protocol":"trojan","name":"t","address":"t.example","port":443,"rawConfig":{"password":"$UID","sni":"sn",
             "type":"ws","host":"th","path":"/t","serviceName":null,"allowInsecure":false}})",
         R"({"protocol":"trojan","name":"tr","address":"t.example","port":443,"rawConfig":{"password":"$UID",
             "sni":"www.apple.com","type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false,
             "security":"reality","pbk":"K","sid":"S","fp":"firefox"}})",
         R"({"protocol":"vmess","name":"vm","address":"2001:db8::1","port":443,"uuid":"$UID","rawConfig":{"aid":0,
             "scy":"auto","net":"grpc","type":"grpc","host":"","path":"g","tls":"tls","sni":"s","alpn":null,"fp":null}})",
         R"({"protocol":"shadowsocks","name":"s","address":"s.example","port":8388,"rawConfig":{"method":"aes-128-gcm",
             "password":"$UID","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a"}})",
         R"({"protocol":"hysteria2","name":"h","address":"h.example","port":443,"rawConfig":{"password":"$UID","sni":"s",
             "insecure":true,"obfs":"salamander","obfs_password":"op","mport":"20000-30000"}})",
         R"({"protocol":"anytls","name":"a","address":"a.example","port":443,"rawConfig":{"password":"$UID","sni":"s",
             "fp":null,"security":null,"pbk":null,"sid":null,"type":"tcp","host":null,"path":null,"serviceName":null,
             "insecure":false}})"});
}

// With no user id the vless link has nothing before its "@" and is refused by the link parser.
// Vmess keeps the id as a member of its JSON and shadowsocks has a method beside the password, so
// both still parse, with an empty credential.
TEST_F(PanelNodes, EmptyUserIdDropsCredentialLinksButKeepsVmessAndShadowsocks) {
    const char* reply = R"({"data":[
        {"type":"vless","name":"v","host":"h","port":443},
        {"type":"vmess","name":"m","host":"h","port":443},
        {"type":"shadowsocks","name":"s","host":"h","port":443,"cipher":"aes-128-gcm"}]})";
    const NodeList nodes = SubscriptionParser::nodesFromPanelReply(json(reply), "", PanelFlavour::V2Board);
    // Has to stop the test on a mismatch, because the lines below index both nodes.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].protocol(), NodeProtocol::Vmess);
    EXPECT_EQ(nodes[0].uuid, "");
    // as gives a null pointer when the node holds another protocol's settings, so it is checked
    // before the password is read.
    ASSERT_NE(nodes[1].as<ShadowsocksSettings>(), nullptr);
    EXPECT_EQ(nodes[1].as<ShadowsocksSettings>()->password, "");
    const auto log = logSince(0);
    // The failing link is named without any of its parts: a share link is a credential whole.
    EXPECT_TRUE(anyContains(
        log,
        QStringLiteral("[SingboxSubscription] the link of a panel node does not parse: type=vless, uri=vless://***")));
    // The host and port must not reach the log either, so this looks for a piece of the link that
    // the "***" has to cover.
    EXPECT_FALSE(anyContains(log, QStringLiteral("@h:443")));
}

TEST_F(PanelNodes, ReplyShapesWithoutAList) {
    // An object in place of the list, no data key, an array at the top, a text that is not JSON,
    // and a null: each gives an empty list instead of an exception.
    for (const char* reply :
         {R"({"data":{}})", R"({"message":"x"})", R"([1,2])", R"("not json")", R"({"data":null})"}) {
        EXPECT_TRUE(SubscriptionParser::nodesFromPanelReply(json(reply), kUid, PanelFlavour::V2Board).empty()) << reply;
    }
    // A body delivered as text is parsed first.
    const JsonValue text = R"({"data":[{"type":"trojan","host":"h","port":1}]})";
    // text is a JSON string holding the reply, not a parsed object, since it is built straight
    // from characters. Its entry has no name, which does not stop the node from being made.
    EXPECT_EQ(SubscriptionParser::nodesFromPanelReply(text, kUid, PanelFlavour::V2Board).size(), 1u);
}

// Entries whose texts go into a link as they are (credential, host, port) or carry marks a
// link escapes: each whole record, or none where the link cannot be read. "<FF>" in a text
// stands for a byte that is not UTF-8 (JSON text cannot hold one).
TEST_F(PanelNodes, OddEntriesKeepTheirRecords) {
    // uid is part of each case because the credential goes into the link unescaped: "u%41@x" comes
    // back as "uA@x". An entry with a password of its own uses that instead in the XBoard cases.
    struct Case {
        PanelFlavour flavour;
        const char* uid;
        const char* entry;
        const char* record;  // nullptr: no record
    };
    const auto v2 = PanelFlavour::V2Board;
    const auto xb = PanelFlavour::XBoard;
    const Case cases[] = {
        // A name with the marks of queries, escapes and fragments.
        {v2, "U", R"({"type":"vless","name":"a+b %41 #c? &d=e/","host":"h","port":1})",
         R"({"protocol":"vless","name":"a+b %41 #c? &d=e/","address":"h","port":1,"uuid":"U","rawConfig":{"type":"tcp",
             "security":null,"sni":null,"host":null,"path":null,"fp":"chrome","pbk":null,"sid":null,"flow":null,
             "alpn":null,"serviceName":null}})"},
        // Upper-case host letters are lowered; an IPv6 host goes in brackets and comes out without.
        {v2, "U", R"({"type":"trojan","name":7,"host":"H.Example","port":"8443"})",
         R"({"protocol":"trojan","name":"7","address":"h.example","port":8443,"rawConfig":{"password":"U","sni":null,
             "type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false}})"},
        {xb, "U", R"({"type":"anytls","name":"n","host":"2001:DB8::1","port":1,"protocol_settings":{}})",
         R"({"protocol":"anytls","name":"n","address":"2001:db8::1","port":1,"rawConfig":{"password":"U","sni":null,
             "fp":null,"security":null,"pbk":null,"sid":null,"type":"tcp","host":null,"path":null,
             "serviceName":null,"insecure":false}})"},
        // Escapes in the credential are read as escapes.
        {v2, "u%41@x", R"({"type":"vless","name":"n","host":"h","port":1})",
         R"({"protocol":"vless","name":"n","address":"h","port":1,"uuid":"uA@x","rawConfig":{"type":"tcp",
             "security":null,"sni":null,"host":null,"path":null,"fp":"chrome","pbk":null,"sid":null,"flow":null,
             "alpn":null,"serviceName":null}})"},
        // A "#" or "?" before the query moves where the link's parts begin.
        {v2, "U", R"({"type":"trojan","name":"n","host":"h#x","port":1})",
         R"({"protocol":"trojan","name":"x:1?allowInsecure=0&type=tcp#n","address":"h","port":443,"rawConfig":{
             "password":"U","sni":null,"type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false}})"},
        {xb, "U", R"({"type":"trojan","name":"n","host":"h","port":"1#x","protocol_settings":{}})",
         R"({"protocol":"trojan","name":"x?allowInsecure=false#n","address":"h","port":1,"rawConfig":{"password":"U",
             "sni":null,"type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false}})"},
        {xb, "U",
         R"({"type":"vless","name":"n","host":"h","port":1,"password":"p?type=grpc&sni=s","protocol_settings":{}})",
         nullptr},
        {xb, "U", R"({"type":"hysteria2","name":"n","host":"h","port":1,"password":"p#q","protocol_settings":{}})",
         nullptr},
        {v2, "U", R"({"type":"anytls","name":"n","host":"h?sni=s","port":1})",
         R"({"protocol":"anytls","name":"n","address":"h","port":443,"rawConfig":{"password":"U","sni":"s:1/?type=tcp",
             "fp":"chrome","security":null,"pbk":null,"sid":null,"type":"tcp","host":null,"path":null,
             "serviceName":null,"insecure":false}})"},
        // A "/" in the credential ends the authority before its "@".
        {xb, "U", R"({"type":"anytls","name":"n","host":"h","port":1,"password":"a/b","protocol_settings":{}})",
         nullptr},
        // A password that is no text, and one with "@" in it.
        {xb, "U", R"({"type":"trojan","name":"n","host":"h","port":1,"password":12,"protocol_settings":{}})",
         R"({"protocol":"trojan","name":"n","address":"h","port":1,"rawConfig":{"password":"12","sni":null,
             "type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false}})"},
        {xb, "U", R"({"type":"hysteria2","name":"n","host":"h","port":1,"password":"a@b","protocol_settings":{}})",
         R"({"protocol":"hysteria2","name":"n","address":"h","port":1,"rawConfig":{"password":"a@b","sni":null,
             "insecure":false,"obfs_password":null}})"},
        // Ports the link cannot hold.
        {v2, "U", R"({"type":"vless","name":"n","host":"h","port":"70000"})", nullptr},
        {v2, "U", R"({"type":"vless","name":"n","host":"h","port":"44x"})", nullptr},
        // Query values with the marks the query form escapes, and values that are not texts.
        {v2, "U", R"({"type":"vless","name":"n","host":"h","port":1,"tls":1,"network":"ws","flow":"a&b=c+d %e",
           "network_settings":{"path":"/p?q=1&r","headers":{"Host":"c d"}},"tls_settings":{"server_name":12.5,
           "fingerprint":"","allow_insecure":true}})",
         R"({"protocol":"vless","name":"n","address":"h","port":1,"uuid":"U","rawConfig":{"type":"ws",
             "security":"tls","sni":"12.5","host":"c d","path":"/p?q=1&r","fp":null,"pbk":null,"sid":null,
             "flow":"a&b=c+d %e","alpn":null,"serviceName":null,"allowInsecure":true}})"},
        // Vmess members that are no texts keep their JSON; a name that is not UTF-8 is mended.
        {v2, "U", R"({"type":"vmess","name":12,"host":"H","port":"8443","tls":1,"network":"ws",
           "network_settings":{"path":["/a"],"headers":{"Host":7}},"tls_settings":{"server_name":-3}})",
         R"({"protocol":"vmess","name":"12","address":"H","port":8443,"uuid":"U","rawConfig":{"aid":0,"scy":"auto",
             "net":"ws","type":"none","host":7,"path":["/a"],"tls":"tls","sni":-3,"alpn":null,"fp":"chrome"}})"},
        {v2, "U", R"({"type":"vmess","name":"n<FF>","host":"h","port":1,"tls":1,"tls_settings":{"server_name":1.5}})",
         R"({"protocol":"vmess","name":"n\uFFFD","address":"h","port":1,"uuid":"U","rawConfig":{"aid":0,"scy":"auto",
             "net":"tcp","type":"none","host":"","path":"","tls":"tls","sni":1.5,"alpn":null,"fp":"chrome"}})"},
        {xb, "U", R"({"type":"vmess","name":"n","host":"h","port":"x","password":12,"protocol_settings":{"network":"ws",
           "network_settings":{"path":{"p":1},"headers":{"Host":true}},"tls_settings":{"server_name":"s"}}})",
         R"({"protocol":"vmess","name":"n","address":"h","port":443,"uuid":"12","rawConfig":{"aid":0,"scy":"auto",
             "net":"ws","type":"ws","host":true,"path":{"p":1},"tls":"","sni":"s","alpn":null,"fp":null}})"},
        {xb, "U", R"({"type":"vmess","name":"n","host":"h","port":99999999999999999999,"protocol_settings":{"tls":1,
           "network":"grpc","network_settings":{"serviceName":18446744073709551615}}})",
         R"({"protocol":"vmess","name":"n","address":"h","port":443,"uuid":"U","rawConfig":{"aid":0,"scy":"auto",
             "net":"grpc","type":"grpc","host":"","path":18446744073709551615,"tls":"tls","sni":null,"alpn":null,
             "fp":null}})"},
        // Bytes that are not UTF-8 spoil the link wherever they are.
        {v2, "U", R"({"type":"vless","name":"n<FF>","host":"h","port":1})", nullptr},
        {xb, "U",
         R"({"type":"trojan","name":"n","host":"h","port":1,"protocol_settings":{"tls_settings":{"server_name":"s<FF>"}}})",
         nullptr},
    };
    // Every text of a value with "<FF>" in it, made the byte it stands for.
    const auto withBadBytes = [](JsonValue value) {
        // A lambda cannot name itself, so it receives itself as the first argument in order to
        // recurse into nested values.
        const auto mend = [](auto& self, JsonValue& v) -> void {
            if (v.is_string()) {
                // A reference to the stored text, so the replacement changes the value in place.
                auto& text = v.get_ref<std::string&>();
                // The byte put in contains no "<FF>", so each round removes one mark and the
                // search comes to an end.
                for (size_t p; (p = text.find("<FF>")) != std::string::npos;) text.replace(p, 4, "\xFF");
            } else if (v.is_structured()) {
                // Walks the elements of an array or the member values of an object; object keys
                // are left as they are.
                for (auto& member : v) self(self, member);
            }
        };
        mend(mend, value);
        return value;
    };
    for (const Case& c : cases) {
        JsonValue reply = JsonValue::object();
        // The bad byte is put in after parsing, and the reply is handed over as a value. Written
        // as JSON text it would be refused before the code under test saw it.
        reply["data"] = JsonValue::array({withBadBytes(json(c.entry))});
        const NodeList nodes = SubscriptionParser::nodesFromPanelReply(reply, c.uid, c.flavour);
        if (!c.record) {
            // The message reads nodes[0], which is fine because the streamed part is evaluated
            // only when the check fails, and then the list is not empty.
            EXPECT_TRUE(nodes.empty()) << c.entry << " gave " << json_text::dump(nodes[0].toJson());
            continue;
        }
        // Ends the test at the first entry that gives no record, since nodes[0] is read next.
        ASSERT_EQ(nodes.size(), 1u) << c.entry;
        EXPECT_EQ(json_text::dump(nodes[0].toJson()), json_text::dump(json(c.record))) << c.entry;
    }
}

// Link texts where the exact form matters to the reader at the other end.
TEST(PanelLinks, V2BoardLinkDetails) {
    const auto v2 = PanelFlavour::V2Board;
    // Only a bare IPv6 address gets brackets. One that has them is not wrapped twice, and
    // "host:1", with its single colon, is not taken for an address.
    EXPECT_EQ(ProtoUtils::formatHost("2001:db8::1"), "[2001:db8::1]");
    EXPECT_EQ(ProtoUtils::formatHost("[::1]"), "[::1]");
    EXPECT_EQ(ProtoUtils::formatHost("host:1"), "host:1");

    // Key order of a ws link: the transport step fills host and path in their early places.
    EXPECT_EQ(Vless::buildUri("U", json(R"({"host":"h","port":443,"name":"a b 香","tls":1,"network":"ws",
        "network_settings":{"path":"/w s","headers":{"Host":"cdn"}},"tls_settings":{"server_name":"sn"}})"),
                              v2),
              "vless://U@h:443?type=ws&encryption=none&host=cdn&path=%2Fw+s&headerType=none&quicSecurity=none"
              "&security=tls&fp=chrome&insecure=0&sni=sn#a%20b%20%E9%A6%99");
    // No TLS: no security and no sni; tls 5 is plain TLS.
    EXPECT_EQ(Vless::buildUri("U", json(R"({"host":"h","port":1})"), v2),
              "vless://U@h:1?type=tcp&encryption=none&headerType=none&quicSecurity=none&fp=chrome&insecure=0#");
    // 0 or no value means no TLS and 2 means reality; 5 stands for the remaining numbers, which
    // count as plain TLS.
    EXPECT_NE(Vless::buildUri("U", json(R"({"host":"h","port":1,"tls":5})"), v2).find("&security=tls&"),
              std::string::npos);
    // So is a mode past every integer (read without a cast, which would be undefined).
    EXPECT_NE(
        Vless::buildUri("U", json(R"({"host":"h","port":1,"tls":55555555555555555543})"), v2).find("&security=tls&"),
        std::string::npos);
    // The same holds for a negative number with an exponent, far below the range of a 64-bit
    // integer.
    EXPECT_NE(Vless::buildUri("U", json(R"({"host":"h","port":1,"tls":-5.5e30})"), v2).find("&security=tls&"),
              std::string::npos);
    // Post-quantum encryption keeps the second place; ECH custom takes the first list element.
    EXPECT_EQ(Vless::buildUri("U", json(R"({"host":"h","port":1,"tls":1,"encryption":"mlkem768x25519plus",
        "encryption_settings":{"client_padding":"100-200","password":"pw"},
        "tls_settings":{"ech":"custom","ech_config":["AEX=","x"]}})"),
                              v2),
              "vless://U@h:1?type=tcp&encryption=mlkem768x25519plus.native.1rtt.100-200.pw&headerType=none"
              "&quicSecurity=none&security=tls&fp=chrome&insecure=0&ech=AEX%3D#");

    // Vmess links are compared through the object inside them, because the base64 text would not
    // show which member differs.
    const auto vm = [&](const char* entry) { return vmessObject(Vmess::buildUri("U", json(entry), v2)); };
    // For vmess only the number 1 switches this on in these checks, and the boolean true leaves it
    // at 0. The vless entry with the same boolean in OddEntriesKeepTheirRecords does come out as
    // insecure, so the two builders cannot share one test for it.
    EXPECT_EQ(vm(R"({"host":"h","port":1,"tls":true,"tls_settings":{"allow_insecure":true}})")["allowInsecure"], 0);
    EXPECT_EQ(vm(R"({"host":"h","port":1,"tls":1,"tls_settings":{"allow_insecure":1}})")["allowInsecure"], 1);
    // Without TLS the key is left out altogether, not written as 0.
    EXPECT_FALSE(vm(R"({"host":"h","port":1,"tls":0})").contains("allowInsecure"));
    // Port and aid are texts in this object. extra is text too: the object {"k":[1]} is dumped and
    // stored as a string, which is why its quotes are escaped. mode becomes "auto" when the panel
    // gives none, and the camel-case networkSettings is accepted here.
    EXPECT_EQ(json_text::dump(vm(R"({"host":"h","port":1,"network":"xhttp","networkSettings":{"extra":{"k":[1]}}})")),
              R"({"v":"2","ps":"","add":"h","port":"1","id":"U","aid":"0","scy":"auto","net":"xhttp","type":"none",)"
              R"("host":"","path":"","tls":"","fp":"chrome","mode":"auto","extra":"{\"k\":[1]}"})");

    // created_at is a text here and a number in the record test above; both forms have to lead to
    // the same password.
    const std::string ss = Shadowsocks::buildUri(kUid, json(R"({"host":"h","port":1,"cipher":"2022-blake3-aes-256-gcm",
        "created_at":"1700000000"})"),
                                                 v2);
    // The aes-256 cipher takes 32 characters for each half, twice as many as aes-128.
    const std::string userInfo = "2022-blake3-aes-256-gcm:" + ss2022Password("1700000000", kUid, 32);
    // The method and password are encoded once more as a whole, in the URL alphabet and without
    // padding, although the two password halves are already ordinary base64 with padding. Mixing
    // up the two forms gives a different link.
    EXPECT_EQ(ss, "ss://" +
                      QByteArray::fromStdString(userInfo)
                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                          .toStdString() +
                      "@h:1#");
    // Without a user password the result is empty, not a server half followed by a colon.
    EXPECT_EQ(Shadowsocks::derivePassword("2022-blake3-aes-128-gcm", "", "1"), "");
    // Outside the 2022 ciphers the password passes through unchanged and the creation time plays
    // no part.
    EXPECT_EQ(Shadowsocks::derivePassword("aes-128-gcm", "pw", "1"), "pw");

    // A single port leaves mport out of the link even though the entry has one. An absent server
    // name still writes an empty sni.
    EXPECT_EQ(Hysteria2::buildUri("U", json(R"({"host":"h","port":8443,"mport":"1-2","name":"n"})"), v2),
              "hysteria2://U@h:8443/?insecure=0&sni=#n");
    // With a range as the port, its first number becomes the link's port, 20000, and mport is
    // written.
    EXPECT_EQ(Hysteria2::buildUri("U", json(R"({"host":"h","port":"20000-30000","mport":"20000-30000"})"), v2),
              "hysteria2://U@h:20000/?insecure=0&sni=&mport=20000-30000#");
    // Only "network_settings" (snake case) brings the transport keys into an anytls link.
    EXPECT_EQ(
        AnyTls::buildUri("U", json(R"({"host":"h","port":1,"network":"ws","networkSettings":{"path":"/p"}})"), v2),
        "anytls://U@h:1/?type=ws&insecure=0&fp=chrome#");
    // The "+" between the name and the resolver address is written as %2B, since a bare "+" in a
    // query stands for a space, as in the "%2Fw+s" of the ws link above.
    EXPECT_EQ(Trojan::buildUri("U", json(R"({"host":"h","port":1,"tls_settings":{"ech":"cloudflare"}})"), v2),
              "trojan://U@h:1?allowInsecure=0&type=tcp&ech=cloudflare-ech.com%2Bhttps%3A%2F%2F1.1.1.1%2Fdns-query#");
}

TEST(PanelLinks, XBoardLinkDetails) {
    const auto xb = PanelFlavour::XBoard;
    // Even with empty settings three keys are written, in this order. Unlike the other layout
    // there is no fp, insecure or quicSecurity. The closing "#" stays when there is no name.
    EXPECT_EQ(Vless::buildUri("U", json(R"({"host":"h","port":1,"protocol_settings":{}})"), xb),
              "vless://U@h:1?mode=multi&encryption=none&type=tcp#");
    // The encryption text is passed on as given, without the mode and padding parts that the other
    // layout appends. An empty fingerprint adds no fp key.
    EXPECT_EQ(Vless::buildUri("U", json(R"({"host":"h","port":1,"protocol_settings":{"encryption":{"enabled":1,
        "encryption":"mlkem"},"network":"kcp","network_settings":{"seed":"s"},"utls":{"fingerprint":""}}})"),
                              xb),
              "vless://U@h:1?mode=multi&encryption=mlkem&type=kcp&headerType=none&seed=s#");
    // The network "h2" is written as type=http, and the host list is joined with a comma, which
    // the query turns into %2C. No short_id is given, so no sid appears.
    EXPECT_EQ(Trojan::buildUri("U", json(R"({"host":"h","port":1,"protocol_settings":{"tls":2,
        "reality_settings":{"public_key":"k","server_name":"sn"},"network":"h2","network_settings":{"host":["a","b"]}}})"),
                               xb),
              "trojan://U@h:1?security=reality&pbk=k&sni=sn&type=http&host=a%2Cb#");
    // Neither the plugin nor its options reach the link when plugin_opts is empty, even though a
    // plugin is named. A cipher is not given either, and the link still has its user part.
    EXPECT_EQ(Shadowsocks::buildUri(
                  "U", json(R"({"host":"h","port":1,"protocol_settings":{"plugin":"p","plugin_opts":""}})"), xb),
              "ss://YWVzLTI1Ni1nY206VQ@h:1#");
    EXPECT_EQ(
        Hysteria2::buildUri("U", json(R"({"host":"h","port":"443","protocol_settings":{"obfs":{"open":false}}})"), xb),
        "hysteria2://U@h:443?insecure=0#");
    // The panel's list of request paths is empty here, so there is no first element to take, and
    // path has to come out as "/".
    const JsonValue vm = vmessObject(Vmess::buildUri("U", json(R"({"host":"h","port":1,"protocol_settings":{
        "network":"tcp","network_settings":{"header":{"type":"http","request":{"path":[]}}}}})"),
                                                     xb));
    // The whole text is compared, so it also pins that scy and fp, which the other layout writes,
    // do not appear in this object.
    EXPECT_EQ(json_text::dump(vm),
              R"({"v":"2","ps":"","add":"h","port":"1","id":"U","aid":"0","net":"tcp","type":"http",)"
              R"("host":"","path":"/","tls":""})");
}

}  // namespace
