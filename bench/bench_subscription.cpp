// Subscription throughput, with the node bound raised so that every line is read:
// - a 10,000-link mixed Base64 body (about 3.6 MB) parsed to records, and the Base64 decoding
//   of that body alone (so the parse reads as a share of it);
// - the time per node as the list grows (10k, 100k and 200k links), with the default
//   allocator: a parse whose cost per node climbs with the list's length shows here. Beside
//   it, the page faults per node: a list larger than what the allocator keeps between two
//   parses (glibc gives back a free top of heap above 64 MB) comes on pages the kernel
//   hands out anew each time, and the time of those faults is the machine's;
// - the memory the parsed 10k list holds;
// - a 10,000-entry panel node list converted to records, for each panel family, with the
//   page faults per iteration beside it.
// The rates and times per node are of CPU time: these machines are shared.
#include "page_faults.h"
#include "platform/app_logger.h"
#include "services/singbox/protocols/proto_utils.h"
#include "services/singbox/subscription_parser.h"
#include "subscription_links.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

namespace {

// Every line of the benchmark's bodies is read; the client's own bound stays as it is.
SubscriptionLimits everyLine() {
    SubscriptionLimits limits;
    limits.maxNodes = 1000000;
    return limits;
}

const std::string& body(int links) {
    static std::map<int, std::string> bodies;
    auto it = bodies.find(links);
    if (it == bodies.end()) it = bodies.emplace(links, bench_links::base64Body(links)).first;
    return it->second;
}

void BM_ParseBase64Subscription(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    const std::string& text = body(10000);
    size_t nodes = 0;
    const bench_faults::PerIteration faults(state);
    for (auto _ : state) {
        NodeList list = SubscriptionParser::parseNodesFromSubscriptionText(std::string_view(text), everyLine());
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
    const std::string_view text = ProtoUtils::trim(body(10000));
    for (auto _ : state) {
        auto decoded = SubscriptionParser::decodeBody(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body(10000).size()));
}
BENCHMARK(BM_DecodeBase64Body)->Unit(benchmark::kMillisecond);

// Bodies of 10k, 100k and 200k links; "per_node" is the CPU time of one node, list growth and
// the list's release included.
void BM_ParsePerNode(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    const std::string& text = body(int(state.range(0)));
    size_t nodes = 0;
    const long faultsBefore = bench_faults::minorFaults();
    for (auto _ : state) {
        NodeList list = SubscriptionParser::parseNodesFromSubscriptionText(std::string_view(text), everyLine());
        nodes = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["faults_per_node"] = double(bench_faults::minorFaults() - faultsBefore) /
                                        double(state.iterations()) / double(std::max<size_t>(nodes, 1));
    state.counters["per_node"] =
        benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParsePerNode)->Arg(10000)->Arg(100000)->Arg(200000)->ArgName("links")->Unit(benchmark::kMillisecond);

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// What holding the parsed 10k list adds: resident memory of the process, and heap in use.
void BM_ParsedListMemory(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    const std::string& text = body(10000);
    malloc_trim(0);
    const double rssBefore = residentMB();
    const auto heapBefore = mallinfo2().uordblks;
    NodeList list;
    for (auto _ : state) list = SubscriptionParser::parseNodesFromSubscriptionText(std::string_view(text), everyLine());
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
    const bench_faults::PerIteration faults(state);
    for (auto _ : state) {
        NodeList list = SubscriptionParser::nodesFromPanelReply(reply, bench_links::uid(7), flavour, everyLine());
        nodes = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_ConvertPanelList)->Arg(0)->Arg(1)->ArgName("xboard")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
