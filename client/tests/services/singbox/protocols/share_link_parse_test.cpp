// Share links to node records: every case asserts the whole record, key order included,
// since the offline cache and the configuration builder read records by this exact layout.
#include "models/json_text.h"
#include "services/singbox/protocols/proto_utils.h"
#include "services/singbox/protocols/share_uri.h"
#include "services/singbox/subscription_parser.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace {

// Encodes raw bytes for the tests that feed the Base64 readers. By default the result uses "+" and
// "/" and is padded to a multiple of four characters; with urlSafeNoPad it uses "-" and "_" and
// drops the padding. One byte "a" gives "YQ==" in the first form and "YQ" in the second.
std::string b64(const std::string& s, bool urlSafeNoPad = false) {
    // The length is passed explicitly because the input may hold zero bytes, as the 400-byte
    // pattern in LongTextsInEitherAlphabet does; taking the data as a C string would stop at the
    // first of them.
    const QByteArray in(s.data(), qsizetype(s.size()));
    // The two flags are set together, so this helper makes only the two forms padded standard and
    // unpadded URL-safe. A mixed form, such as unpadded standard, has to be written out by hand in
    // a case.
    const QByteArray out =
        urlSafeNoPad ? in.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) : in.toBase64();
    return out.toStdString();
}

// One row of the table that the parameterized test below runs. The two pointers are copied as
// pointers when the row is stored, so they must refer to text that lives for the whole run, such
// as string literals or kVmessFull, and not to the c_str() of a temporary.
struct LinkCase {
    const char* what;
    // An owned string, unlike its neighbours, because many links are put together at run time from
    // b64() or manyParts().
    std::string link;
    const char* expected;  // the record as JSON text, or nullptr when the link must be refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase. It makes a failure name the case in words; otherwise the row would be printed as a
// dump of its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

// Holds no state; it exists so that every protocol table can be bound to the same test body. Each
// table needs its own prefix (Vless, Trojan and so on). Cases are numbered by position under that
// prefix, so a row inserted in the middle shifts the number of those after it.
class ShareLink : public testing::TestWithParam<LinkCase> {};

// Runs one link through the public entry point of the parser, so scheme dispatch, splitting,
// decoding and record building are covered together. A null expectation takes the refusal branch
// and anything else the comparison branch.
TEST_P(ShareLink, ParsesToTheWholeRecord) {
    const LinkCase& c = GetParam();
    const auto record = SubscriptionParser::parseNodeUri(c.link);
    if (!c.expected) {
        // The streamed text is evaluated only when the expectation fails, that is when a record is
        // there, so the dereference can't hit an empty optional. It shows what a link that should
        // have been refused was turned into.
        EXPECT_FALSE(record.has_value()) << json_text::dump(record->toJson());
        // Leaves before the comparison, which would otherwise hand a null pointer to the JSON
        // parser.
        return;
    }
    // Fatal on purpose: the next line dereferences the record, so the test has to stop here when
    // the link was refused.
    ASSERT_TRUE(record.has_value()) << c.link;
    // The expected text is parsed and dumped by the same functions as the record, so line breaks
    // and indentation in the raw literals don't matter, while a key that is missing, extra, moved
    // or of another type changes the text and fails. In a new row, null, "" and an absent key are
    // therefore three different expectations.
    EXPECT_EQ(json_text::dump(record->toJson()), json_text::dump(json_text::parse(c.expected)));
}

// The eleven rawConfig keys from type to serviceName are written whether or not the link has them:
// an absent one is null, one present without a value is "". So "?alpn=&sni" gives alpn [""] and
// sni "", while host stays null. Only type has a default, tcp. allowInsecure is added at the end
// only for the exact values 1 or true, so "True" leaves it out. "+" becomes a space in the query
// and the name but stays in the user id. A stray "%" is kept, yet an escape whose bytes aren't
// UTF-8, such as %FF, refuses the link.
INSTANTIATE_TEST_SUITE_P(
    Vless, ShareLink,
    testing::Values(
        LinkCase{"host lower-cased, default port, name decoded", "vless://5A8B-User-Id@Node.Example.COM#HK%2001",
                 R"({"protocol":"vless","name":"HK 01","address":"node.example.com","port":443,"uuid":"5A8B-User-Id",
                    "rawConfig":{"type":"tcp","security":null,"sni":null,"host":null,"path":null,"fp":null,"pbk":null,
                    "sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"IPv6 literal and alpn list",
                 "vless://u@[2001:DB8::1]:8443?alpn=h2,http/"
                 "1.1&security=reality&pbk=K&sid=01&flow=xtls-rprx-vision&fp=chrome&type=grpc&serviceName=svc#v6",
                 R"({"protocol":"vless","name":"v6","address":"2001:db8::1","port":8443,"uuid":"u",
                    "rawConfig":{"type":"grpc","security":"reality","sni":null,"host":null,"path":null,"fp":"chrome",
                    "pbk":"K","sid":"01","flow":"xtls-rprx-vision","alpn":["h2","http/1.1"],"serviceName":"svc"}})"},
        LinkCase{"empty alpn gives one empty text; key without = is empty", "vless://u@h:1?alpn=&sni",
                 R"({"protocol":"vless","name":"","address":"h","port":1,"uuid":"u",
                    "rawConfig":{"type":"tcp","security":null,"sni":"","host":null,"path":null,"fp":null,"pbk":null,
                    "sid":null,"flow":null,"alpn":[""],"serviceName":null}})"},
        LinkCase{"last value wins, form decoding, path ignored, =x part ignored",
                 "vless://u@h:2053/some/path?sni=a&sni=b&path=%2Fws%3Fed%3D2048&host=a+b&=x&type=ws#n",
                 R"({"protocol":"vless","name":"n","address":"h","port":2053,"uuid":"u",
                    "rawConfig":{"type":"ws","security":null,"sni":"b","host":"a b","path":"/ws?ed=2048","fp":null,
                    "pbk":null,"sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"emoji and CJK name percent-encoded; + of a form encoder is a space, %2B a plus",
                 "vless://u@h:443#%E9%A6%99%E6%B8%AF+%F0%9F%87%AD%F0%9F%87%B0%2001%2B",
                 R"({"protocol":"vless","name":"香港 🇭🇰 01+","address":"h","port":443,"uuid":"u",
                    "rawConfig":{"type":"tcp","security":null,"sni":null,"host":null,"path":null,"fp":null,"pbk":null,
                    "sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"raw CJK and a stray % in the name are taken as written", "vless://u@h:443#日本 100%",
                 R"({"protocol":"vless","name":"日本 100%","address":"h","port":443,"uuid":"u",
                    "rawConfig":{"type":"tcp","security":null,"sni":null,"host":null,"path":null,"fp":null,"pbk":null,
                    "sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"user id percent-decoded, + kept, stray % as written", "vless://a%2Bb+c:100%@h:443",
                 R"({"protocol":"vless","name":"","address":"h","port":443,"uuid":"a+b+c:100%",
                    "rawConfig":{"type":"tcp","security":null,"sni":null,"host":null,"path":null,"fp":null,"pbk":null,
                    "sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"allowInsecure=1 is kept, with TLS, ALPN and a fingerprint",
                 "vless://u@h:443?security=tls&sni=s&allowInsecure=1&alpn=h2,http/1.1&fp=chrome#US+Reality+1",
                 R"({"protocol":"vless","name":"US Reality 1","address":"h","port":443,"uuid":"u",
                    "rawConfig":{"type":"tcp","security":"tls","sni":"s","host":null,"path":null,"fp":"chrome",
                    "pbk":null,"sid":null,"flow":null,"alpn":["h2","http/1.1"],"serviceName":null,
                    "allowInsecure":true}})"},
        LinkCase{"insecure=true is the other spelling", "vless://u@h:443?security=tls&insecure=true",
                 R"({"protocol":"vless","name":"","address":"h","port":443,"uuid":"u",
                    "rawConfig":{"type":"tcp","security":"tls","sni":null,"host":null,"path":null,"fp":null,"pbk":null,
                    "sid":null,"flow":null,"alpn":null,"serviceName":null,"allowInsecure":true}})"},
        LinkCase{"allowInsecure=0 and insecure=True leave the key out", "vless://u@h:443?allowInsecure=0&insecure=True",
                 R"({"protocol":"vless","name":"","address":"h","port":443,"uuid":"u",
                    "rawConfig":{"type":"tcp","security":null,"sni":null,"host":null,"path":null,"fp":null,"pbk":null,
                    "sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"HTTP upgrade transport", "vless://u@h:443?type=httpupgrade&host=cdn&path=%2Fup",
                 R"({"protocol":"vless","name":"","address":"h","port":443,"uuid":"u",
                    "rawConfig":{"type":"httpupgrade","security":null,"sni":null,"host":"cdn","path":"/up","fp":null,
                    "pbk":null,"sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"escape that is not UTF-8 in the fragment", "vless://u@h:443#%FF", nullptr},
        LinkCase{"escape that is not UTF-8 in the query", "vless://u@h:443?sni=%C3", nullptr},
        LinkCase{"escape that is not UTF-8 in the user id", "vless://u%FF@h:443", nullptr},
        LinkCase{"empty user id", "vless://@h:443#n", nullptr},
        LinkCase{"no user information", "vless://h:443#n", nullptr},
        LinkCase{"empty host", "vless://u@:443#n", nullptr}));

// The secret goes into rawConfig as password, with no uuid at the top level. Unlike in the VLESS
// records, allowInsecure is written every time, as false unless the value is exactly 1 or true. A
// security in the link adds security, pbk, sid and fp after it, with null for those not given;
// without one, fp and alpn are added only if the link has them. The alpn value is unescaped before
// it is split, so "h2%2Chttp%2F1.1" gives two entries. peer stands in for sni only when sni is
// absent.
INSTANTIATE_TEST_SUITE_P(
    Trojan, ShareLink,
    testing::Values(LinkCase{"password escapes decoded, allowInsecure=true",
                             "trojan://pa%40ss@T.example:443?allowInsecure=true&sni=s&type=ws&host=hh&path=%2Fp#t",
                             R"({"protocol":"trojan","name":"t","address":"t.example","port":443,
                    "rawConfig":{"password":"pa@ss","sni":"s","type":"ws","host":"hh","path":"/p","serviceName":null,
                    "allowInsecure":true}})"},
                    LinkCase{"REALITY keys as the XBoard layout links them",
                             "trojan://p@h:443?security=reality&pbk=K&sid=ab&sni=www.example&fp=safari#r",
                             R"({"protocol":"trojan","name":"r","address":"h","port":443,
                    "rawConfig":{"password":"p","sni":"www.example","type":"tcp","host":null,"path":null,
                    "serviceName":null,"allowInsecure":false,"security":"reality","pbk":"K","sid":"ab","fp":"safari"}})"},
                    LinkCase{"a named security brings the four keys, absent ones as null",
                             "trojan://p@h:443?security=tls",
                             R"({"protocol":"trojan","name":"","address":"h","port":443,
                    "rawConfig":{"password":"p","sni":null,"type":"tcp","host":null,"path":null,"serviceName":null,
                    "allowInsecure":false,"security":"tls","pbk":null,"sid":null,"fp":null}})"},
                    LinkCase{"the server name only as peer; fingerprint and ALPN kept without a security",
                             "trojan://p@h:443?peer=cdn.example&fp=chrome&alpn=h2%2Chttp%2F1.1#JP+Trojan",
                             R"({"protocol":"trojan","name":"JP Trojan","address":"h","port":443,
                    "rawConfig":{"password":"p","sni":"cdn.example","type":"tcp","host":null,"path":null,
                    "serviceName":null,"allowInsecure":false,"fp":"chrome","alpn":["h2","http/1.1"]}})"},
                    LinkCase{"sni wins over peer", "trojan://p@h:443?peer=old.example&sni=new.example",
                             R"({"protocol":"trojan","name":"","address":"h","port":443,
                    "rawConfig":{"password":"p","sni":"new.example","type":"tcp","host":null,"path":null,
                    "serviceName":null,"allowInsecure":false}})"},
                    LinkCase{"allowInsecure=True is false; type defaults to tcp", "trojan://p@h?allowInsecure=True",
                             R"({"protocol":"trojan","name":"","address":"h","port":443,
                    "rawConfig":{"password":"p","sni":null,"type":"tcp","host":null,"path":null,"serviceName":null,
                    "allowInsecure":false}})"},
                    LinkCase{"allowInsecure=1 is true", "trojan://p@h:8443?allowInsecure=1&serviceName=g&type=grpc#g",
                             R"({"protocol":"trojan","name":"g","address":"h","port":8443,
                    "rawConfig":{"password":"p","sni":null,"type":"grpc","host":null,"path":null,"serviceName":"g",
                    "allowInsecure":true}})"},
                    LinkCase{"allowInsecure=yes is false", "trojan://p@h:8443?allowInsecure=yes",
                             R"({"protocol":"trojan","name":"","address":"h","port":8443,
                    "rawConfig":{"password":"p","sni":null,"type":"tcp","host":null,"path":null,"serviceName":null,
                    "allowInsecure":false}})"},
                    LinkCase{"non-numeric port", "trojan://p@h:https", nullptr}));

// Both scheme spellings, hy2 and hysteria2, give the protocol name hysteria2. obfs_password is
// written even when null, whereas obfs, mport and alpn appear only if the link has them, so
// "obfs=" gives an empty obfs and no obfs at all gives no key. The hyphen of obfs-password becomes
// an underscore in the record. A hopping range is read from mport or ports and stored under mport
// as unparsed text, beside the single port; the same range in the port position, as in
// "h:20000-30000", refuses the link.
INSTANTIATE_TEST_SUITE_P(
    Hysteria2, ShareLink,
    testing::Values(LinkCase{"hy2 without port or query", "hy2://pw@h.example",
                             R"({"protocol":"hysteria2","name":"","address":"h.example","port":443,
                    "rawConfig":{"password":"pw","sni":null,"insecure":false,"obfs_password":null}})"},
                    LinkCase{"hysteria2 with obfs, hyphenated password key, IPv6",
                             "hysteria2://pw@[::1]:8443/?insecure=1&sni=s&obfs=salamander&obfs-password=s3cr%2Bt#h",
                             R"({"protocol":"hysteria2","name":"h","address":"::1","port":8443,
                    "rawConfig":{"password":"pw","sni":"s","insecure":true,"obfs":"salamander","obfs_password":"s3cr+t"}})"},
                    LinkCase{"insecure=0 is false; empty obfs kept", "hy2://pw@h:1?insecure=0&obfs=",
                             R"({"protocol":"hysteria2","name":"","address":"h","port":1,
                    "rawConfig":{"password":"pw","sni":null,"insecure":false,"obfs":"","obfs_password":null}})"},
                    LinkCase{"port hopping in mport, the single port kept",
                             "hysteria2://pw@h:443?mport=443,20000-30000#Hy2+HK",
                             R"({"protocol":"hysteria2","name":"Hy2 HK","address":"h","port":443,
                    "rawConfig":{"password":"pw","sni":null,"insecure":false,"obfs_password":null,
                    "mport":"443,20000-30000"}})"},
                    LinkCase{"port hopping in ports", "hy2://pw@h:8443?ports=20000-30000",
                             R"({"protocol":"hysteria2","name":"","address":"h","port":8443,
                    "rawConfig":{"password":"pw","sni":null,"insecure":false,"obfs_password":null,
                    "mport":"20000-30000"}})"},
                    LinkCase{"alpn kept as its list", "hy2://pw@h:443?alpn=h3,h2#a",
                             R"({"protocol":"hysteria2","name":"a","address":"h","port":443,
                    "rawConfig":{"password":"pw","sni":null,"insecure":false,"obfs_password":null,
                    "alpn":["h3","h2"]}})"},
                    LinkCase{"port range is not a port", "hy2://pw@h:20000-30000", nullptr}));

// The order of keys in the record is fixed by the reader and not by the link, so a row can list
// its query in another order. The flag is named insecure here, not allowInsecure, and is written
// even when false; alpn alone is optional and comes last. In "KR+AnyTLS%2B1" the plus has to
// become a space before the escape is decoded: "KR AnyTLS+1". In the other order the decoded plus
// would be turned into a space too, giving "KR AnyTLS 1".
INSTANTIATE_TEST_SUITE_P(
    AnyTls, ShareLink,
    testing::Values(
        LinkCase{"every query key",
                 "anytls://pw@a.example:8443/"
                 "?sni=a&fp=chrome&security=reality&pbk=k&sid=s&type=ws&host=h&path=%2F&serviceName=x&insecure=true#a",
                 R"({"protocol":"anytls","name":"a","address":"a.example","port":8443,
                    "rawConfig":{"password":"pw","sni":"a","fp":"chrome","security":"reality","pbk":"k","sid":"s",
                    "type":"ws","host":"h","path":"/","serviceName":"x","insecure":true}})"},
        LinkCase{"alpn kept as its list", "anytls://pw@a.example?alpn=h2%2Chttp%2F1.1",
                 R"({"protocol":"anytls","name":"","address":"a.example","port":443,
                    "rawConfig":{"password":"pw","sni":null,"fp":null,"security":null,"pbk":null,"sid":null,
                    "type":"tcp","host":null,"path":null,"serviceName":null,"insecure":false,
                    "alpn":["h2","http/1.1"]}})"},
        LinkCase{"name written by a form encoder", "anytls://pw@a.example#KR+AnyTLS%2B1",
                 R"({"protocol":"anytls","name":"KR AnyTLS+1","address":"a.example","port":443,
                    "rawConfig":{"password":"pw","sni":null,"fp":null,"security":null,"pbk":null,"sid":null,
                    "type":"tcp","host":null,"path":null,"serviceName":null,"insecure":false}})"},
        LinkCase{"defaults", "anytls://pw@a.example",
                 R"({"protocol":"anytls","name":"","address":"a.example","port":443,
                    "rawConfig":{"password":"pw","sni":null,"fp":null,"security":null,"pbk":null,"sid":null,
                    "type":"tcp","host":null,"path":null,"serviceName":null,"insecure":false}})"}));

// Shared by the two rows that differ only in the Base64 form of the link, which proves that both
// forms give one and the same record. Port and aid are numbers here though the source has them as
// text, and scy is "auto" though the source has no such member.
const char* kVmessFull =
    R"({"protocol":"vmess","name":"香港 01","address":"v.example","port":8443,"uuid":"id-1",
       "rawConfig":{"aid":2,"scy":"auto","net":"ws","type":"none","host":"cdn.example","path":"/ws","tls":"tls",
       "sni":"s.example","alpn":"h2","fp":"chrome"}})";
// The payload behind kVmessFull. The members ps, add and id become name, address and uuid, and v
// is dropped. Its Base64 text must stay longer than 20 characters, since one row below inserts a
// line break at index 20 and std::string::insert throws for a position past the end.
const std::string kVmessJson =
    R"({"v":"2","ps":"香港 01","add":"v.example","port":"8443","id":"id-1","aid":"2","net":"ws","type":"none","host":"cdn.example","path":"/ws","tls":"tls","sni":"s.example","alpn":"h2","fp":"chrome"})";

// These links carry Base64 JSON instead of a URI, so other rules hold. An empty address is
// accepted, where the URI schemes refuse an empty host. host takes the place of a missing add and
// also stays in rawConfig. Numbers are read from numbers or numeric text, but a fractional type
// falls back: server_port 8443.0 gives 443 and aid 2.5 gives 0. A name written as the number 7
// becomes the text "7". alpn stays the plain text "h2" and isn't split into a list. The scheme is
// matched by case, so VMESS is refused.
INSTANTIATE_TEST_SUITE_P(
    Vmess, ShareLink,
    testing::Values(
        LinkCase{"numeric fields as text, standard Base64", "vmess://" + b64(kVmessJson), kVmessFull},
        LinkCase{"URL-safe Base64 without padding reads the same", "vmess://" + b64(kVmessJson, true), kVmessFull},
        LinkCase{"numbers as numbers, host as address, defaults",
                 "vmess://" + b64(R"({"host":"h.example","port":8443,"id":"u","aid":2,"tls":null})"),
                 R"({"protocol":"vmess","name":"","address":"h.example","port":8443,"uuid":"u",
                    "rawConfig":{"aid":2,"scy":"auto","net":"tcp","type":null,"host":"h.example","path":null,"tls":null,
                    "sni":null,"alpn":null,"fp":null}})"},
        LinkCase{"fractional port and aid fall back; server_port used when port absent",
                 "vmess://" + b64(R"({"add":"a","server_port":8443.0,"id":"u","aid":2.5,"scy":"none"})"),
                 R"({"protocol":"vmess","name":"","address":"a","port":443,"uuid":"u",
                    "rawConfig":{"aid":0,"scy":"none","net":"tcp","type":null,"host":null,"path":null,"tls":null,
                    "sni":null,"alpn":null,"fp":null}})"},
        LinkCase{"port text auto gives 443; empty address is kept", "vmess://" + b64(R"({"port":"auto","ps":7})"),
                 R"({"protocol":"vmess","name":"7","address":"","port":443,"uuid":"",
                    "rawConfig":{"aid":0,"scy":"auto","net":"tcp","type":null,"host":null,"path":null,"tls":null,
                    "sni":null,"alpn":null,"fp":null}})"},
        LinkCase{"JSON array", "vmess://" + b64(R"([1,2])"), nullptr},
        LinkCase{"not JSON", "vmess://" + b64("hello"), nullptr},
        LinkCase{"line break inside the Base64", "vmess://" + b64(kVmessJson).insert(20, "\n"), nullptr},
        LinkCase{"empty", "vmess://", nullptr},
        LinkCase{"prefix in upper case", "VMESS://" + b64(kVmessJson), nullptr}));

// The user part in unpadded URL-safe form. The password holds a colon itself, so the readers must
// end the method at the first colon: "chacha20-ietf-poly1305" and "pa:ss". Splitting at the last
// one would leave "ss" as the password.
const std::string kSip002User = b64("chacha20-ietf-poly1305:pa:ss", true);

// Three layouts are covered: a Base64 user part before a plain host, everything in Base64, and a
// plain user part. A colon, also when written %3A, marks the plain layout. Escapes are decoded
// once: plain "p%41ss" gives "pAss", but the same text inside Base64 stays "p%41ss". The plugin
// value is cut at ";", so "obfs-local;obfs=http" fills plugin and plugin_opts, and without ";" the
// options are null. The default port is 8388. Malformed escapes such as %ZZ in the name refuse the
// link, where VLESS keeps them as written.
INSTANTIATE_TEST_SUITE_P(
    Shadowsocks, ShareLink,
    testing::Values(
        LinkCase{"SIP002 with plug-in, password with colon, name after last #",
                 "ss://" + kSip002User + "@S.example:8388/?plugin=obfs-local%3Bobfs%3Dhttp#A#B",
                 R"({"protocol":"shadowsocks","name":"B","address":"s.example","port":8388,
                    "rawConfig":{"method":"chacha20-ietf-poly1305","password":"pa:ss","plugin":"obfs-local",
                    "plugin_opts":"obfs=http"}})"},
        LinkCase{"standard Base64 user part with its padding percent-escaped; form-encoded name",
                 "ss://" + QByteArray::fromStdString(b64("aes-256-gcm:pass")).replace("=", "%3D").toStdString() +
                     "@s.example:8388#SG+Node+%2B1",
                 R"({"protocol":"shadowsocks","name":"SG Node +1","address":"s.example","port":8388,
                    "rawConfig":{"method":"aes-256-gcm","password":"pass","plugin":null,"plugin_opts":null}})"},
        LinkCase{"escapes of the Base64 alphabet itself, + kept", "ss://YWVzLTEyOC1nY206eD8%2BPw%3D%3D@h:1#n",
                 R"({"protocol":"shadowsocks","name":"n","address":"h","port":1,
                    "rawConfig":{"method":"aes-128-gcm","password":"x?>?","plugin":null,"plugin_opts":null}})"},
        LinkCase{"a literal + in the Base64 stays +", "ss://YWVzLTEyOC1nY206eD8+Pw%3D%3D@h:1#n",
                 R"({"protocol":"shadowsocks","name":"n","address":"h","port":1,
                    "rawConfig":{"method":"aes-128-gcm","password":"x?>?","plugin":null,"plugin_opts":null}})"},
        LinkCase{"older form, all Base64", "ss://" + b64("aes-256-gcm:pw@1.2.3.4:8000") + "#x",
                 R"({"protocol":"shadowsocks","name":"x","address":"1.2.3.4","port":8000,
                    "rawConfig":{"method":"aes-256-gcm","password":"pw","plugin":null,"plugin_opts":null}})"},
        LinkCase{"plain user part percent-decoded, default port, plug-in without options, IPv6",
                 "ss://aes-128-gcm:p%41ss@[2001:db8::2]?plugin=v2ray-plugin#%E6%97%A5%E6%9C%AC",
                 R"({"protocol":"shadowsocks","name":"日本","address":"2001:db8::2","port":8388,
                    "rawConfig":{"method":"aes-128-gcm","password":"pAss","plugin":"v2ray-plugin","plugin_opts":null}})"},
        LinkCase{
            "2022 server and user keys percent-encoded in the plain form",
            "ss://2022-blake3-aes-128-gcm:MTIzNDU2Nzg5MDEy%2BNDU2%2Fw%3D%3D%3AYWJjZGVmZ2hpamtsbW5vcA%3D%3D@h:8388#k",
            R"({"protocol":"shadowsocks","name":"k","address":"h","port":8388,
                    "rawConfig":{"method":"2022-blake3-aes-128-gcm","password":"MTIzNDU2Nzg5MDEy+NDU2/w==:YWJjZGVmZ2hpamtsbW5vcA==",
                    "plugin":null,"plugin_opts":null}})"},
        LinkCase{"percent-encoded colon is the plain form too", "ss://aes-128-gcm%3Apw@h:1#n",
                 R"({"protocol":"shadowsocks","name":"n","address":"h","port":1,
                    "rawConfig":{"method":"aes-128-gcm","password":"pw","plugin":null,"plugin_opts":null}})"},
        LinkCase{"Base64 user part is not percent-decoded", "ss://" + b64("aes-128-gcm:p%41ss", true) + "@h:1#n",
                 R"({"protocol":"shadowsocks","name":"n","address":"h","port":1,
                    "rawConfig":{"method":"aes-128-gcm","password":"p%41ss","plugin":null,"plugin_opts":null}})"},
        LinkCase{"escape that is not UTF-8 in the plain user part", "ss://aes-128-gcm:%FF@h:1#n", nullptr},
        LinkCase{"malformed escape in the name", "ss://" + kSip002User + "@h:1#%ZZ", nullptr},
        LinkCase{"malformed escape in the plug-in query", "ss://" + kSip002User + "@h:1/?plugin=a%2", nullptr},
        LinkCase{"older form without @", "ss://" + b64("aes-256-gcm:pw") + "#x", nullptr},
        LinkCase{"empty host", "ss://" + kSip002User + "@:8388", nullptr}));

// Links written by odd encoders, through every branch of the readers: escaped keys, a query
// of more parts than the reader holds in place with a key repeated across the two, empty and
// missing values, "+" beside "%2B", stray and bad escapes, vmess JSON with escapes, repeated
// members, values of other types and a form only the full JSON parser reads.
std::string manyParts(const std::string& last) {
    // Puts 18 filler parts, k0=0 to k17=17, before the parts under test. None of the keys is one
    // the readers look for, so they take up room without changing the record.
    std::string query;
    // Each part ends with "&", so the caller's text can follow directly. The count has to stay
    // above the number of parts the reader holds in place: if that number is raised past it, the
    // cases still pass but no longer reach the code for the overflow. With "sni=first" in front
    // and two parts behind, the VLESS row has 21 parts.
    for (int i = 0; i < 18; ++i) query += "k" + std::to_string(i) + "=" + std::to_string(i) + "&";
    return query + last;
}

INSTANTIATE_TEST_SUITE_P(
    OddLinks, ShareLink,
    testing::Values(
        LinkCase{"vless: escaped keys, the last of a repeated one wins", "vless://u@h:1?%73ni=a&s%6Ei=b&p%61th=%2F",
                 R"({"protocol":"vless","name":"","address":"h","port":1,"uuid":"u","rawConfig":{"type":"tcp",
                    "security":null,"sni":"b","host":null,"path":"/","fp":null,"pbk":null,"sid":null,
                    "flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"vless: a key repeated before and after the parts held in place",
                 "vless://u@h:1?sni=first&" + manyParts("sni=last&fp=chrome"),
                 R"({"protocol":"vless","name":"","address":"h","port":1,"uuid":"u","rawConfig":{"type":"tcp",
                    "security":null,"sni":"last","host":null,"path":null,"fp":"chrome","pbk":null,"sid":null,
                    "flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"vless: + beside %2B, empty parts, a key without value, =v ignored",
                 "vless://u@h:1?host=a+b%2Bc&&path=&fp&=v&flow=#n",
                 R"({"protocol":"vless","name":"n","address":"h","port":1,"uuid":"u","rawConfig":{"type":"tcp",
                    "security":null,"sni":null,"host":"a b+c","path":"","fp":"","pbk":null,"sid":null,"flow":"",
                    "alpn":null,"serviceName":null}})"},
        LinkCase{"vless: stray and bad escapes taken as written", "vless://u@h:1?path=%zz%2&sni=100%#%ZZ+%",
                 R"({"protocol":"vless","name":"%ZZ %","address":"h","port":1,"uuid":"u",
                    "rawConfig":{"type":"tcp","security":null,"sni":"100%","host":null,"path":"%zz%2","fp":null,
                    "pbk":null,"sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"vless: escaped ? and # in the user id and name, port with a leading zero",
                 "vless://u%3Fx%23y@H.example:0443?type=ws#a%23b%3Fc",
                 R"({"protocol":"vless","name":"a#b?c","address":"h.example","port":443,"uuid":"u?x#y",
                    "rawConfig":{"type":"ws","security":null,"sni":null,"host":null,"path":null,"fp":null,
                    "pbk":null,"sid":null,"flow":null,"alpn":null,"serviceName":null}})"},
        LinkCase{"trojan: an empty sni is kept and peer is not used", "trojan://p@h:1?sni=&peer=old#t",
                 R"({"protocol":"trojan","name":"t","address":"h","port":1,"rawConfig":{"password":"p","sni":"",
                    "type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false}})"},
        LinkCase{"trojan: a key repeated past the parts held in place",
                 "trojan://p@h:1?" + manyParts("security=reality&pbk=K&sid=S&security=tls"),
                 R"({"protocol":"trojan","name":"","address":"h","port":1,"rawConfig":{"password":"p",
                    "sni":null,"type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false,
                    "security":"tls","pbk":"K","sid":"S","fp":null}})"},
        LinkCase{"hysteria2: an empty mport wins over ports", "hy2://p%2Bw@h:1?mport=&ports=2000-3000&alpn=h3,#x",
                 R"({"protocol":"hysteria2","name":"x","address":"h","port":1,"rawConfig":{"password":"p+w",
                    "sni":null,"insecure":false,"obfs_password":null,"mport":"","alpn":["h3",""]}})"},
        LinkCase{"anytls: repeated alpn, the last wins", "anytls://pw@h:1?alpn=h2&alpn=h3%2Ch2&insecure=1&fp=",
                 R"({"protocol":"anytls","name":"","address":"h","port":1,"rawConfig":{"password":"pw",
                    "sni":null,"fp":"","security":null,"pbk":null,"sid":null,"type":"tcp","host":null,
                    "path":null,"serviceName":null,"insecure":true,"alpn":["h3","h2"]}})"},
        LinkCase{"ss: + in the plug-in is a space, %2B a plus, the last plugin wins",
                 "ss://" + kSip002User + "@h:1/?plugin=x&plugin=obfs-local%3Bobfs-host%3Da+b%2Bc#S+S%2B",
                 R"({"protocol":"shadowsocks","name":"S S+","address":"h","port":1,
                    "rawConfig":{"method":"chacha20-ietf-poly1305","password":"pa:ss","plugin":"obfs-local",
                    "plugin_opts":"obfs-host=a b+c"}})"},
        LinkCase{"ss: query of many parts and a name without escapes",
                 "ss://" + kSip002User + "@h:1/?" + manyParts("plugin=v2ray-plugin") + "#plain",
                 R"({"protocol":"shadowsocks","name":"plain","address":"h","port":1,
                    "rawConfig":{"method":"chacha20-ietf-poly1305","password":"pa:ss","plugin":"v2ray-plugin",
                    "plugin_opts":null}})"},
        LinkCase{"ss: older form with a query", "ss://" + b64("aes-128-gcm:pw@h.example:2") + "?plugin=p#o",
                 R"({"protocol":"shadowsocks","name":"o","address":"h.example","port":2,
                    "rawConfig":{"method":"aes-128-gcm","password":"pw","plugin":"p","plugin_opts":null}})"},
        LinkCase{"ss: escaped key that is not UTF-8 refuses the link", "ss://" + kSip002User + "@h:1/?%FF=1", nullptr},
        LinkCase{"ss: bad escape in a key refuses the link", "ss://" + kSip002User + "@h:1/?%zz=1", nullptr},
        LinkCase{"vmess: escapes in texts and keys, a repeated member, spaces around",
                 "vmess://" + b64(R"( { "p\u0073" : "a\"b\\c\u00e9\ud83c\udded" , "add":"a", "add" : "b\/c",
                                   "port" : " 8443 " , "id":"u\n" } )"),
                 R"({"protocol":"vmess","name":"a\"b\\cé🇭","address":"b/c","port":8443,"uuid":"u\n",
                    "rawConfig":{"aid":0,"scy":"auto","net":"tcp","type":null,"host":null,"path":null,
                    "tls":null,"sni":null,"alpn":null,"fp":null}})"},
        LinkCase{"vmess: values of other types", "vmess://" + b64(R"({"add":"h","port":-1,"id":5,"aid":true,
                                   "scy":null,"net":7,"type":false,"host":"","path":0,"tls":true,"sni":"s","fp":"f"})"),
                 R"({"protocol":"vmess","name":"","address":"h","port":-1,"uuid":"5","rawConfig":{"aid":0,
                    "scy":"auto","net":7,"type":false,"host":"","path":0,"tls":true,"sni":"s","alpn":null,
                    "fp":"f"}})"},
        LinkCase{"vmess: a null port falls to server_port, whose text that is no number means the "
                 "default",
                 "vmess://" + b64(R"({"add":"h","port":null,"server_port":"x","add_port":9})"),
                 R"({"protocol":"vmess","name":"","address":"h","port":443,"uuid":"","rawConfig":{"aid":0,
                    "scy":"auto","net":"tcp","type":null,"host":null,"path":null,"tls":null,"sni":null,
                    "alpn":null,"fp":null}})"},
        LinkCase{"vmess: empty add is kept over host", "vmess://" + b64(R"({"add":"","host":"h","id":"u"})"),
                 R"({"protocol":"vmess","name":"","address":"","port":443,"uuid":"u","rawConfig":{"aid":0,
                    "scy":"auto","net":"tcp","type":null,"host":"h","path":null,"tls":null,"sni":null,
                    "alpn":null,"fp":null}})"},
        LinkCase{"vmess: nested alpn and a byte-order mark go to the full parser",
                 "vmess://" + b64("\xEF\xBB\xBF"
                                  R"({"add":"h","port":443,"id":"u","alpn":["h2","h3"],"ps":"\u9999"})"),
                 R"({"protocol":"vmess","name":"香","address":"h","port":443,"uuid":"u","rawConfig":{"aid":0,
                    "scy":"auto","net":"tcp","type":null,"host":null,"path":null,"tls":null,"sni":null,
                    "alpn":["h2","h3"],"fp":null}})"},
        LinkCase{"vmess: unknown members and an empty key are passed over",
                 "vmess://" + b64(R"({"":"x","v":"2","ps":"n","Port":1,"ids":"no","id":"u","add":"h","tlsx":"y"})"),
                 R"({"protocol":"vmess","name":"n","address":"h","port":443,"uuid":"u","rawConfig":{"aid":0,
                    "scy":"auto","net":"tcp","type":null,"host":null,"path":null,"tls":null,"sni":null,
                    "alpn":null,"fp":null}})"}));

// The tuic link is well formed, with user, host and port, so it is refused for its scheme and not
// for its syntax. If a reader for one of these schemes is added, its row has to move to a table
// with an expected record.
INSTANTIATE_TEST_SUITE_P(OtherSchemes, ShareLink,
                         testing::Values(LinkCase{"ssr", "ssr://abc", nullptr},
                                         LinkCase{"tuic", "tuic://u:p@h:443", nullptr},
                                         LinkCase{"plain text", "hello", nullptr}));

// Covers the text decoder, which also demands that the decoded bytes be UTF-8: "\xff\xfe" is
// encoded correctly and still gives nothing. White space around the text is accepted, but not
// inside it. decodeBase64Bytes, tested next, returns bytes of any value.
TEST(Base64Flex, LenientAlphabetAndPaddingStrictOtherwise) {
    struct Case {
        std::string in;
        // An empty optional means refused. That differs from an optional holding "", which is the
        // right answer for empty input, so the two must not be merged.
        std::optional<std::string> out;
    };
    // The "é" takes two bytes in UTF-8, which makes seven in all; one byte is left over after two
    // groups of three, so the standard form ends in "==" and differs from the unpadded one. The
    // start "ab?" gives "YWI/" in one alphabet and "YWI_" in the other.
    const std::string text = "ab?>~é";  // "?" and ">" land on "/" and "+" in standard Base64
    // "YQ" with no, partial or full padding is the same byte "a", so the amount of padding isn't
    // checked. A lone "Y" is refused whatever padding follows, because one character carries six
    // bits and can't fill a byte. In "Y=Q=" the padding comes before a data character, which is
    // refused as well.
    const Case cases[] = {
        {b64(text), text},
        {b64(text, true), text},
        {"  " + b64(text, true) + "\n", text},
        {"YQ", std::string("a")},
        {"YQ=", std::string("a")},
        {"YQ==", std::string("a")},
        {"", std::string()},
        {"Y", std::nullopt},
        {"Y===", std::nullopt},
        {"Y=Q=", std::nullopt},
        {"YW\nJj", std::nullopt},
        {"YW Jj", std::nullopt},
        {"YW*j", std::nullopt},
        {b64("\xff\xfe"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ProtoUtils::decodeBase64Flex(c.in), c.out) << c.in;
}

// Texts long enough for the decoder's wide path (blocks of 32 characters) and its tail: every
// length up to several blocks gives back the bytes encoded, in either alphabet, and tells
// whether they are all ASCII; a character outside both alphabets anywhere fails the text.
TEST(Base64Bytes, LongTextsInEitherAlphabet) {
    std::string bytes;
    // The step 37 is odd, so 256 steps in a row reach each value modulo 256 exactly once, and 400
    // steps cover them all. The series starts 11, 48, 85, 122, 159, so prefixes of up to four
    // bytes are ASCII and longer ones aren't.
    for (int i = 0; i < 400; ++i) bytes.push_back(char((i * 37 + 11) & 0xFF));  // every byte value
    // Needed because the pattern above has no long ASCII prefix: this source alone makes the ASCII
    // flag come out true after full wide blocks.
    const std::string asciiOnly = std::string(300, 'x') + "~?>";                // "?" and ">" give "/" and "+"
    const auto isAscii = [](const std::string& t) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there,
        // compare below 0x80 and pass as ASCII. Empty text counts as ASCII.
        return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // The end is included so that the full 400 bytes are tried too. They give 536 characters with
    // padding, which is 16 blocks of 32 and a tail of 24. Stepping by one byte takes every
    // remainder modulo 3, and with it every padding length.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        for (const std::string& source : {bytes, asciiOnly}) {
            // substr would clamp the length and not fail, so without this skip the ASCII source of
            // 303 bytes would be tested again unchanged for each larger n.
            if (n > source.size()) continue;
            const std::string part = source.substr(0, n);
            for (const bool urlSafe : {false, true}) {
                // Preset to the opposite of the right answer, so a decoder that leaves the flag
                // untouched fails the check below.
                bool ascii = !isAscii(part);
                // Fatal so that one broken length stops the run instead of repeating the failure
                // for hundreds of others; the flag is looked at only after a correct decode. For n
                // = 0 the result must be empty text, not a refusal.
                ASSERT_EQ(ProtoUtils::decodeBase64Bytes(b64(part, urlSafe), &ascii), part) << n << " " << urlSafe;
                EXPECT_EQ(ascii, isAscii(part)) << n << " " << urlSafe;
            }
        }
    }
    // A multiple of three bytes, so each position holds a data character that can be spoiled. 400
    // characters are 12 blocks of 32 and 16 more, so the loop hits both the wide path and the
    // tail.
    const std::string text = b64(bytes.substr(0, 300));  // 400 characters, no padding
    for (size_t at = 0; at < text.size(); ++at) {
        // "*" comes just before "+" in ASCII and "." lies between "-" and "/", so a range check
        // that is off by one lets them through. The two bytes from 0x80 up catch a table indexed
        // with a signed char.
        for (const char c : {'*', '.', '\x80', '\xff', '='}) {
            // For "=" alone this leaves out positions 398 and 399; position 397 and those before
            // it are still tried, as padding followed by data must fail.
            if (c == '=' && at + 2 >= text.size()) continue;  // padding there is allowed
            std::string spoiled = text;
            spoiled[at] = c;
            // Decoded without the flag argument, which is optional. The character is printed as a
            // number because two of the values aren't printable.
            EXPECT_EQ(ProtoUtils::decodeBase64Bytes(spoiled), std::nullopt) << at << " " << int(c);
        }
    }
}

// The strict UTF-8 test every decoded link part goes through: well-formed sequences of each
// length pass, anywhere in a text of any length; overlong forms, surrogates, code points past
// U+10FFFF, stray and missing continuation bytes fail.
TEST(Utf8Check, WellFormedOnly) {
    // The rows sit on both sides of each limit: the first and last code point of a length pass,
    // and the nearest sequence beyond fails. Two traps for new rows: the text is built from a C
    // string, so a zero byte would cut it short, and a hex escape takes in every hex digit after
    // it, which is why the "A" in the row with a missing continuation is written \x41.
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"plain ascii text longer than eight bytes", true},
        {"\xC2\x80 \xDF\xBF", true},                     // U+0080, U+07FF
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", true},  // U+0800, U+D7FF, U+E000
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},      // U+10000, U+10FFFF
        {"香港 01 🇭🇰 IPLC and more ascii after it", true},
        {"\xC0\xAF", false},  // overlong "/"
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},      // overlong U+07FF
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},                 // a continuation byte alone
        {"ascii then \xE6\xB8", false},  // cut short at the end
        {"\xE6\x41\xAF", false},         // a continuation missing
        {"12345678\xFF", false},
    };
    for (const auto& c : cases) {
        // Checks the bare bytes first, so that a sequence cut short meets the real end of the
        // text.
        EXPECT_EQ(ProtoUtils::isUtf8(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
        // The same inside long ASCII text, at every offset within and across blocks of 32.
        for (size_t before = 0; before <= 70; ++before) {
            // Here the cut sequence E6 B8 is followed by "b", which isn't a continuation byte, so
            // it fails for another reason than in the bare check. Offsets 0 to 70 let a sequence
            // start anywhere in two blocks of 32 and at the start of a third; at offset 31 a
            // longer one straddles the edge. The 40 trailing characters keep it away from the end.
            const std::string padded = std::string(before, 'a') + c.bytes + std::string(40, 'b');
            EXPECT_EQ(ProtoUtils::isUtf8(padded), c.utf8) << before << " " << testing::PrintToString(c.bytes);
        }
    }
}

TEST(ByteCount, CountsEveryOccurrence) {
    // In the mixed row the line feeds are at indexes 31, 64, 65 and 99 of 100 bytes: the last byte
    // of a group of 32, the first two of a later group, and the very last byte. The last row shows
    // that a carriage return and the byte 0xFF aren't counted.
    const struct {
        std::string text;
        size_t lineFeeds;
    } cases[] = {
        {"", 0},
        {"no line feed", 0},
        {"\n", 1},
        {std::string(100, '\n'), 100},
        {std::string(31, 'x') + "\n" + std::string(32, 'y') + "\n\n" + std::string(33, 'z') + "\n", 4},
        {std::string(64, 'x') + "\r\n\xff\n", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(ProtoUtils::countOf(c.text, '\n'), c.lineFeeds) << c.text.size();
}

// Tests the splitter alone, with a scheme no reader knows, so the rules for host and port show
// apart from any protocol. It lower-cases the host, strips the brackets of an IPv6 literal and
// keeps a zone such as "%25eth0" as written. Ports run from 1 to 65535, and a ":" must be followed
// by one.
TEST(ShareUriSplitter, RefusesWhatCannotNameAServer) {
    struct Case {
        const char* link;
        bool accepted;
        const char* host;
        // Zero can stand for "none" without ambiguity because the splitter refuses a link that
        // names port 0.
        int port;  // 0: none
    };
    const Case cases[] = {
        {"x://u@h:1", true, "h", 1},
        {"x://u@h:65535", true, "h", 65535},
        {"x://u@H.Example", true, "h.example", 0},
        {"x://u@[::1]:443/p?q#f", true, "::1", 443},
        {"x://u@[fe80::1%25eth0]", true, "fe80::1%25eth0", 0},
        {"x://p@ss:w@rd@h:2", true, "h", 2},  // the last "@" ends the user information
        {"x://u@", false, "", 0},             // empty host
        {"x://u@:443", false, "", 0},         // empty host
        {"x://u@h:", false, "", 0},           // empty port after ":"
        {"x://u@h:abc", false, "", 0},        // non-numeric port
        {"x://u@h:-1", false, "", 0},
        {"x://u@h:0", false, "", 0},      // port 0
        {"x://u@h:65536", false, "", 0},  // above 65535
        {"x://u@h:99999999", false, "", 0},
        {"x://u@[::1", false, "", 0},     // no closing bracket
        {"x://u@[::1]x", false, "", 0},   // junk after the bracket
        {"x://u@[::1]:", false, "", 0},   // empty port after the bracket
        {"x://u@::1", false, "", 0},      // IPv6 without brackets
        {"x://u@h]:1", false, "", 0},     // stray bracket
        {"x://u@[zz::1]", false, "", 0},  // not an IPv6 literal
        {"x://u@[]", false, "", 0},
        {"x://u@h h:1", false, "", 0},  // white space in the host
        {"no scheme", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto uri = splitShareUri(c.link);
        // Fatal, so that past this line an accepted row is known to have a value. The host and
        // port of refused rows are placeholders, as the next line skips their checks.
        ASSERT_EQ(uri.has_value(), c.accepted) << c.link;
        if (!uri) continue;
        EXPECT_EQ(uri->host, c.host) << c.link;
        // A link without a port leaves the port empty rather than filled in, because the default
        // depends on the protocol: 443 in the VLESS cases, 8388 in the Shadowsocks ones.
        EXPECT_EQ(uri->port.value_or(0), c.port) << c.link;
    }
    // The parts come back exactly as written, with spaces, "<>" and the bad escape "%zz" in place.
    // Decoding has to stay with the protocol readers because they differ: a bad escape in the name
    // is kept by VLESS and refuses a Shadowsocks link. Decoding here would take that choice from
    // them, and would also turn an escaped "&" or "=" in the query into a separator.
    const auto odd = splitShareUri("x://a b%zz<>@h:1?q= x#f g");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->userInfo, "a b%zz<>");
    EXPECT_EQ(odd->query, "q= x");
    EXPECT_EQ(odd->fragment, "f g");
}

}  // namespace
