// The node list ("user/server/fetch") in each flavour's layout and the subscription download.
#include "panel/panel_simulator.h"

namespace testbed {

using json = nlohmann::ordered_json;

json seededServers(PanelFlavour flavour) {
    if (flavour == PanelFlavour::XBoard) {
        // XBoard keeps each protocol's settings in "protocol_settings".
        return json::parse(R"([
          {"id":1,"type":"vless","name":"香港 01 🇭🇰","host":"hk1.tovra.test","port":443,"rate":"1","tags":[],
           "protocol_settings":{"tls":2,"flow":"xtls-rprx-vision","network":"tcp",
             "reality_settings":{"public_key":"Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv","short_id":"6ba8","server_name":"www.tovra.test"},
             "utls":{"enabled":true,"fingerprint":"chrome"}}},
          {"id":2,"type":"vmess","name":"日本 02","host":"jp2.tovra.test","port":443,"rate":"1",
           "protocol_settings":{"tls":1,"network":"ws","network_settings":{"path":"/ray","headers":{"Host":"cdn.tovra.test"}},
             "tls_settings":{"server_name":"cdn.tovra.test","allow_insecure":0}}},
          {"id":3,"type":"trojan","name":"新加坡 03","host":"sg3.tovra.test","port":443,"rate":"1",
           "protocol_settings":{"tls_settings":{"server_name":"sg3.tovra.test","allow_insecure":false},"network":"grpc",
             "network_settings":{"serviceName":"tr"}}},
          {"id":4,"type":"shadowsocks","name":"美国 04","host":"us4.tovra.test","port":8388,"rate":"1","password":"own-ss-pass",
           "protocol_settings":{"cipher":"aes-128-gcm","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=cdn.tovra.test"}},
          {"id":5,"type":"hysteria","name":"台湾 05","host":"tw5.tovra.test","port":443,"ports":"20000-30000","rate":"1",
           "protocol_settings":{"version":2,"tls":{"server_name":"tw5.tovra.test","allow_insecure":0},
             "obfs":{"open":true,"type":"salamander","password":"obfs-pass"}}},
          {"id":6,"type":"anytls","name":"韩国 06","host":"2001:db8::6","port":8443,"rate":"1",
           "protocol_settings":{"tls":{"server_name":"kr6.tovra.test","allow_insecure":1}}},
          {"id":7,"type":"tuic","name":"不支持 07","host":"x7.tovra.test","port":443,"rate":"1","protocol_settings":{}},
          {"id":8,"type":"vless","name":"剩余流量：100 GB","host":"info.tovra.test","port":443,"rate":"1","protocol_settings":{}}
        ])");
    }
    return json::parse(R"([
      {"id":1,"type":"vless","name":"香港 01 🇭🇰","host":"hk1.tovra.test","port":443,"rate":"1","tls":2,
       "flow":"xtls-rprx-vision","network":"tcp",
       "tls_settings":{"server_name":"www.tovra.test","public_key":"Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv","short_id":"6ba8"}},
      {"id":2,"type":"vmess","name":"日本 02","host":"jp2.tovra.test","port":443,"rate":"1","tls":1,"network":"ws",
       "networkSettings":{"path":"/ray","headers":{"Host":"cdn.tovra.test"}},"tlsSettings":{"serverName":"cdn.tovra.test"}},
      {"id":3,"type":"trojan","name":"新加坡 03","host":"sg3.tovra.test","port":443,"rate":"1","server_name":"sg3.tovra.test",
       "allow_insecure":0,"network":"grpc","network_settings":{"serviceName":"tr"}},
      {"id":4,"type":"shadowsocks","name":"美国 04","host":"us4.tovra.test","port":8388,"rate":"1",
       "cipher":"2022-blake3-aes-128-gcm","created_at":1700000000,"obfs":"http","obfs-host":"cdn.tovra.test","obfs-path":"/"},
      {"id":5,"type":"hysteria","name":"台湾 05","host":"tw5.tovra.test","port":"443,20000-30000","mport":"20000-30000",
       "rate":"1","obfs":"salamander","obfs_password":"obfs-pass","tls_settings":{"server_name":"tw5.tovra.test","allow_insecure":0}},
      {"id":6,"type":"anytls","name":"韩国 06","host":"2001:db8::6","port":8443,"rate":"1","server_name":"kr6.tovra.test",
       "tls_settings":{"allow_insecure":1}},
      {"id":7,"type":"tuic","name":"不支持 07","host":"x7.tovra.test","port":443,"rate":"1"},
      {"id":8,"type":"vless","name":"剩余流量：100 GB","host":"info.tovra.test","port":443,"rate":"1"}
    ])");
}

QByteArray seededSubscriptionLinks(const QString& uuid) {
    const QByteArray id = uuid.toUtf8();
    const QByteArray vmess = QByteArray(R"({"v":"2","ps":"日本 02","add":"jp2.tovra.test","port":"443","id":")") + id +
                             R"(","aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.tovra.test","path":"/ray","tls":"tls","sni":"cdn.tovra.test","fp":"chrome"})";
    const QByteArray ssUser = QByteArray("aes-128-gcm:" + id).toBase64(QByteArray::Base64UrlEncoding |
                                                                      QByteArray::OmitTrailingEquals);
    QByteArrayList lines = {
        "vless://" + id + "@hk1.tovra.test:443?type=tcp&encryption=none&security=reality&sni=www.tovra.test&fp=chrome"
                          "&pbk=Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv&sid=6ba8&flow=xtls-rprx-vision#%E9%A6%99%E6%B8%AF%2001",
        "vmess://" + vmess.toBase64(),
        "trojan://" + id + "@sg3.tovra.test:443?sni=sg3.tovra.test&type=grpc&serviceName=tr#%E6%96%B0%E5%8A%A0%E5%9D%A1%2003",
        "ss://" + ssUser + "@us4.tovra.test:8388/?plugin=obfs-local%3Bobfs%3Dhttp#%E7%BE%8E%E5%9B%BD%2004",
        "hy2://" + id + "@tw5.tovra.test:443?sni=tw5.tovra.test&obfs=salamander&obfs-password=obfs-pass#%E5%8F%B0%E6%B9%BE%2005",
        "anytls://" + id + "@[2001:db8::6]:8443/?sni=kr6.tovra.test&insecure=1#%E9%9F%A9%E5%9B%BD%2006",
        "trojan://" + id + "@info.tovra.test:443#%E5%A5%97%E9%A4%90%E5%88%B0%E6%9C%9F%EF%BC%9A2027-01-01",
    };
    return lines.join("\r\n") + "\r\n";
}

void registerServerRoutes(PanelSimulator& sim) {
    sim.addRoute(QStringLiteral("GET"), QStringLiteral("user/server/fetch"), [](PanelContext& ctx) {
        if (!ctx.user()) return ctx.notSignedIn();
        const PanelState& state = ctx.state();
        return ctx.ok(state.servers ? *state.servers : seededServers(ctx.flavour()));
    });

    // The subscription URL of user/getSubscribe, with the client's suffix ("&flag=...") after it.
    sim.addRoute(QStringLiteral("GET"), QStringLiteral("client/subscribe"), [](PanelContext& ctx) {
        const QString token = ctx.request().query.queryItemValue(QStringLiteral("token"));
        const PanelUser* user = ctx.state().userBySubscribeToken(token);
        if (token.isEmpty() || !user) return PanelReply::text(403, "token is error");
        const PanelState& state = ctx.state();
        const QByteArray links = state.subscriptionLinks ? *state.subscriptionLinks : seededSubscriptionLinks(user->uuid);
        return PanelReply::text(200, state.subscriptionPlain ? links : links.toBase64());
    });
}

}  // namespace testbed
