// The node selector's speed test over a large subscription: 1,000 members measured through the
// Clash API against the core stand-in, each node answering its delay test after its own
// scripted delay (20 to 400 ms). The figures per run: wall time, false time-outs (members that
// answer well within the limit but came back without a delay), the most probes in flight, and
// the bound the wall time should stay near (slowest delay x rounds). The bounded sweep is the
// client's; "all at once" is there to show what the bound saves.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "connection/probes.h"
#include "platform/app_logger.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/singbox_clash_api.h"

namespace {

using json = nlohmann::ordered_json;
constexpr int kNodes = 1000;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int delayOf(int i) { return 20 + (i * 7919) % 381; }
QString nodeName(int i) { return QStringLiteral("节点 %1").arg(i, 4, 10, QLatin1Char('0')); }

// One stand-in core with 1,000 nodes for the whole run.
class Core {
public:
    bool start() {
        const quint16 api = freePort();
        const quint16 mixed = freePort();
        json outbounds = json::array();
        json names = json::array();
        json delays = json::object();
        for (int i = 0; i < kNodes; ++i) {
            names.push_back(nodeName(i).toStdString());
            delays[nodeName(i).toStdString()] = delayOf(i);
        }
        outbounds.push_back({{"type", "selector"}, {"tag", "节点选择"}, {"outbounds", names}});
        for (int i = 0; i < kNodes; ++i)
            outbounds.push_back({{"type", "shadowsocks"}, {"tag", nodeName(i).toStdString()}});
        outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
        const json doc = {
            {"log", {{"level", "warn"}}},
            {"inbounds", {{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", mixed}}}},
            {"outbounds", outbounds},
            {"route", {{"final", "节点选择"}}},
            {"experimental",
             {{"clash_api",
               {{"external_controller", "127.0.0.1:" + std::to_string(api)},
                {"secret", clash_secret::current().toStdString()}}}}}};
        write(QStringLiteral("config.json"), doc.dump());
        write(QStringLiteral("standin-control.json"), json{{"delays", delays}}.dump());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TOVRA_BIN_DIR "/sing-box"),
                        {QStringLiteral("run"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("config.json"))});
        if (!m_process.waitForStarted(5000)) return false;
        const QString address = QStringLiteral("127.0.0.1:%1").arg(api);
        SingboxClashApi::setAddressSource([address] { return address; });
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, api);
            if (s.waitForConnected(200)) return true;
            QCoreApplication::processEvents();
        }
        return false;
    }
    ~Core() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    void write(const QString& name, const std::string& text) {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(text));
    }
    QTemporaryDir m_dir;
    QProcess m_process;
};

struct Sweep {
    int falseTimeouts = 0;
    int maxInFlight = 0;
};

QCoro::Task<std::optional<int>> measure(int i, std::shared_ptr<int> inFlight, std::shared_ptr<Sweep> out) {
    out->maxInFlight = std::max(out->maxInFlight, ++*inFlight);
    const QString name = nodeName(i);
    const auto timeout = std::chrono::milliseconds(5000);
    const std::optional<int> delay = co_await SingboxClashApi::measureNodeLatencyViaClashApi(name, timeout);
    --*inFlight;
    co_return delay;
}

QCoro::Task<Sweep> sweep(int limit) {
    auto inFlight = std::make_shared<int>(0);
    auto out = std::make_shared<Sweep>();
    const int count = kNodes;
    const connection_probes::Probe<std::optional<int>> probe = [inFlight, out](int i) {
        return measure(i, inFlight, out);
    };
    const connection_probes::OnResult<std::optional<int>> onResult = [out](int, std::optional<int> delay) {
        // Every node's scripted delay is far below the 5 s limit: a missing delay is false.
        if (!delay) ++out->falseTimeouts;
        return true;
    };
    co_await connection_probes::forEachBounded<std::optional<int>>(count, limit, probe, onResult);
    co_return *out;
}

Core* g_core = nullptr;

void BM_SpeedTest1000(benchmark::State& state) {
    const int limit = int(state.range(0));
    Sweep last;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        last = QCoro::waitFor(sweep(limit));
        state.SetIterationTime(double(t.elapsed()) / 1000.0);
    }
    int slowest = 0;
    for (int i = 0; i < kNodes; ++i) slowest = std::max(slowest, delayOf(i));
    const int rounds = int(std::ceil(double(kNodes) / std::min(limit, kNodes)));
    state.counters["false_timeouts"] = last.falseTimeouts;
    state.counters["max_in_flight"] = last.maxInFlight;
    state.counters["bound_ms"] = double(slowest) * rounds;
}

BENCHMARK(BM_SpeedTest1000)
    ->ArgName("in_flight")
    ->Arg(32)
    ->Arg(connection_probes::kMaxInFlight)
    ->Arg(kNodes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app_logger::appLogger().setConsoleEnabled(false);
    Core core;
    if (!core.start()) {
        std::fprintf(stderr, "the core stand-in did not start\n");
        return 1;
    }
    g_core = &core;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
