// The envelope on a large panel body, and the offline cache round trip of a big node list.
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "services/crypto_helper.h"
#include "services/offline_cache.h"
#include "services/preferences.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

// Repeats one 64-byte record until the size is reached, then cuts to exactly that size. For 1 <<
// 20 that is 16,384 whole records and nothing is cut; a size of 100 would end inside the second
// record. The text has no enclosing brackets, so it serves as bytes to encrypt, not as JSON to
// parse.
QByteArray body(int size) {
    QByteArray b;
    b.reserve(size);
    while (b.size() < size) b.append(R"({"id":12345,"name":"HK 01","host":"hk1.example.net","port":443},)");
    b.truncate(size);
    return b;
}

// The names and addresses are unique by index, while security, sni and flow are the same in every
// node.
NodeList nodes(int count) {
    NodeList list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        NodeRecord node;
        node.name = node.hold("Node " + std::to_string(i));
        node.address = node.hold("n" + std::to_string(i) + ".example.net");
        // One digit completes the 36-character form, so i % 10 is used and not i. Only ten values
        // exist: nodes 12 and 22 share theirs.
        node.uuid = node.hold("6f1c2e7a-93b4-4a0e-8d2f-5b7c1e9a0d3" + std::to_string(i % 10));
        VlessSettings vless;
        vless.security = node.hold("tls");
        vless.sni = node.hold("cdn.example.com");
        vless.flow = node.hold("xtls-rprx-vision");
        node.settings = std::move(vless);
        list.push_back(std::move(node));
    }
    return list;
}

// The same in every save, so whether a snapshot counts as changed depends on the node list alone.
const nlohmann::ordered_json kSubscribe = {{"plan_id", 3},
                                           {"token", "t0k3n"},
                                           {"u", 1024},
                                           {"d", 2048},
                                           {"transfer_enable", 107374182400LL},
                                           {"plan", {{"name", "Pro"}}}};

}  // namespace

// The rate counts plain bytes, not the longer envelope, so it compares directly with the
// decryption below.
static void BM_EnvelopeEncrypt1MB(benchmark::State& state) {
    const QByteArray plain = body(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(CryptoHelper::encrypt(plain, QStringLiteral("api-secret")));
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_EnvelopeEncrypt1MB)->Unit(benchmark::kMillisecond);

static void BM_EnvelopeDecrypt1MB(benchmark::State& state) {
    const QByteArray plain = body(1 << 20);
    // Made once before timing, with the same secret the loop decrypts with.
    const QString envelope = CryptoHelper::encrypt(plain, QStringLiteral("api-secret"));
    for (auto _ : state) benchmark::DoNotOptimize(CryptoHelper::decrypt(envelope, QStringLiteral("api-secret")));
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_EnvelopeDecrypt1MB)->Unit(benchmark::kMillisecond);

// A changed snapshot each time: digest, encryption on the worker, atomic write.
static void BM_OfflineCacheSave5000(benchmark::State& state) {
    NodeList list = nodes(5000);
    int round = 0;
    for (auto _ : state) {
        // The round number makes this list differ from the one saved just before. Without it the
        // loop would measure the unchanged case below.
        list[0].name = list[0].hold("Node 0 round " + std::to_string(round++));
        // Waits for the whole save, so rounds never overlap.
        QCoro::waitFor(OfflineCache::save(list, kSubscribe));
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_OfflineCacheSave5000)->Unit(benchmark::kMillisecond);

// The same snapshot again: only the digest is computed and compared.
static void BM_OfflineCacheSaveUnchanged5000(benchmark::State& state) {
    const NodeList list = nodes(5000);
    // This untimed save leaves the snapshot that the timed ones are compared with; otherwise the
    // first of them could be a full write.
    QCoro::waitFor(OfflineCache::save(list, kSubscribe));
    for (auto _ : state) QCoro::waitFor(OfflineCache::save(list, kSubscribe));
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_OfflineCacheSaveUnchanged5000)->Unit(benchmark::kMillisecond);

static void BM_OfflineCacheLoad5000(benchmark::State& state) {
    QCoro::waitFor(OfflineCache::save(nodes(5000), kSubscribe));
    for (auto _ : state) {
        auto snapshot = QCoro::waitFor(OfflineCache::load());
        // A missing or short snapshot would pass for a fast load, so it is reported as an error.
        // The empty case is tested first because the size is read through the snapshot.
        if (!snapshot || snapshot->nodes.size() != 5000) state.SkipWithError("snapshot did not load");
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_OfflineCacheLoad5000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // waitFor runs an event loop and needs this object first.
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    // Set before any benchmark runs, so the cache stays in a folder that is removed when main
    // returns.
    app_paths::setAppSupportDir(dir.path());
    app_logger::appLogger().setConsoleEnabled(false);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows; any left over ends the program before a
    // benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
