/*
 * Builds and searches the in-memory data of the simulated panel. seedState() fills a fresh state,
 * and the flavour decides its guest settings, node rows, session token form and gift cards.
 * Requests then find users and plans through the PanelState lookups, which return pointers into
 * that state, so a change made through them is seen by the next request. applySubscriptionState()
 * rewrites one user, and at times plan 1, to stage a given situation. PanelState::now() follows a
 * clock that can be replaced, while the seed's relative times come from the system clock.
 */
#include "panel/panel_state.h"

#include "models/json_text.h"
#include "panel/panel_reply.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// The key the simulated V2Board signs its session tokens with.
const QByteArray kAppKey = "tovra-panel-simulator-app-key";

// JWT parts use the URL alphabet ("-" and "_" for "+" and "/") and carry no "=" padding, so one
// byte gives two characters instead of four.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The common reflected CRC-32, worked out bit by bit: it starts from all ones and is inverted at
// the end. The text "123456789" gives cbf43926, and empty input gives 0.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper 24 bits too.
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero when it is not, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QString randomAlnum(int n) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(n);
    // 62 is 26 + 26 + 10, the characters without the terminating NUL that sizeof would count.
    // bounded() excludes its limit, so the index runs from 0 to 61.
    for (int i = 0; i < n; ++i) out += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return out;
}

// V2Board: an HS256 JWT {"id","session"} with no expiry.
QString jwtSession(int userId) {
    const QByteArray header = base64Url(R"({"typ":"JWT","alg":"HS256"})");
    // The random session value makes each sign-in's token different, even for the same user.
    // ordered_json keeps "id" ahead of "session" in the text that gets signed.
    const QByteArray payload = base64Url(
        QByteArray::fromStdString(json_text::dump(json{{"id", userId}, {"session", randomHex(16).toStdString()}})));
    const QByteArray signingInput = header + '.' + payload;
    // The signature covers the encoded header and payload with the dot between them, not the raw
    // JSON. Its 32 bytes become 43 characters in the unpadded URL form.
    const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, kAppKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

// XBoard: a personal access token, 40 random characters and their crc32b in hex.
QString accessToken() {
    const QString entropy = randomAlnum(40);
    // Width 8 with "0" as fill keeps leading zeros, so a checksum of 0x1a2b is written "00001a2b"
    // and the token is 48 characters long for any checksum.
    return entropy + QStringLiteral("%1").arg(crc32(entropy.toLatin1()), 8, 16, QLatin1Char('0'));
}

// Unset values are sent as JSON null, so the key is there for the client to read, and switches are
// the numbers 0 and 1 rather than booleans. The XBoard object holds every key of the shorter one
// and adds the captcha settings.
json guestConfig(PanelFlavour flavour) {
    if (isXBoard(flavour)) {
        return json{{"tos_url", nullptr},
                    {"is_email_verify", 0},
                    {"is_invite_force", 0},
                    {"email_whitelist_suffix", 0},
                    {"is_captcha", 0},
                    {"captcha_type", "recaptcha"},
                    {"recaptcha_site_key", nullptr},
                    {"recaptcha_v3_site_key", nullptr},
                    {"recaptcha_v3_score_threshold", 0.5},
                    {"turnstile_site_key", nullptr},
                    {"app_description", "Tovra demo panel"},
                    {"app_url", "http://127.0.0.1"},
                    {"logo", nullptr},
                    {"is_recaptcha", 0}};
    }
    return json{{"tos_url", nullptr},
                {"is_email_verify", 0},
                {"is_invite_force", 0},
                {"email_whitelist_suffix", 0},
                {"is_recaptcha", 0},
                {"recaptcha_site_key", nullptr},
                {"app_description", "Tovra demo panel"},
                {"app_url", "http://127.0.0.1"},
                {"logo", nullptr}};
}

// The type is passed beside the row because the V2Board rows have no "type" column. Without a
// lastCheckAt the node has no check time at all, which is different from an old one.
PanelServer server(const char* type, const char* row, std::optional<qint64> lastCheckAt) {
    return PanelServer{QString::fromLatin1(type), json_text::parse(row), lastCheckAt};
}

// V2Board keeps one table per node type; the rows below follow each table's columns. Its
// vless table exists only in the development branch; its hysteria is version 1.
std::vector<PanelServer> v2boardServers(qint64 online) {
    // Each table counts its own ids, so id 1 occurs five times here and only type and id together
    // name a node. Column styles differ as well: the vmess rows say "networkSettings" and
    // "tlsSettings", the vless row "network_settings" and "tls_settings". Rates are strings, ports
    // are numbers and "show" is 0 or 1. The second vmess row has "show" 0, and the hysteria row
    // has no check time.
    return {
        server("vmess", R"({"id":1,"group_id":["1"],"route_id":null,"name":"日本 01","parent_id":null,
            "host":"jp1.tovra.test","port":443,"server_port":10443,"tls":1,"tags":["JP"],"rate":"1","network":"ws",
            "rules":null,"networkSettings":{"path":"/ray","headers":{"Host":"cdn.tovra.test"}},
            "tlsSettings":{"serverName":"cdn.tovra.test","allowInsecure":"0"},"ruleSettings":null,"dnsSettings":null,
            "show":1,"sort":1,"created_at":1700000000,"updated_at":1700000100})",
               online),
        server("vless", R"({"id":1,"group_id":["1"],"route_id":null,"name":"香港 02 🇭🇰","parent_id":null,
            "host":"hk2.tovra.test","port":443,"server_port":443,"tls":2,
            "tls_settings":{"server_name":"www.tovra.test","allow_insecure":"0",
              "public_key":"Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv",
              "private_key":"aPrivateKeyTheDevBranchExposes0000000000000","short_id":"6ba8","server_port":"443"},
            "flow":"xtls-rprx-vision","network":"tcp","network_settings":null,"tags":["HK"],"rate":"1","show":1,
            "sort":2,"created_at":1700000000,"updated_at":1700000200})",
               online),
        server("trojan", R"({"id":1,"group_id":["1"],"route_id":null,"parent_id":null,"tags":["SG"],
            "name":"新加坡 03","rate":"1","host":"sg3.tovra.test","port":443,"server_port":443,"allow_insecure":0,
            "server_name":"sg3.tovra.test","show":1,"sort":3,"created_at":1700000000,"updated_at":1700000300})",
               online),
        server("shadowsocks", R"({"id":1,"group_id":["1"],"route_id":null,"parent_id":null,"tags":["US"],
            "name":"美国 04","rate":"1.5","host":"us4.tovra.test","port":8388,"server_port":8388,
            "cipher":"2022-blake3-aes-128-gcm","obfs":null,"obfs_settings":null,"show":1,"sort":4,
            "created_at":1700000000,"updated_at":1700000400})",
               online),
        server("hysteria", R"({"id":1,"group_id":["1"],"route_id":null,"name":"台湾 05","parent_id":null,
            "host":"tw5.tovra.test","port":443,"server_port":443,"tags":["TW"],"rate":"1","show":1,"sort":5,
            "up_mbps":100,"down_mbps":500,"server_name":"tw5.tovra.test","insecure":0,
            "created_at":1700000000,"updated_at":1700000500})",
               std::nullopt),
        server("vmess", R"({"id":2,"group_id":["1"],"route_id":null,"name":"隐藏 06","parent_id":null,
            "host":"hidden.tovra.test","port":443,"server_port":443,"tls":0,"tags":null,"rate":"1","network":"tcp",
            "rules":null,"networkSettings":null,"tlsSettings":null,"ruleSettings":null,"dnsSettings":null,
            "show":0,"sort":6,"created_at":1700000000,"updated_at":1700000600})",
               online),
    };
}

// XBoard keeps every node in one table; what a protocol needs sits in "protocol_settings".
std::vector<PanelServer> xboardServers(qint64 online) {
    // Ids are unique across the types here, "port" is a string while "server_port" stays a number,
    // and "show" is a boolean. The rows cover special shapes on purpose-built nodes: a port range
    // beside the single port (hysteria), a bare IPv6 host without brackets (anytls) and a node
    // without a check time (tuic). Row 9 stands before row 8, so the vector itself is not in
    // "sort" order.
    return {
        server("vmess", R"({"id":1,"type":"vmess","parent_id":null,"group_ids":["1"],"route_ids":[],"name":"日本 01",
            "rate":"1","tags":["JP"],"host":"jp1.tovra.test","port":"443","server_port":10443,
            "protocol_settings":{"tls":1,"network":"ws","network_settings":{"path":"/ray","headers":{"Host":"cdn.tovra.test"}},
              "tls_settings":{"server_name":"cdn.tovra.test","allow_insecure":false}},
            "show":true,"sort":1,"created_at":1700000000,"updated_at":1700000100})",
               online),
        server("vless", R"({"id":2,"type":"vless","parent_id":null,"group_ids":["1"],"route_ids":[],
            "name":"香港 02 🇭🇰","rate":"1","tags":["HK"],"host":"hk2.tovra.test","port":"443","server_port":443,
            "protocol_settings":{"tls":2,"flow":"xtls-rprx-vision","network":"tcp","network_settings":null,
              "tls_settings":null,"reality_settings":{"server_name":"www.tovra.test","server_port":443,
                "public_key":"Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv","private_key":"hidden","short_id":"6ba8",
                "allow_insecure":false},"utls":{"enabled":true,"fingerprint":"chrome"}},
            "show":true,"sort":2,"created_at":1700000000,"updated_at":1700000200})",
               online),
        server("trojan", R"({"id":3,"type":"trojan","parent_id":null,"group_ids":["1"],"route_ids":[],
            "name":"新加坡 03","rate":"1","tags":["SG"],"host":"sg3.tovra.test","port":"443","server_port":443,
            "protocol_settings":{"network":"grpc","network_settings":{"serviceName":"tr"},
              "server_name":"sg3.tovra.test","allow_insecure":false},
            "show":true,"sort":3,"created_at":1700000000,"updated_at":1700000300})",
               online),
        server("shadowsocks", R"({"id":4,"type":"shadowsocks","parent_id":null,"group_ids":["1"],"route_ids":[],
            "name":"美国 04","rate":"1.5","tags":["US"],"host":"us4.tovra.test","port":"8388","server_port":8388,
            "protocol_settings":{"cipher":"aes-128-gcm","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=cdn.tovra.test"},
            "show":true,"sort":4,"created_at":1700000000,"updated_at":1700000400})",
               online),
        server("hysteria", R"({"id":5,"type":"hysteria","parent_id":null,"group_ids":["1"],"route_ids":[],
            "name":"台湾 05","rate":"1","tags":["TW"],"host":"tw5.tovra.test","port":"443","ports":"20000-30000",
            "server_port":443,
            "protocol_settings":{"version":2,"bandwidth":{"up":100,"down":500},
              "obfs":{"open":true,"type":"salamander","password":"obfs-pass"},
              "tls":{"server_name":"tw5.tovra.test","allow_insecure":false}},
            "show":true,"sort":5,"created_at":1700000000,"updated_at":1700000500})",
               online),
        server("anytls", R"({"id":6,"type":"anytls","parent_id":null,"group_ids":["1"],"route_ids":[],
            "name":"韩国 06","rate":"1","tags":["KR"],"host":"2001:db8::6","port":"8443","server_port":8443,
            "protocol_settings":{"tls":{"server_name":"kr6.tovra.test","allow_insecure":true},"padding_scheme":[]},
            "show":true,"sort":6,"created_at":1700000000,"updated_at":1700000600})",
               online),
        server("tuic", R"({"id":7,"type":"tuic","parent_id":null,"group_ids":["1"],"route_ids":[],
            "name":"不支持 07","rate":"1","tags":null,"host":"x7.tovra.test","port":"443","server_port":443,
            "protocol_settings":{"version":5,"congestion_control":"bbr","alpn":["h3"],
              "tls":{"server_name":"x7.tovra.test","allow_insecure":false}},
            "show":true,"sort":7,"created_at":1700000000,"updated_at":1700000700})",
               std::nullopt),
        server("vless", R"({"id":9,"type":"vless","parent_id":null,"group_ids":["1"],"route_ids":[],
            "name":"美国 Upgrade 09","rate":"1","tags":["US"],"host":"us9.tovra.test","port":"443","server_port":443,
            "protocol_settings":{"tls":1,"flow":null,"network":"httpupgrade",
              "network_settings":{"path":"/upgrade","host":"cdn.tovra.test"},
              "tls_settings":{"server_name":"us9.tovra.test","allow_insecure":false},"reality_settings":null,
              "utls":{"enabled":true,"fingerprint":"firefox"}},
            "show":true,"sort":9,"created_at":1700000000,"updated_at":1700000900})",
               online),
        server("vmess", R"({"id":8,"type":"vmess","parent_id":null,"group_ids":["1"],"route_ids":[],"name":"隐藏 08",
            "rate":"1","tags":null,"host":"hidden.tovra.test","port":"443","server_port":443,
            "protocol_settings":{"tls":0,"network":"tcp"},
            "show":false,"sort":8,"created_at":1700000000,"updated_at":1700000800})",
               online),
    };
}

}  // namespace

// The match is exact and case-sensitive, so "xboard" gives no flavour. The spellings must stay the
// same as in flavourName() for a name to survive the round trip.
std::optional<PanelFlavour> flavourFromName(const QString& name) {
    if (name == QLatin1String("V2Board")) return PanelFlavour::V2Board;
    if (name == QLatin1String("XBoard")) return PanelFlavour::XBoard;
    if (name == QLatin1String("XiaoV2Board")) return PanelFlavour::XiaoV2Board;
    return std::nullopt;
}

QString flavourName(PanelFlavour flavour) {
    // There is no default case, so the compiler can warn when an enumerator is added without a
    // name. A value outside the cases gets an empty string.
    switch (flavour) {
    case PanelFlavour::V2Board: return QStringLiteral("V2Board");
    case PanelFlavour::XBoard: return QStringLiteral("XBoard");
    case PanelFlavour::XiaoV2Board: return QStringLiteral("XiaoV2Board");
    }
    return {};
}

// The argument counts bytes, not characters: randomHex(16) returns 32 hex digits. The buffer may
// start uninitialized because the loop writes every byte before it is read.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (auto& c : raw) c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Writes thirteen share links of different schemes as plain text, with the user's uuid as the
// credential in each. The number at the end of a link's name is its position in the list, which
// makes a wrongly read entry easy to find. Hosts, ports and names are fixed, so the result changes
// only with the uuid.
QByteArray foreignSubscriptionLinks(const PanelUser& user) {
    const QByteArray id = user.uuid.toUtf8();
    // 46 bytes of "method:password" give Base64 that ends in "==".
    const QByteArray ssUser = QByteArray("aes-256-gcm:") + id.left(34);
    // The prefix is 12 bytes and the cut uuid 34, and 46 is 15 * 3 + 1, hence the two padding
    // signs. Written as "%3D%3D", they oblige a reader to undo the percent-encoding before the
    // Base64.
    const QByteArray ssBase64 = ssUser.toBase64().replace("=", "%3D");
    // This scheme packs its settings as Base64 of a JSON object, where even the port and "aid" are
    // strings. The "alpn" list is plain text here, since nothing inside the Base64 needs
    // percent-encoding.
    const QByteArray vmess = phpJson(json{{"v", "2"},
                                          {"ps", "VMess Upgrade 06"},
                                          {"add", "vm6.foreign.test"},
                                          {"port", "443"},
                                          {"id", user.uuid.toStdString()},
                                          {"aid", "0"},
                                          {"net", "httpupgrade"},
                                          {"type", "none"},
                                          {"host", "cdn.foreign.test"},
                                          {"path", "/vm"},
                                          {"tls", "tls"},
                                          {"sni", "vm6.foreign.test"},
                                          {"alpn", "h2,http/1.1"},
                                          {"fp", "safari"}})
                                 .toBase64();
    // "tls" is present but empty, and "host", "path" and "sni" are left out, so a reader meets
    // both an empty and an absent field.
    const QByteArray kcp = phpJson(json{{"v", "2"},
                                        {"ps", "VMess KCP 08"},
                                        {"add", "vm8.foreign.test"},
                                        {"port", "443"},
                                        {"id", user.uuid.toStdString()},
                                        {"aid", "0"},
                                        {"net", "kcp"},
                                        {"type", "none"},
                                        {"tls", ""}})
                               .toBase64();
    // The links spell the same things in different ways. "+" stands for a space in many names, but
    // link 4 uses "%20" and "%2B", so its name reads "VLESS Self-signed+04" with a real plus. The
    // alpn list is percent-encoded in link 2 and bare in link 3, the server name is "peer" in one
    // and "sni" in the other, and certificate checks are turned off by "allowInsecure" in link 3
    // and "insecure" in link 4. Links 12 and 13 carry "id:id" as unpadded URL-safe Base64.
    const QList<QByteArray> lines = {
        "ss://" + ssBase64 + "@ss1.foreign.test:8388#SS+Padded+01",
        "trojan://" + id +
            "@tr2.foreign.test:443?peer=cdn.foreign.test&fp=chrome&alpn=h2%2Chttp%2F1.1"
            "&type=httpupgrade&host=cdn.foreign.test&path=%2Fup#Trojan+Upgrade+02",
        "vless://" + id +
            "@vl3.foreign.test:443?encryption=none&security=tls&sni=vl3.foreign.test&allowInsecure=1"
            "&alpn=h2,http/1.1&fp=chrome&type=ws&path=%2Fws&host=cdn.foreign.test#VLESS+Insecure+03",
        "vless://" + id + "@vl4.foreign.test:8443?security=tls&insecure=1&type=tcp#VLESS%20Self-signed%2B04",
        "hysteria2://" + id + "@hy5.foreign.test:443?sni=hy5.foreign.test&mport=443,20000-30000#Hy2+Hopping+05",
        "vmess://" + vmess,
        "vless://" + id +
            "@vl7.foreign.test:443?security=tls&sni=vl7.foreign.test&type=xhttp&path=%2Fx&mode=auto"
            "#XHTTP+07",
        "vmess://" + kcp,
        "tuic://" + id + ":" + id + "@tu9.foreign.test:443?sni=tu9.foreign.test&congestion_control=bbr#TUIC+09",
        "tuic://" + id + ":" + id + "@tu10.foreign.test:443?sni=tu10.foreign.test#TUIC+10",
        "hysteria://hy11.foreign.test:443?protocol=udp&auth=" + id + "&upmbps=100&downmbps=500#Hysteria+11",
        "socks://" +
            QByteArray(id + ":" + id).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
            "@so12.foreign.test:1080#SOCKS+12",
        "http://" + QByteArray(id + ":" + id).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
            "@ht13.foreign.test:8080#HTTP+13",
    };
    QByteArray out;
    // The last line gets its CRLF as well, so splitting the text at "\r\n" leaves an empty piece
    // at the end.
    for (const QByteArray& line : lines) out += line + "\r\n";
    return out;
}

// Only the JWT form carries the user id. The XBoard form is random text, so its owner can be found
// only by comparing it with the tokens stored on the users. Both forms differ from call to call.
QString newSessionToken(PanelFlavour flavour, int userId) {
    return isXBoard(flavour) ? accessToken() : jwtSession(userId);
}

// The enumerator's number is the index, so the table must follow the order of PricePeriod and have
// an entry for each value; there is no bounds check. A new period has to be added at the same
// place here and in periodKey().
const char* legacyPeriodKey(PricePeriod p) {
    static const char* const keys[] = {"month_price",    "quarter_price",    "half_year_price", "year_price",
                                       "two_year_price", "three_year_price", "onetime_price",   "reset_price"};
    return keys[size_t(p)];
}

// Entry by entry the same periods as legacyPeriodKey() in the other spelling: where that one gives
// "half_year_price", this one gives "half_yearly".
const char* periodKey(PricePeriod p) {
    static const char* const keys[] = {"monthly",    "quarterly",    "half_yearly", "yearly",
                                       "two_yearly", "three_yearly", "onetime",     "reset_traffic"};
    return keys[size_t(p)];
}

// An expiry equal to now already counts as over, and no expiry means the time never runs out. Used
// traffic is not looked at: a user with 100 of 100 GiB used is still available here, while a quota
// of 0 is not.
bool PanelUser::available(qint64 now) const {
    return !banned && transferEnable > 0 && (!expiredAt || *expiredAt > now);
}

// The tokens are copied to endedSessions before the fields are cleared, so an ended token can
// still be told from one that never existed. An empty authToken is skipped to keep "" out of that
// list, and a second call in a row adds nothing.
void PanelUser::endSessions() {
    if (!authToken.isEmpty()) endedSessions << authToken;
    endedSessions << sessions;
    authToken.clear();
    sessions.clear();
}

// The empty check is needed because endSessions() leaves authToken empty: without it, a request
// that sends no credential would match every signed-out user.
bool PanelUser::holds(const QString& credential) const {
    return !credential.isEmpty() && (credential == authToken || sessions.contains(credential));
}

// A clock set on the state replaces the system time, which lets a test move the panel's time
// without waiting.
qint64 PanelState::now() const { return clock ? clock() : QDateTime::currentSecsSinceEpoch(); }

// The date depends on the state's time zone: 1700000000 is 14 November 2023, 22:13:20 in UTC, but
// already 15 November at UTC+8.
QDate PanelState::today() const { return QDateTime::fromSecsSinceEpoch(now(), timeZone).date(); }

// Midnight is looked up in the zone rather than found by subtracting 86400 seconds, so days of 23
// or 25 hours come out right. At UTC+8, 15 November 2023 starts at 1699977600.
qint64 PanelState::dayStart(const QDate& day) const { return QDateTime(day, QTime(0, 0), timeZone).toSecsSinceEpoch(); }

// Returns a pointer into the state's own list, or null. It must not be kept across a reseed, which
// replaces the list. An empty credential finds nobody, as holds() refuses it.
PanelUser* PanelState::userByCredential(const QString& credential) {
    for (auto& u : users) {
        if (u.holds(credential)) return &u;
    }
    return nullptr;
}

PanelUser* PanelState::userByEmail(const QString& email, Qt::CaseSensitivity cs) {
    // Spaces around the address are dropped only for the case-insensitive lookup. The
    // case-sensitive one compares the text as given, so " a@b" does not find "a@b".
    const QString wanted = cs == Qt::CaseInsensitive ? email.trimmed() : email;
    for (auto& u : users) {
        if (u.email.compare(wanted, cs) == 0) return &u;
    }
    return nullptr;
}

PanelUser* PanelState::userBySubscribeToken(const QString& token) {
    // Without this, an empty token would match a user whose own token is empty.
    if (token.isEmpty()) return nullptr;
    for (auto& u : users) {
        if (u.subscribeToken == token) return &u;
    }
    return nullptr;
}

PanelUser* PanelState::userById(int id) {
    for (auto& u : users) {
        if (u.id == id) return &u;
    }
    return nullptr;
}

// A user without a plan has planId 0, and the seeded ids start at 1, so looking up that id gives
// null. Callers have to expect this.
PanelPlan* PanelState::plan(int id) {
    for (auto& p : plans) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Uses the other overload so that the search is written once. The cast picks that overload, as a
// plain call would recurse into this one; it changes nothing, and the result is const again.
const PanelPlan* PanelState::plan(int id) const { return const_cast<PanelState*>(this)->plan(id); }

// Takes the highest id plus one rather than the count: ids 1 and 5 give 6, where counting would
// give 3 and could later collide. An empty list gives 1.
int PanelState::nextUserId() const {
    int id = 0;
    for (const auto& u : users) id = std::max(id, u.id);
    return id + 1;
}

namespace {

// Both conversions below read this one table, so a state and its name cannot drift apart. A state
// missing here has an empty name and cannot be chosen by name.
const std::pair<SubscriptionState, const char*> kSubscriptionStateNames[] = {
    {SubscriptionState::active, "active"},      {SubscriptionState::noPlan, "no-plan"},
    {SubscriptionState::expired, "expired"},    {SubscriptionState::usedUp, "used-up"},
    {SubscriptionState::resetDay, "reset-day"}, {SubscriptionState::cheap, "cheap"},
    {SubscriptionState::free, "free"},
};

}  // namespace

std::optional<SubscriptionState> subscriptionStateFromName(const QString& name) {
    for (const auto& [which, text] : kSubscriptionStateNames)
        if (name == QLatin1String(text)) return which;
    return std::nullopt;
}

QString subscriptionStateName(SubscriptionState which) {
    for (const auto& [w, text] : kSubscriptionStateNames)
        if (w == which) return QString::fromLatin1(text);
    return {};
}

// First puts the user on a common base, plan 1 with 20 of 100 GiB used and 30 days left, and then
// changes only what the chosen state needs. This way nothing of the user's earlier state in these
// fields leaks into the next. Plan prices are outside that base: what cheap or free sets on plan 1
// stays until it is set again or the panel is reseeded. Bans, tokens and balance are not touched.
void applySubscriptionState(PanelState& state, PanelUser& user, SubscriptionState which, qint64 now) {
    const qint64 gib = 1024LL * 1024 * 1024;
    const qint64 day = 24 * 3600;
    user.planId = 1;
    user.transferEnable = 100 * gib;
    user.u = 3 * gib;
    user.d = 17 * gib;
    user.expiredAt = now + 30 * day;
    // The seeded user has a reset day, so it is cleared here and only the resetDay state sets it
    // again.
    user.resetDay.reset();
    PanelPlan* plan = state.plan(1);
    auto setPrices = [&](std::initializer_list<std::pair<PricePeriod, std::optional<qint64>>> prices) {
        // A test may have removed plan 1; the user's fields are still staged then and only the
        // prices are skipped.
        if (!plan) return;
        // All periods are emptied first, so a seeded price such as the half-year one does not
        // remain beside the staged ones.
        plan->prices = {};
        for (const auto& [period, fen] : prices) plan->price(period) = fen;
        plan->renew = true;
    };
    switch (which) {
    case SubscriptionState::active: break;
    case SubscriptionState::noPlan:
        user.planId = 0;
        // The zero quota is what makes available() false here, since a missing expiry alone would
        // mean unlimited time.
        user.transferEnable = 0;
        user.u = user.d = 0;
        user.expiredAt.reset();
        break;
    case SubscriptionState::expired: user.expiredAt = now - day; break;
    case SubscriptionState::usedUp:
        // 40 + 60 GiB is exactly the quota of 100, the edge where nothing is left but nothing is
        // overdrawn.
        user.u = 40 * gib;
        user.d = 60 * gib;
        break;
    case SubscriptionState::resetDay: user.resetDay = 12; break;
    case SubscriptionState::cheap:
        // Half a day left and 16 + 80 = 96 of 100 GiB used, so the plan is close to its end in
        // both time and traffic while still active.
        user.expiredAt = now + 12 * 3600;
        user.u = 16 * gib;
        user.d = 80 * gib;
        // Prices are in fen. A quarter costs the same 30.00 yuan as a month, a year less than
        // either at 25.00, and a reset the smallest amount there is, 0.01. Code that assumes
        // longer periods cost more is put to the test.
        setPrices({{PricePeriod::month, 3000},
                   {PricePeriod::quarter, 3000},
                   {PricePeriod::year, 2500},
                   {PricePeriod::reset, 1}});
        break;
    case SubscriptionState::free:
        user.expiredAt = now + 12 * 3600;
        user.u = 16 * gib;
        user.d = 80 * gib;
        // A price of 0 is a set price and means free of charge. It is not the same as an empty
        // optional, which means the period is not offered.
        setPrices({{PricePeriod::month, 0}, {PricePeriod::year, 0}, {PricePeriod::reset, 0}});
        break;
    }
}

PanelState seedState(PanelFlavour flavour) {
    PanelState s;
    // Expiry, last sign-in and node checks are counted from this moment, so a new state is never
    // out of date, while creation times are fixed and equal in every run.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 gib = 1024LL * 1024 * 1024;
    s.guestConfig = guestConfig(flavour);

    PanelPlan plan;
    plan.id = 1;
    plan.groupId = 1;
    // Plans count traffic in GB and users in bytes, so the 100 here corresponds to the demo user's
    // 100 * gib.
    plan.transferEnable = 100;
    plan.name = QStringLiteral("Standard");
    plan.sort = 1;
    plan.content = QStringLiteral("<p>100 GB every month, all regions.</p>");
    // 19.90 yuan: XBoard keeps yuan and multiplies by 100 in floating point (1989.9999999999998).
    plan.price(PricePeriod::month) = 1990;
    // A quarter at 54.00 yuan is cheaper than three months at 59.70, and a year costs exactly ten
    // months. Periods not named here are left without a price.
    plan.price(PricePeriod::quarter) = 5400;
    plan.price(PricePeriod::halfYear) = 10000;
    plan.price(PricePeriod::year) = 19900;
    plan.price(PricePeriod::reset) = 500;
    plan.tags = QStringList{QStringLiteral("popular")};
    plan.createdAt = 1700000000;
    plan.updatedAt = 1700000000;
    s.plans.push_back(plan);

    // A traffic pack: a one-time price only.
    PanelPlan pack;
    pack.id = 2;
    pack.groupId = 1;
    pack.transferEnable = 50;
    pack.name = QStringLiteral("Traffic pack");
    pack.sort = 2;
    // This description is a JSON list of features while the first plan's is HTML, so a client
    // meets both forms.
    pack.content = QStringLiteral(
        R"([{"feature":"50 GB, no expiry","support":true},{"feature":"Priority support","support":false}])");
    pack.price(PricePeriod::onetime) = 1500;
    pack.createdAt = 1700000000;
    pack.updatedAt = 1700000000;
    s.plans.push_back(pack);

    // Coupons: a percentage, a fixed amount, and one limited to the yearly period.
    auto coupon = [](int id, const char* code, int type, qint64 value) {
        PanelCoupon c;
        c.id = id;
        c.code = QString::fromLatin1(code);
        c.name = c.code;
        c.type = type;
        c.value = value;
        c.startedAt = 1700000000;
        c.endedAt = 4102444800;  // 2100-01-01
        c.createdAt = 1700000000;
        c.updatedAt = 1700000000;
        return c;
    };
    // Type 2 holds a percentage and type 1 an amount in fen: for the monthly price of 1990, SAVE10
    // stands for 199 and MINUS5 for 500.
    s.coupons.push_back(coupon(1, "SAVE10", 2, 10));
    s.coupons.push_back(coupon(2, "MINUS5", 1, 500));
    PanelCoupon yearly = coupon(3, "YEARLY15", 2, 15);
    // The limit uses the spelling of legacyPeriodKey() in every flavour, not "yearly".
    yearly.limitPeriod = QStringList{QStringLiteral("year_price")};
    s.coupons.push_back(yearly);

    // Payment methods: one without a fee, one with a percentage and a fixed fee.
    PanelPayment alipay;
    alipay.id = 1;
    alipay.name = QStringLiteral("Alipay");
    alipay.payment = QStringLiteral("AlipayF2F");
    alipay.sort = 1;
    alipay.qrCode = true;
    s.payments.push_back(alipay);
    PanelPayment card;
    card.id = 2;
    card.name = QStringLiteral("Card");
    card.payment = QStringLiteral("StripeCheckout");
    card.icon = QStringLiteral("https://pay.tovra.test/card.svg");
    // Both fee parts are set: 2.50 percent of 1990 is 49.75, and with the fixed 30 that makes
    // 79.75 fen before any rounding. The percentage is kept as text, which preserves its two
    // decimals.
    card.handlingFeeFixed = 30;
    card.handlingFeePercent = QStringLiteral("2.50");
    card.sort = 2;
    s.payments.push_back(card);

    PanelUser demo;
    demo.id = 1;
    demo.email = QString::fromLatin1(kDemoEmail);
    demo.password = QString::fromLatin1(kDemoPassword);
    // The id must be set before this call, because the JWT form writes it into the token.
    demo.authToken = newSessionToken(flavour, demo.id);
    demo.subscribeToken = randomHex(16);
    // Fixed, unlike the two random tokens above, so links and nodes built from it are the same in
    // every run.
    demo.uuid = QStringLiteral("5f0c2a5e-8d51-4b8e-9e51-3c0f4a6a7b10");
    demo.planId = 1;
    demo.u = 3 * gib;
    demo.d = 17 * gib;
    demo.transferEnable = 100 * gib;
    demo.expiredAt = now + 30LL * 24 * 3600;
    demo.resetDay = 12;
    demo.createdAt = 1700000000;
    demo.lastLoginAt = now - 3600;
    if (isXBoard(flavour)) demo.commissionRate = 10;
    // push_back() stores a copy, so later changes to the account have to go through
    // s.users.back(), as the commission balance does.
    s.users.push_back(demo);
    s.inviteCodes.insert(QStringLiteral("tovra8ab"), demo.id);
    // The same code and owner are in the inviteCodes map too; change both together.
    s.inviteCodeRows.push_back({1, demo.id, QStringLiteral("tovra8ab"), 0, 3, 1700000500, 1700000500});
    // Two commissions from invitees' orders, and what is left of them to move.
    s.users.back().commissionBalance = 4560;
    // Each commission is ten percent of its order: 1990 of 19900 and 2570 of 25700. Together they
    // are the 4560 set as the balance, so the three numbers must change together.
    s.commissionLogs.push_back({1, demo.id, QStringLiteral("2024011512011512345612345"), 19900, 1990, now - 5 * 86400});
    s.commissionLogs.push_back({2, demo.id, QStringLiteral("2024021612021612345654321"), 25700, 2570, now - 86400});
    if (flavour == PanelFlavour::XiaoV2Board) {
        s.settings.depositBonus = {{10000, 1000}, {50000, 8000}};
        s.giftCards.push_back({QStringLiteral("GIFT-BALANCE"), 1, 1000, {}, {}, {}, {}, {}, {}});
        s.giftCards.push_back({QStringLiteral("GIFT-DAYS"), 2, 30, {}, {}, {}, {}, {}, {}});
        s.giftCards.push_back({QStringLiteral("GIFT-EXPIRED"), 1, 500, {}, {}, {}, now - 86400, {}, {}});
    } else if (isXBoard(flavour)) {
        // The XBoard cards leave the plain value at 0 and describe their rewards in a JSON object,
        // which lets one card give several things, here a balance of 1050 and a reset package.
        s.giftCards.push_back({QStringLiteral("GIFTBALANCE1"),
                               1,
                               0,
                               {},
                               json{{"balance", 1050}, {"reset_package", true}},
                               {},
                               {},
                               {},
                               {}});
        s.giftCards.push_back({QStringLiteral("GIFTPLAN0001"),
                               1,
                               0,
                               {},
                               json{{"plan_id", 1}, {"plan_validity_days", 30}},
                               {},
                               {},
                               {},
                               {}});
    }

    // The check time is 30 seconds before the seed and does not advance, so the nodes' last check
    // grows older while the simulator runs.
    s.servers = isXBoard(flavour) ? xboardServers(now - 30) : v2boardServers(now - 30);

    // The demo user's daily traffic: this month's last few days at the common rate, one day
    // also at a node's 1.5 rate, and a day of the month before that the panel's query leaves out.
    const QDate today = s.today();
    const QDate firstOfMonth(today.year(), today.month(), 1);
    const auto dayStart = [&s](const QDate& day) { return s.dayStart(day); };
    // Goes back from today and stops at the start of the month, so the number of rows depends on
    // the date: five from the 5th on, but only three on the 3rd. The amounts grow with i, from 40
    // and 600 MiB today to 68 and 960 MiB four days ago, which makes the days easy to tell apart.
    for (int i = 0; i < 5; ++i) {
        const QDate day = today.addDays(-i);
        if (day < firstOfMonth) break;
        s.trafficLog.push_back({demo.id, (40 + 7 * i) * 1024LL * 1024, (600 + 90 * i) * 1024LL * 1024, dayStart(day),
                                QStringLiteral("1.00")});
        // Yesterday gets a second row that differs in its rate, so one day does not mean one row.
        // On the 1st the loop ends before this. Multiplying first gives 1.5 GiB, while 3 / 2 in
        // integers would be 1.
        if (i == 1) s.trafficLog.push_back({demo.id, 2048, 3 * gib / 2, dayStart(day), QStringLiteral("1.50")});
    }
    // One day before the 1st is the last day of the previous month, whatever its length, and 31
    // December in January.
    s.trafficLog.push_back(
        {demo.id, 5 * 1024LL * 1024, 80 * 1024LL * 1024, dayStart(firstOfMonth.addDays(-1)), QStringLiteral("1.00")});

    // Two notices the users see and one the admin has hidden; none is a popup, so screens
    // that start against the seeded panel show no sheet by themselves.
    s.notices.push_back(
        {1, 2, QStringLiteral("Scheduled maintenance on Sunday 02:00–04:00"),
         QStringLiteral("Nodes restart one after another.\n\n- **HK** and **JP** first\n- the others an hour later"),
         true, std::nullopt, json(), 1700100000, 1700100000});
    // This body is HTML while the first notice's is Markdown, and the tags are a list here but
    // null in the other two.
    s.notices.push_back({2, 1, QStringLiteral("Spring offer: 20% off yearly plans"),
                         QStringLiteral("<p>Until <b>31 March</b>, every yearly plan costs 20% less.</p>"), true,
                         std::nullopt, json::array({"offer"}), 1700200000, 1700200500});
    s.notices.push_back({3, 3, QStringLiteral("Draft"), QStringLiteral("Not published yet."), false, std::nullopt,
                         json(), 1700300000, 1700300000});

    // The .test domain is reserved and has no public DNS entries, so following a download link
    // reaches no real host.
    s.appVersion =
        json{{"windows_version", "0.1.0"}, {"windows_download_url", "https://download.tovra.test/tovra-setup.exe"},
             {"macos_version", "0.1.0"},   {"macos_download_url", "https://download.tovra.test/tovra.dmg"},
             {"android_version", "0.1.0"}, {"android_download_url", "https://download.tovra.test/tovra.apk"}};
    return s;
}

}  // namespace testbed
