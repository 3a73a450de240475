// Subscription throughput: a 10,000-link mixed Base64 body (about 3.6 MB) parsed to records,
// the Base64 decoding of that body alone (so the parse reads as a share of it), the memory the
// parsed list holds, and a 10,000-entry panel node list converted to records.
#include "platform/app_logger.h"
#include "services/singbox/protocols/proto_utils.h"
#include "services/singbox/subscription_parser.h"
#include "subscription_links.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

const std::string& body() {
    static const std::string text = bench_links::base64Body(10000);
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
        NodeList list = SubscriptionParser::nodesFromPanelReply(reply, bench_links::uid(7), flavour);
        nodes = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_ConvertPanelList)->Arg(0)->Arg(1)->ArgName("xboard")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
