/*
 * Builds repeatable benchmark input: the same index gives the same link, so two runs parse
 * identical bytes. base64Body() joins the links of indexes 0 to count - 1 and encodes them as a
 * whole; link() picks the protocol by index and takes its credential from uid().
 */
#pragma once
// Share links of the sizes panels send (long REALITY and ws queries, percent-encoded CJK
// names), one of six protocols by index, for the subscription benchmarks.
#include <QByteArray>

#include <cstdio>
#include <string>

namespace bench_links {

inline std::string b64(const std::string& s) { return QByteArray::fromStdString(s).toBase64().toStdString(); }

// The unsigned product wraps modulo 2^32, and since the multiplier is odd, different indexes never
// share their first eight digits: uid(1) is 9e3779b1-1b2c-4d3e-8f40-000000000001.
inline std::string uid(int i) {
    // Room for the 36 characters and the terminating zero.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-1b2c-4d3e-8f40-%012x", i * 2654435761u, i);
    return buf;
}

inline std::string link(int i) {
    const std::string id = uid(i);
    const std::string name = "%E9%A6%99%E6%B8%AF%20" + std::to_string(i) + "%20%F0%9F%87%AD%F0%9F%87%B0";
    switch (i % 6) {
    case 0:
        return "vless://" + id + "@hk" + std::to_string(i) +
               ".node.example.com:443?type=tcp&encryption=none"
               "&security=reality&sni=www.microsoft.com&fp=chrome&pbk=Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv"
               "&sid=6ba85179e30d4fc2&flow=xtls-rprx-vision&spx=%2F#" +
               name;
    case 1:
        // The JSON carries its name as raw UTF-8; percent-encoding is for the names in URL
        // fragments.
        return "vmess://" +
               b64(R"({"v":"2","ps":"香港 )" + std::to_string(i) + R"( 🇭🇰 IPLC","add":"hk)" + std::to_string(i) +
                   R"(.node.example.com","port":"443","id":")" + id +
                   R"(","aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ray","tls":"tls","sni":"cdn.example.com","fp":"chrome"})");
    case 2:
        return "trojan://" + id + "@jp" + std::to_string(i) +
               ".node.example.com:443?allowInsecure=0&peer=cdn.example.com"
               "&sni=cdn.example.com&type=ws&path=%2Ftrojan-ws%3Fed%3D2048&host=cdn.example.com#" +
               name;
    case 3:
        // The cut at 22 characters ends inside the fourth group of the uid, so only its leading
        // eight digits still vary from link to link.
        return "ss://" +
               QByteArray::fromStdString("2022-blake3-aes-128-gcm:MTIzNDU2Nzg5MGFiY2RlZg==:" + id.substr(0, 22))
                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                   .toStdString() +
               "@sg" + std::to_string(i) +
               ".node.example.com:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example.com#" + name;
    case 4:
        return "hysteria2://" + id + "@us" + std::to_string(i) +
               ".node.example.com:443/?insecure=0&sni=us.example.com"
               "&obfs=salamander&obfs-password=c2JtZL7lxiXaer1gRTOhd36jVQ&mport=20000-30000#" +
               name;
    // The remainder has at most four digits, so it fits one IPv6 group: index 10001 gives
    // 2001:db8::2.
    default:
        return "anytls://" + id + "@[2001:db8::" + std::to_string(i % 9999) +
               "]:8443/?type=tcp&insecure=0&fp=chrome"
               "&sni=tw.example.com&security=reality&pbk=Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv&sid=6ba8#" +
               name;
    }
}

// A Base64 body of `count` links, one a line as panels write them.
inline std::string base64Body(int count) {
    std::string links;
    for (int i = 0; i < count; ++i) links += link(i) + "\r\n";
    return b64(links);
}

}  // namespace bench_links
