// A huge subscription, from the downloaded body to the written configuration: 100,000 mixed
// links in one Base64 body (about 37 MB, longer links than most panels send), read through the
// name filter, built into the core's document and written as the engine writes it (the check
// copy, the sealed config.json and the plain copy). The steps are the ones the client runs off
// its event loop, here one after the other on one core. Time, and the peak resident memory
// the step adds; once within the client's bounds, once with the node bound lifted so that
// every one of the 100,000 nodes goes through.
#include "platform/app_logger.h"
#include "platform/atomic_file.h"
#include "services/crypto_helper.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/subscription_parser.h"
#include "subscription_links.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sched.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

const std::string& body() {
    static const std::string text = bench_links::base64Body(100000);
    return text;
}

// A line of /proc/self/status in MB.
double statusMB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::char_traits<char>::length(field))) / 1024.0;
    return 0;
}

void pinToOneCore() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
}

void BM_BodyToWrittenConfig100k(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    pinToOneCore();
    SubscriptionLimits limits;
    if (state.range(0) == 0) limits.maxNodes = 1000000;
    const QByteArray raw = QByteArray::fromStdString(body());
    QTemporaryDir dir;
    const QString config = QDir(dir.path()).filePath(QStringLiteral("config.json"));
    const QString key = QStringLiteral("bench-local-file-secret");
    const QString filter = QStringLiteral("剩余流量|距离下次重置流量|套餐到期|距离下次重置");
    double peakAdded = 0;
    size_t nodes = 0;
    size_t configBytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const double before = statusMB("VmRSS:");
        {
            // The reading of the download.
            const std::string_view bytes(raw.constData(), size_t(raw.size()));
            NodeList list = SubscriptionParser::applyNameFilter(
                SubscriptionParser::parseNodesFromSubscriptionText(bytes, limits), filter);
            nodes = list.size();
            // The engine keeps the list it started from, and moves the other into the build.
            const std::optional<NodeList> last = list;
            SingboxConfigInputs in;
            in.nodes = std::move(list);
            in.dataDirectory = dir.path();
            in.mixedPort = 12450;
            in.clashApiPort = 12440;
            in.clashSecret = QStringLiteral("bench-secret");
            const QByteArray document = QByteArray::fromStdString(SingboxConfigBuilder::buildConfigForNodes(in));
            configBytes = size_t(document.size());
            // The copy the core checks, then the sealed file and the plain copy it starts from.
            atomic_file::writeFile(config + QStringLiteral(".check"), document);
            QFile::remove(config + QStringLiteral(".check"));
            atomic_file::writeFile(config, CryptoHelper::encryptToBytes(document, key));
            atomic_file::writeFile(config + QStringLiteral(".tmp"), document);
        }
        peakAdded = std::max(peakAdded, statusMB("VmHWM:") - before);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["body_MB"] = double(raw.size()) / 1e6;
    state.counters["config_MB"] = double(configBytes) / 1e6;
    state.counters["peak_added_MB"] = peakAdded;
}
BENCHMARK(BM_BodyToWrittenConfig100k)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("bounded")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
