// One connect's configuration build at subscription scale: 10,000 nodes with region groups,
// 50 user rules and 5 chain proxies, from inputs to the written text.
#include "services/singbox/singbox_config_builder.h"

#include "page_faults.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

// Ten thousand nodes, 50 rules and 5 chain proxies are derived from the loop counters alone, so
// every call gives equal inputs and the timings below can be compared. The three benchmarks each
// call this once before their timed loop, then hand the same inputs to the builder on every
// iteration. Making the inputs is therefore not part of any figure.
SingboxConfigInputs largeInputs() {
    static const char* regions[] = {"香港", "台湾", "日本", "美国", "新加坡", "Germany", "UK"};
    SingboxConfigInputs in;
    in.nodes.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // The region follows i % 7 and the number i / 7 % 200, so only 1,400 names exist and each
        // comes seven or eight times. Nodes 0 and 1400 are both "香港 0 专线" and differ in their
        // address: the builder has to cope with repeated names.
        const std::string name = std::string(regions[i % 7]) + " " + std::to_string(i / 7 % 200) + " 专线";
        Json raw = Json::object();
        Json node = Json::object();
        // Four protocols in turn, 2,500 nodes each. As 4 and 7 share no factor, every region gets
        // all four: 香港 has i = 0, 7, 14, 21, which are cases 0, 3, 2, 1.
        switch (i % 4) {
        case 0:  // vless reality
            // Null entries keep the key present without a value: host is null here but text in the
            // vmess case, so the same field arrives in both forms.
            raw = Json{{"type", "tcp"},
                       {"security", "reality"},
                       {"sni", "www.example.com"},
                       {"host", nullptr},
                       {"path", nullptr},
                       {"fp", "chrome"},
                       {"pbk", "Hx3oPq9sV0dKkA4hLmNbC2fEwRtY7uIoZ5xJ6gTrWvQ"},
                       {"sid", "6ba85179"},
                       {"flow", "xtls-rprx-vision"},
                       {"alpn", nullptr},
                       {"serviceName", nullptr}};
            node = Json{{"protocol", "vless"},
                        {"name", name},
                        {"address", "n" + std::to_string(i) + ".example.com"},
                        {"port", 443},
                        {"uuid", "3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15"},
                        {"rawConfig", raw}};
            break;
        case 1:  // vmess ws tls
            raw = Json{{"aid", 0},
                       {"scy", "auto"},
                       {"net", "ws"},
                       {"type", "none"},
                       {"host", "cdn.example.com"},
                       {"path", "/ws"},
                       {"tls", "tls"},
                       {"sni", "cdn.example.com"},
                       {"alpn", nullptr},
                       {"fp", nullptr}};
            node = Json{{"protocol", "vmess"},
                        {"name", name},
                        {"address", "n" + std::to_string(i) + ".example.com"},
                        {"port", 443},
                        {"uuid", "3b7e1c0a-5d2f-4c8e-9a61-0f4d2b8c7e15"},
                        {"rawConfig", raw}};
            break;
        case 2:  // trojan
            raw = Json{{"password", "secret"}, {"sni", "t.example.com"}, {"type", "tcp"},         {"host", nullptr},
                       {"path", nullptr},      {"serviceName", nullptr}, {"allowInsecure", false}};
            node = Json{{"protocol", "trojan"},
                        {"name", name},
                        {"address", "n" + std::to_string(i) + ".example.com"},
                        {"port", 443},
                        {"rawConfig", raw}};
            break;
        default:  // shadowsocks
            raw = Json{{"method", "aes-256-gcm"}, {"password", "pw"}, {"plugin", nullptr}, {"plugin_opts", nullptr}};
            node = Json{{"protocol", "shadowsocks"},
                        {"name", name},
                        {"address", "n" + std::to_string(i) + ".example.com"},
                        {"port", 8388},
                        {"rawConfig", raw}};
            break;
        }
        // The result is dereferenced unchecked, so each shape above must be one that fromJson
        // accepts; a new case has to keep to that.
        in.nodes.push_back(*NodeRecord::fromJson(node));
    }
    for (int i = 0; i < 50; ++i)
        in.routingRules.push_back(Json{{"type", i % 2 ? "domain_suffix" : "ip_cidr"},
                                       {"value", i % 2 ? "a" + std::to_string(i) + ".com\nb.com" : "10.0.0.0/8"},
                                       {"comment", ""},
                                       {"outbound", i % 3 ? "direct" : "block"},
                                       {"enabled", true}});
    // The ports run from 1080 to 1084. The detour is not one of the node names made above, which
    // all end in 专线.
    for (int i = 0; i < 5; ++i)
        in.chainProxies.push_back(Json{{"name", "chain " + std::to_string(i)},
                                       {"type", "socks"},
                                       {"server", "10.0.0.1"},
                                       {"port", 1080 + i},
                                       {"username", "u"},
                                       {"password", "p"},
                                       {"detour", "香港优选"},
                                       {"enabled", true}});
    in.allowLan = false;
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    in.tun = true;
    in.dataDirectory = QStringLiteral("C:\\Users\\u\\AppData\\Roaming\\tovra");
    in.showRegionGroups = true;
    in.clashSecret = QStringLiteral("bench-secret");
    return in;
}

// The text is made and freed inside the iteration, so its release is timed too. Only its size
// outlives the loop, as a counter that shows whether two runs wrote equally long documents.
void BM_BuildConfig10kNodes(benchmark::State& state) {
    const SingboxConfigInputs in = largeInputs();
    std::size_t bytes = 0;
    const bench_faults::PerIteration faults(state);
    for (auto _ : state) {
        std::string text = SingboxConfigBuilder::buildConfigForNodes(in);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildConfig10kNodes)->Unit(benchmark::kMillisecond);

// The same without region groups, to see what the five searches over every tag cost.
void BM_BuildConfig10kNodesNoGroups(benchmark::State& state) {
    // Not const, because the flag is switched off before timing starts. It is the only input that
    // differs from BM_BuildConfig10kNodes.
    SingboxConfigInputs in = largeInputs();
    in.showRegionGroups = false;
    for (auto _ : state) benchmark::DoNotOptimize(SingboxConfigBuilder::buildConfigForNodes(in));
}
BENCHMARK(BM_BuildConfig10kNodesNoGroups)->Unit(benchmark::kMillisecond);

// Takes the tag list alone, over the same repeated names, to show its share of a whole build.
void BM_NodeTags10k(benchmark::State& state) {
    const SingboxConfigInputs in = largeInputs();
    for (auto _ : state) benchmark::DoNotOptimize(SingboxConfigBuilder::nodeTags(in.nodes));
}
BENCHMARK(BM_NodeTags10k)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's own main makes no QCoreApplication, so a benchmark that waits on an event loop
// would need a main of its own here.
BENCHMARK_MAIN();
