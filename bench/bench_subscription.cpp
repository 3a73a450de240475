// Subscription throughput: a 10,000-link mixed Base64 body (about 3.6 MB) parsed to records,
// the Base64 decoding of that body alone (so the parse reads as a share of it), the memory the
// parsed list holds, and a 10,000-entry panel node list converted to records.
#include "platform/app_logger.h"
#include "services/singbox/protocols/proto_utils.h"
#include "services/singbox/subscription_parser.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string b64(const std::string& s) { return QByteArray::fromStdString(s).toBase64().toStdString(); }

std::string uid(int i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-1b2c-4d3e-8f40-%012x", i * 2654435761u, i);
    return buf;
}

// Links of the sizes panels send: long REALITY and ws queries, percent-encoded CJK names.
std::string link(int i) {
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
        return "ss://" +
               QByteArray::fromStdString("2022-blake3-aes-128-gcm:MTIzNDU2Nzg5MGFiY2RlZg==:" + id.substr(0, 22))
                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                   .toStdString() +
               "@sg" + std::to_string(i) +
               ".node.example.com:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example.com#" + name;
    case 4:
        return "hysteria2://" + id + "@us" + std::to_string(i) +
               ".node.example.com:443/?insecure=0&sni=us.example.com"
               "&obfs=salamander&obfs-password=c2FsYW1hbmRlci1wYXNzd29yZA&mport=20000-30000#" +
               name;
    default:
        return "anytls://" + id + "@[2001:db8::" + std::to_string(i % 9999) +
               "]:8443/?type=tcp&insecure=0&fp=chrome"
               "&sni=tw.example.com&security=reality&pbk=Xk9Q2mTq8wYbV3sLr7NfJc5pHd1aGe6ZoUiRyKtWnMv&sid=6ba8#" +
               name;
    }
}

const std::string& body() {
    static const std::string text = [] {
        std::string links;
        for (int i = 0; i < 10000; ++i) links += link(i) + "\r\n";
        return b64(links);
    }();
    return text;
}

void BM_ParseBase64Subscription(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    const std::string& text = body();
    size_t nodes = 0;
    for (auto _ : state) {
        NodeList list = SubscriptionParser::parseNodesFromSubscriptionText(std::string_view(text));
        nodes = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["nodes"] = double(nodes);
    state.counters["body_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ParseBase64Subscription)->Unit(benchmark::kMillisecond);

// The same body through the same Base64 reader the parse uses, and nothing else.
void BM_DecodeBase64Body(benchmark::State& state) {
    const std::string_view text = ProtoUtils::trim(body());
    for (auto _ : state) {
        auto decoded = SubscriptionParser::decodeBody(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}
BENCHMARK(BM_DecodeBase64Body)->Unit(benchmark::kMillisecond);

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// What holding the parsed list adds: resident memory of the process, and heap in use.
void BM_ParsedListMemory(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    const std::string& text = body();
    malloc_trim(0);
    const double rssBefore = residentMB();
    const auto heapBefore = mallinfo2().uordblks;
    NodeList list;
    for (auto _ : state) list = SubscriptionParser::parseNodesFromSubscriptionText(std::string_view(text));
    state.counters["heap_held_MB"] = double(mallinfo2().uordblks - heapBefore) / 1e6;
    state.counters["rss_added_MB"] = residentMB() - rssBefore;
    state.counters["nodes"] = double(list.size());
}
BENCHMARK(BM_ParsedListMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

JsonValue panelList(PanelFlavour flavour) {
    JsonValue data = JsonValue::array();
    const char* types[] = {"vless", "vmess", "trojan", "shadowsocks", "hysteria2", "anytls"};
    for (int i = 0; i < 10000; ++i) {
        JsonValue e = JsonValue::object();
        e["id"] = i;
        e["type"] = types[i % 6];
        e["name"] = "香港 " + std::to_string(i) + " 🇭🇰 IPLC";
        e["host"] = "hk" + std::to_string(i) + ".node.example.com";
        e["port"] = 443;
        e["rate"] = "1.0";
        if (flavour == PanelFlavour::XBoard) {
            e["protocol_settings"] = JsonValue::parse(
                R"({"tls":1,"network":"ws","network_settings":{"path":"/ws","headers":{"Host":"cdn.example.com"}},
                    "tls_settings":{"server_name":"cdn.example.com","allow_insecure":0},"utls":{"enabled":true,"fingerprint":"chrome"},
                    "cipher":"aes-128-gcm","tls_settings_extra":null})");
        } else {
            e["tls"] = 1;
            e["network"] = "ws";
            e["cipher"] = "aes-128-gcm";
            e["network_settings"] = JsonValue::parse(R"({"path":"/ws","headers":{"Host":"cdn.example.com"}})");
            e["tls_settings"] = JsonValue::parse(R"({"server_name":"cdn.example.com","allow_insecure":0})");
        }
        data.push_back(std::move(e));
    }
    JsonValue reply = JsonValue::object();
    reply["data"] = std::move(data);
    return reply;
}

void BM_ConvertPanelList(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    const auto flavour = state.range(0) ? PanelFlavour::XBoard : PanelFlavour::V2Board;
    const JsonValue reply = panelList(flavour);
    size_t nodes = 0;
    for (auto _ : state) {
        NodeList list = SubscriptionParser::nodesFromPanelReply(reply, uid(7), flavour);
        nodes = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_ConvertPanelList)->Arg(0)->Arg(1)->ArgName("xboard")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
