// Calls made with the subscription token instead of a session: the update check and the
// subscription download in the panels' generic link-list format.
#include "models/json_text.h"
#include "panel/panel_shapes.h"
#include "panel/panel_simulator.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

// Strings come out without their JSON quotes and null as an empty text; other values go through
// the JSON dump, so a port may be stored as 443 or "443".
QString textOf(const json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return QString::fromStdString(json_text::dump(v));
}

// A missing key, a null and a map that is no object all read as empty, so callers need one
// isEmpty() test for all of them.
QString text(const json& map, const char* key) {
    return map.is_object() ? textOf(map.value(key, json(nullptr))) : QString();
}

// Returns a reference into the map, or to a shared empty object when the key is missing or holds
// something else. That lets lookups be nested without checks, but the map must outlive the result,
// so don't pass a temporary.
const json& sub(const json& map, const char* key) {
    static const json empty = json::object();
    if (!map.is_object()) return empty;
    const auto it = map.find(key);
    return it != map.end() && it->is_object() ? *it : empty;
}

// Of the strings, "1" and "true" count and others do not, "2" for example. Null, arrays and
// objects are false, while any number other than 0 is true.
bool truthy(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return v.get<std::string>() == "1" || v.get<std::string>() == "true";
    return false;
}

QString zeroOne(const json& v) { return truthy(v) ? QStringLiteral("1") : QStringLiteral("0"); }

// An address inside a URI: IPv6 literals in brackets.
QString uriHost(const QString& host) {
    // Two colons or more mark an IPv6 literal: "2001:db8::1" becomes "[2001:db8::1]", so its
    // colons can't be mistaken for the one before the port. A host already in brackets stays as it
    // is.
    return host.count(QLatin1Char(':')) >= 2 && !host.startsWith(QLatin1Char('['))
               ? QLatin1Char('[') + host + QLatin1Char(']')
               : host;
}

// The URL-safe alphabet without padding, since the result stands before the "@" of a link: "ab"
// gives "YWI", not "YWI=".
QByteArray base64Url(const QString& s) {
    return s.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The vmess JSON as PHP writes it, Base64.
QString vmessLink(json object) {
    // The reply is built just for its body, the object in PHP's JSON encoding; its status goes
    // unused. This is standard Base64 with padding, unlike base64Url.
    return QStringLiteral("vmess://") + QString::fromLatin1(PanelReply::php(200, object).body.toBase64());
}

// The name after "#": V2Board writes it with rawurlencode, XBoard with the form encoder (a
// space as "+").
QString nameTail(const QString& name, bool xboard) {
    return QLatin1Char('#') + (xboard ? formUrlEncode(name) : rawUrlEncode(name));
}

QString ssLink(const QString& cipher, const QString& password, const QString& host, const QString& port,
               const QString& pluginPart, const QString& name, bool xboard) {
    // Cipher and password are encoded together as one part, while host and port stay readable. The
    // plugin part has to come ready encoded with its leading "/?", or empty, because it is placed
    // as is between the port and the name.
    return QStringLiteral("ss://") + QString::fromLatin1(base64Url(cipher + QLatin1Char(':') + password)) +
           QLatin1Char('@') + uriHost(host) + QLatin1Char(':') + port + pluginPart + nameTail(name, xboard);
}

QString shadowsocksPassword(const QString& cipher, const json& row, const PanelUser& user) {
    // Older ciphers take the user's uuid as the password. The 2022 ones get theirs from the
    // cipher, the node's creation time and the uuid, so a changed "created_at" in the row can
    // change the link; a missing one counts as 0.
    if (!cipher.contains(QLatin1String("2022-blake3"))) return user.uuid;
    return ss2022Password(cipher, text(row, "created_at").toLongLong(), user.uuid);
}

// The vmess link's object as both panel families start it; each then fills in its transport.
json vmessObject(const QString& name, const QString& host, const QString& port, const PanelUser& user,
                 const QString& network, bool tls) {
    // Every value is a string, the port and "aid" included, and the ordered JSON type keeps the
    // keys in this order. "host" and "path" stay empty unless the transport fills them, and "sni"
    // is left for the callers to add.
    return json{{"v", "2"},
                {"ps", name.toStdString()},
                {"add", host.toStdString()},
                {"port", port.toStdString()},
                {"id", user.uuid.toStdString()},
                {"aid", "0"},
                {"net", network.toStdString()},
                {"type", "none"},
                {"host", ""},
                {"path", ""},
                {"tls", tls ? "tls" : ""}};
}

// ---- V2Board: vmess, shadowsocks and trojan only ----

std::optional<QString> v2boardLink(const PanelServer& s, const json& row, const PanelUser& user) {
    const QString name = text(row, "name"), host = text(row, "host");
    // The port goes through servedPort here, whereas xboardLink writes the row's port text
    // unchanged.
    const QString port = QString::number(servedPort(row.value("port", json(0))));
    if (s.type == QLatin1String("vmess")) {
        const bool tls = truthy(row.value("tls", json(0)));
        const QString network = text(row, "network").isEmpty() ? QStringLiteral("tcp") : text(row, "network");
        json o = vmessObject(name, host, port, user, network, tls);
        const json& settings = sub(row, "networkSettings");
        // Other networks, tcp among them, keep the empty host and path. The object has no key of
        // its own for a gRPC service name, so it travels in "path".
        if (network == QLatin1String("ws")) {
            o["path"] = text(settings, "path").toStdString();
            o["host"] = text(sub(settings, "headers"), "Host").toStdString();
        } else if (network == QLatin1String("grpc")) {
            o["path"] = text(settings, "serviceName").toStdString();
        }
        // With TLS off or no server name the "sni" key is absent altogether; xboardLink writes it
        // whenever TLS is on, even when empty.
        if (tls && !text(sub(row, "tlsSettings"), "serverName").isEmpty()) {
            o["sni"] = text(sub(row, "tlsSettings"), "serverName").toStdString();
        }
        return vmessLink(o);
    }
    if (s.type == QLatin1String("shadowsocks")) {
        const QString cipher = text(row, "cipher");
        return ssLink(cipher, shadowsocksPassword(cipher, row, user), host, port, QString(), name, false);
    }
    if (s.type == QLatin1String("trojan")) {
        // One server name fills both "peer" and "sni"; an unset one is passed on as an empty text.
        const QString sni = text(row, "server_name");
        return QStringLiteral("trojan://") + user.uuid + QLatin1Char('@') + uriHost(host) + QLatin1Char(':') + port +
               QLatin1Char('?') +
               buildQuery({{QStringLiteral("allowInsecure"), zeroOne(row.value("allow_insecure", json(0)))},
                           {QStringLiteral("peer"), sni},
                           {QStringLiteral("sni"), sni}}) +
               QLatin1Char('#') + rawUrlEncode(name);
    }
    return std::nullopt;  // hysteria, and the development branch's vless, are left out
}

// ---- XBoard: every protocol it knows but naive and mieru ----

QString fingerprint(const json& settings) {
    // The setting has two forms. A plain string is the fingerprint itself; an object gives its
    // "fingerprint" unless "enabled" is false, and a missing "enabled" counts as true. With no
    // setting at all the result is empty.
    const json& utls = settings.value("utls", json(nullptr));
    if (utls.is_string()) return textOf(utls);
    return truthy(sub(settings, "utls").value("enabled", json(true))) ? text(sub(settings, "utls"), "fingerprint")
                                                                      : QString();
}

// Transport keys of the vless and trojan links.
void transportQuery(const QString& network, const json& settings, QList<QPair<QString, QString>>& q) {
    // Adds nothing for tcp or a network not named below. The host sits in different places: under
    // "headers" for ws, directly in the settings for httpupgrade.
    const json& ns = sub(settings, "network_settings");
    if (network == QLatin1String("ws")) {
        q << qMakePair(QStringLiteral("path"), text(ns, "path"))
          << qMakePair(QStringLiteral("host"), text(sub(ns, "headers"), "Host"));
    } else if (network == QLatin1String("grpc")) {
        q << qMakePair(QStringLiteral("serviceName"), text(ns, "serviceName"));
    } else if (network == QLatin1String("httpupgrade")) {
        q << qMakePair(QStringLiteral("path"), text(ns, "path")) << qMakePair(QStringLiteral("host"), text(ns, "host"));
    }
}

// Builds the link for one node from its row and the nested "protocol_settings". The shared pieces
// are made first, then the branch for the node's type joins them with its own query; a type
// without a branch gives no link.
std::optional<QString> xboardLink(const PanelServer& s, const json& row, const PanelUser& user) {
    const QString name = text(row, "name"), host = text(row, "host"), port = text(row, "port");
    const json& ps = sub(row, "protocol_settings");
    const QString tail = nameTail(name, true);
    // The "@host:port" part shared by most links below. Version 1 hysteria writes the address
    // itself, as it has no user part before the "@".
    const QString at = QLatin1Char('@') + uriHost(host) + QLatin1Char(':') + port;
    const QString network = text(ps, "network").isEmpty() ? QStringLiteral("tcp") : text(ps, "network");
    // A number for vmess and vless: 0 is off, 1 is TLS and 2 is REALITY. Hysteria, tuic and anytls
    // keep an object under this key, which reads as 0 here, and their branches look into it
    // themselves.
    const int tls = text(ps, "tls").toInt();

    if (s.type == QLatin1String("vmess")) {
        // The number narrows to on or off here, so any value but 0 writes "tls".
        json o = vmessObject(name, host, port, user, network, tls);
        const json& ns = sub(ps, "network_settings");
        if (network == QLatin1String("ws")) {
            o["path"] = text(ns, "path").toStdString();
            o["host"] = text(sub(ns, "headers"), "Host").toStdString();
        } else if (network == QLatin1String("grpc")) {
            o["path"] = text(ns, "serviceName").toStdString();
        } else if (network == QLatin1String("httpupgrade")) {
            o["path"] = text(ns, "path").toStdString();
            o["host"] = text(ns, "host").toStdString();
        }
        if (tls) o["sni"] = text(sub(ps, "tls_settings"), "server_name").toStdString();
        return vmessLink(o);
    }
    if (s.type == QLatin1String("vless")) {
        QList<QPair<QString, QString>> q = {{QStringLiteral("type"), network},
                                            {QStringLiteral("encryption"), QStringLiteral("none")},
                                            {QStringLiteral("flow"), text(ps, "flow")}};
        // REALITY takes its server name from its own settings and adds the public key and short
        // id. Plain TLS reads "tls_settings", and with 0 no "security" key is added.
        if (tls == 2) {
            const json& r = sub(ps, "reality_settings");
            q << qMakePair(QStringLiteral("security"), QStringLiteral("reality"))
              << qMakePair(QStringLiteral("pbk"), text(r, "public_key"))
              << qMakePair(QStringLiteral("sid"), text(r, "short_id"))
              << qMakePair(QStringLiteral("sni"), text(r, "server_name"));
        } else if (tls == 1) {
            q << qMakePair(QStringLiteral("security"), QStringLiteral("tls"))
              << qMakePair(QStringLiteral("sni"), text(sub(ps, "tls_settings"), "server_name"));
        }
        // Added whatever the TLS mode, with an empty value when no fingerprint is set.
        q << qMakePair(QStringLiteral("fp"), fingerprint(ps));
        transportQuery(network, ps, q);
        return QStringLiteral("vless://") + user.uuid + at + QLatin1Char('?') + buildQuery(q) + tail;
    }
    if (s.type == QLatin1String("trojan")) {
        QList<QPair<QString, QString>> q = {
            {QStringLiteral("allowInsecure"), zeroOne(ps.value("allow_insecure", json(0)))},
            {QStringLiteral("peer"), text(ps, "server_name")},
            {QStringLiteral("sni"), text(ps, "server_name")}};
        // The type is named for networks other than tcp, so a link without "type" means tcp. The
        // vless link above names it in every case.
        if (network != QLatin1String("tcp")) q << qMakePair(QStringLiteral("type"), network);
        transportQuery(network, ps, q);
        return QStringLiteral("trojan://") + user.uuid + at + QLatin1Char('?') + buildQuery(q) + tail;
    }
    if (s.type == QLatin1String("shadowsocks")) {
        const QString cipher = text(ps, "cipher");
        QString plugin;
        // Name and options are joined by ";" and encoded as one value, so the separators inside
        // don't break the query: "obfs-local" with "obfs=http" gives
        // "/?plugin=obfs-local%3Bobfs%3Dhttp".
        if (!text(ps, "plugin").isEmpty()) {
            plugin = QStringLiteral("/?plugin=") +
                     rawUrlEncode(text(ps, "plugin") + QLatin1Char(';') + text(ps, "plugin_opts"));
        }
        return ssLink(cipher, shadowsocksPassword(cipher, row, user), host, port, plugin, name, true);
    }
    if (s.type == QLatin1String("hysteria")) {
        const json& t = sub(ps, "tls");
        // Compared as text, so 2 and "2" both match. Any other version, a missing one included,
        // falls through to the version 1 link below.
        if (text(ps, "version") == QLatin1String("2")) {
            QList<QPair<QString, QString>> q = {
                {QStringLiteral("sni"), text(t, "server_name")},
                {QStringLiteral("insecure"), zeroOne(t.value("allow_insecure", json(0)))}};
            if (truthy(sub(ps, "obfs").value("open", json(false)))) {
                q << qMakePair(QStringLiteral("obfs"), QStringLiteral("salamander"))
                  << qMakePair(QStringLiteral("obfs-password"), text(sub(ps, "obfs"), "password"));
            }
            // Port hopping: the range the node also listens on.
            q << qMakePair(QStringLiteral("mport"), text(row, "ports"));
            return QStringLiteral("hysteria2://") + user.uuid + at + QLatin1Char('?') + buildQuery(q) + tail;
        }
        // Version 1 carries the uuid as "auth" in the query instead of before the "@", and adds
        // the bandwidth in both directions.
        const QList<QPair<QString, QString>> q = {
            {QStringLiteral("protocol"), QStringLiteral("udp")},
            {QStringLiteral("auth"), user.uuid},
            {QStringLiteral("peer"), text(t, "server_name")},
            {QStringLiteral("insecure"), zeroOne(t.value("allow_insecure", json(0)))},
            {QStringLiteral("upmbps"), text(sub(ps, "bandwidth"), "up")},
            {QStringLiteral("downmbps"), text(sub(ps, "bandwidth"), "down")}};
        return QStringLiteral("hysteria://") + uriHost(host) + QLatin1Char(':') + port + QLatin1Char('?') +
               buildQuery(q) + tail;
    }
    if (s.type == QLatin1String("tuic")) {
        const json& t = sub(ps, "tls");
        QStringList alpn;
        // A missing list counts as empty and gives an empty "alpn"; ["h3","h2"] becomes "h3,h2".
        for (const json& a : ps.value("alpn", json::array())) alpn << textOf(a);
        const QList<QPair<QString, QString>> q = {
            {QStringLiteral("sni"), text(t, "server_name")},
            {QStringLiteral("alpn"), alpn.join(QLatin1Char(','))},
            {QStringLiteral("congestion_control"), text(ps, "congestion_control")},
            {QStringLiteral("insecure"), zeroOne(t.value("allow_insecure", json(0)))}};
        // The uuid stands in for both the user id and the password.
        return QStringLiteral("tuic://") + user.uuid + QLatin1Char(':') + user.uuid + at + QLatin1Char('?') +
               buildQuery(q) + tail;
    }
    if (s.type == QLatin1String("anytls")) {
        const json& t = sub(ps, "tls");
        const QList<QPair<QString, QString>> q = {
            {QStringLiteral("sni"), text(t, "server_name")},
            {QStringLiteral("insecure"), zeroOne(t.value("allow_insecure", json(0)))}};
        return QStringLiteral("anytls://") + user.uuid + at + QLatin1Char('?') + buildQuery(q) + tail;
    }
    if (s.type == QLatin1String("socks") || s.type == QLatin1String("http")) {
        // The type doubles as the URI scheme. User name and password are both the uuid, encoded
        // together as one part, and no query follows.
        return s.type + QStringLiteral("://") +
               QString::fromLatin1(base64Url(user.uuid + QLatin1Char(':') + user.uuid)) + at + tail;
    }
    return std::nullopt;  // naive and mieru have no generic link
}

// The notice pseudo-nodes: copies of the first node carrying the account's remaining
// traffic, days to the next reset and expiry in their names.
std::vector<PanelServer> withNotices(std::vector<PanelServer> servers, const PanelState& state, const PanelUser& user) {
    // The notices are copies of a real node, so with an empty list there is nothing to copy and
    // none are added.
    if (!state.settings.showInfoToServer || servers.empty()) return servers;
    const PanelServer first = servers.front();
    // The link builders take the name from the row, so replacing it there is enough; address and
    // protocol stay those of the first node, and the notice becomes a well-formed link.
    const auto named = [&first](const QString& name) {
        PanelServer copy = first;
        copy.row["name"] = name.toStdString();
        return copy;
    };
    const QString expiry = user.expiredAt
                               ? QDateTime::fromSecsSinceEpoch(*user.expiredAt).toString(QStringLiteral("yyyy-MM-dd"))
                               : QStringLiteral("长期有效");
    std::vector<PanelServer> notices;
    // Never below zero: a user with a total of 10 GiB who has used 12 GiB sees nothing left, not a
    // negative amount.
    notices.push_back(
        named(QStringLiteral("剩余流量：") + trafficText(std::max<qint64>(0, user.transferEnable - user.u - user.d))));
    // Left out for a user without a reset day, so there are two or three notices.
    if (user.resetDay) notices.push_back(named(QStringLiteral("距离下次重置剩余：%1 天").arg(*user.resetDay)));
    notices.push_back(named(QStringLiteral("套餐到期：") + expiry));
    // Placed ahead of the real nodes, in the order traffic, reset, expiry.
    servers.insert(servers.begin(), notices.begin(), notices.end());
    return servers;
}

// Answers both subscription addresses. It refuses a user who is not available, takes the links
// from the state or builds them from the visible nodes, then encodes them and adds the headers of
// the panel family.
PanelReply subscription(PanelContext& ctx, PanelUser& user) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const PanelState& state = ctx.state();
    // The panels pick a format from "flag", else from the User-Agent; the client-specific
    // formats are not simulated, so every key gets the generic link list ("flag=general").

    if (!user.available(now)) {
        // The families refuse differently: XBoard with a 403, V2Board with a 200 and an empty
        // body, so there the status alone does not show the refusal.
        if (ctx.xboard()) return PanelReply::text(403, QByteArray(), "text/plain; charset=UTF-8");
        return PanelReply::text(200, QByteArray(), "text/html; charset=UTF-8");
    }
    QByteArray links;
    if (state.subscriptionLinks) {
        // A fixed text set in the state replaces the whole list; neither nodes nor notices are
        // added to it.
        links = *state.subscriptionLinks;
    } else {
        std::vector<PanelServer> servers;
        // Copied, because withNotices takes the list over and extends it; the nodes in the panel's
        // state must stay unchanged.
        for (const PanelServer* s : visibleServers(state, user)) servers.push_back(*s);
        for (const PanelServer& s : withNotices(std::move(servers), state, user)) {
            const auto link = ctx.xboard() ? xboardLink(s, s.row, user) : v2boardLink(s, s.row, user);
            // A node whose protocol has no link is skipped. Every link ends in CRLF, the last one
            // too.
            if (link) links += link->toUtf8() + "\r\n";
        }
    }
    // The whole list is encoded as one block, on top of any Base64 inside single links, unless the
    // state asks for plain text.
    const QByteArray body = state.subscriptionPlain ? links : links.toBase64();
    if (!ctx.xboard()) return PanelReply::text(200, body, "text/html; charset=UTF-8");
    PanelReply reply = PanelReply::text(200, body, "text/plain; charset=UTF-8");
    // Traffic is given as the raw counters and the expiry in Unix seconds. Without an expiry the
    // value is empty: "upload=0; download=1024; total=4096; expire=".
    reply.headers.append(
        {"subscription-userinfo", QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                                      .arg(user.u)
                                      .arg(user.d)
                                      .arg(user.transferEnable)
                                      .arg(user.expiredAt ? QString::number(*user.expiredAt) : QString())
                                      .toUtf8()});
    return reply;
}

}  // namespace

void registerClientRoutes(PanelSimulator& sim) {
    sim.addClientRoute(QStringLiteral("GET"), QStringLiteral("client/app/getVersion"),
                       [](PanelContext& ctx, PanelUser&) { return ctx.ok(ctx.state().appVersion); });

    sim.addClientRoute(QStringLiteral("GET"), QStringLiteral("client/subscribe"), subscription);
    // XBoard's own subscription address, the one its "subscribe_url" names.
    if (isXBoard(sim.flavour())) sim.addClientRoute(QStringLiteral("GET"), QStringLiteral("/s/{token}"), subscription);
}

}  // namespace testbed
