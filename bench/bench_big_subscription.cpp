// A big subscription as the client meets one: the largest body it accepts, a Base64 body just
// under the 16 MB reply limit (about 38,000 links of the sizes panels send), of which the
// node bound keeps the first 5,000.
// - BM_BodyToWrittenConfig: the steps of the client's path from the downloaded body to the
//   written configuration, one after the other on one core: the reading through the name
//   filter, what the connection does with the list (the tags it keeps for the saved
//   selection, the fingerprint that decides between keeping, reloading and starting the
//   core), the core's document built and written as the engine writes it (the check copy, the
//   sealed config.json and the plain copy). Time, and the peak resident memory it adds.
// - BM_WindowStall: the same path on the window's event loop, as the client runs it: the
//   connection asks the panel for the subscription, downloads it, applies its nodes and starts
//   the core (the stand-in) through the real engine, and reads the node list back from the
//   core. The panel is simulated on a thread of its own, so its work is not the window's. A
//   timer beats on the loop every millisecond; the longest gap between two beats is the
//   longest the window was held, as CPU time of the loop's thread (the work it did in one go,
//   which a loaded machine does not stretch) and on the wall clock, and of that longest wall
//   gap the time the thread was ready but waited for a core (the kernel's run delay): what
//   the wall gap holds beyond both was spent blocked.
// - BM_NodeModel: the node list the home page and the node selector show, when those 5,000
//   nodes arrive from the core: the members reach the home state (its cards and selector area
//   follow), then the selector's model is made and every row of it read, as a list that showed
//   them all at once would. CPU time of the loop's thread for each of the two.
#include "config.h"
#include "connection/connection.h"
#include "panel/panel_simulator.h"
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/http_client.h"
#include "platform/protector.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/node_selector_state.h"
#include "services/crypto_helper.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/singbox/subscription_parser.h"
#include "shell/engine_wiring.h"
#include "subscription_links.h"
#include "support/connection_probe.h"
#include "support/port_slot.h"
#include "support/shipped_rule_sets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

const QString kFilter = QStringLiteral("剩余流量|距离下次重置流量|套餐到期|距离下次重置");

// The links of the largest body the client accepts, and that body.
const QByteArray& acceptedLinks() {
    static const QByteArray links = [] {
        QByteArray out;
        for (int i = 0;; ++i) {
            const QByteArray line = QByteArray::fromStdString(bench_links::link(i)) + "\r\n";
            if ((out.size() + line.size() + 2) / 3 * 4 > http::kDefaultReplyLimit) break;
            out += line;
        }
        return out;
    }();
    return links;
}

const QByteArray& acceptedBody() {
    static const QByteArray body = acceptedLinks().toBase64();
    return body;
}

// A line of /proc/self/status in MB.
double statusMB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::char_traits<char>::length(field))) / 1024.0;
    return 0;
}

void BM_BodyToWrittenConfig(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    const QByteArray& raw = acceptedBody();
    QTemporaryDir dir;
    const QString config = QDir(dir.path()).filePath(QStringLiteral("config.json"));
    const QString key = QStringLiteral("bench-local-file-secret");
    double peakAdded = 0;
    size_t nodes = 0;
    size_t configBytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const double before = statusMB("VmRSS:");
        {
            const std::string_view bytes(raw.constData(), size_t(raw.size()));
            NodeList list =
                SubscriptionParser::applyNameFilter(SubscriptionParser::parseNodesFromSubscriptionText(bytes), kFilter);
            nodes = list.size();
            const QStringList tags = SingboxConfigBuilder::nodeTags(list);
            const QString fingerprint = Connection::fingerprintOf(list);
            benchmark::DoNotOptimize(tags);
            benchmark::DoNotOptimize(fingerprint);
            // The connection and the engine each keep the list they applied.
            const NodeList kept = list;
            const NodeList last = list;
            SingboxConfigInputs in;
            in.nodes = std::move(list);
            in.dataDirectory = dir.path();
            in.mixedPort = 12450;
            in.clashApiPort = 12440;
            in.clashSecret = QStringLiteral("bench-secret");
            const QByteArray document = QByteArray::fromStdString(SingboxConfigBuilder::buildConfigForNodes(in));
            configBytes = size_t(document.size());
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
    sched_setaffinity(0, sizeof all, &all);
}
BENCHMARK(BM_BodyToWrittenConfig)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// Beats on the event loop of the thread it is made on and keeps the longest gap.
class Heartbeat {
public:
    Heartbeat() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { beat(); });
        m_lastCpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
        m_lastWall = clockMs(CLOCK_MONOTONIC);
        m_lastDelay = runDelayMs();
        m_timer.start(1);
    }
    ~Heartbeat() {
        if (m_schedstat >= 0) close(m_schedstat);
    }
    double longestCpuMs() const { return m_longestCpu; }
    double longestWallMs() const { return m_longestWall; }
    double runDelayOfLongestWallMs() const { return m_runDelayOfLongestWall; }

private:
    static double clockMs(clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    // The loop thread's time spent waiting on a run queue, from its schedstat line.
    double runDelayMs() const {
        char text[128] = {};
        if (m_schedstat < 0 || pread(m_schedstat, text, sizeof text - 1, 0) <= 0) return 0;
        unsigned long long ran = 0;
        unsigned long long waited = 0;
        if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2) return 0;
        return double(waited) / 1e6;
    }
    void beat() {
        const double cpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
        const double wall = clockMs(CLOCK_MONOTONIC);
        const double delay = runDelayMs();
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        if (wall - m_lastWall > m_longestWall) {
            m_longestWall = wall - m_lastWall;
            m_runDelayOfLongestWall = delay - m_lastDelay;
        }
        m_lastCpu = cpu;
        m_lastWall = wall;
        m_lastDelay = delay;
    }
    int m_schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    QTimer m_timer;
    double m_lastCpu = 0;
    double m_lastWall = 0;
    double m_lastDelay = 0;
    double m_longestCpu = 0;
    double m_longestWall = 0;
    double m_runDelayOfLongestWall = 0;
};

// The panel simulator on a thread with its own event loop; every call to it goes there.
class PanelThread {
public:
    PanelThread() {
        m_thread.start();
        m_host.moveToThread(&m_thread);
        run([this] {
            m_panel = std::make_unique<testbed::PanelSimulator>(testbed::PanelFlavour::XBoard);
            m_panel->start();
        });
    }
    ~PanelThread() {
        run([this] { m_panel.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F>
    void run(F f) {
        QMetaObject::invokeMethod(&m_host, std::move(f), Qt::BlockingQueuedConnection);
    }
    testbed::PanelSimulator& panel() { return *m_panel; }

private:
    QThread m_thread;
    QObject m_host;
    std::unique_ptr<testbed::PanelSimulator> m_panel;
};

void BM_WindowStall(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    PanelThread panelThread;
    QString base;
    QString token;
    panelThread.run([&] {
        testbed::PanelSimulator& panel = panelThread.panel();
        panel.state().subscriptionPlain = false;
        panel.state().subscriptionLinks = acceptedLinks();
        base = panel.baseUrl();
        // An XBoard panel reads the session from a bearer header, as its sign-in hands it out.
        token = QStringLiteral("Bearer ") + panel.state().users.front().authToken;
    });
    // The client's folders; the stand-in as the imported core program beside the shipped
    // rule sets, as the import leaves them.
    QTemporaryDir home;
    const QString appData = QDir(home.path()).filePath(QStringLiteral("tovra"));
    QDir().mkpath(appData);
    const QString core = QDir(appData).filePath(QStringLiteral("core.exe"));
    if (!QFile::copy(QStringLiteral(TOVRA_BIN_DIR "/sing-box"), core) || !test_support::copyShippedRuleSets(appData)) {
        state.SkipWithError("the core stand-in or the rule sets are missing");
        return;
    }
    QFile::setPermissions(core, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ProgramData", QDir(home.path()).filePath(QStringLiteral("programdata")).toUtf8());
    SingboxDaemon::clearAvailabilityCache();
    app_paths::setAppSupportDir(appData);
    data_protection::setProtector(nullptr);
    Preferences::resetForTesting();
    config::detail::setConfigOverrides({{QStringLiteral("fallback_api"), base},
                                        {QStringLiteral("dns_api_list"), QString()},
                                        {QStringLiteral("oss_api_list"), QString()},
                                        {QStringLiteral("update_url"), QString()},
                                        {QStringLiteral("backend_type"), QStringLiteral("XBoard")}});
    if (!QCoro::waitFor(request::initApi()) || !QCoro::waitFor(request::saveAuthToken(token))) {
        state.SkipWithError("the panel did not answer");
        return;
    }
    const test_support::PortSlot ports;
    SingboxService engine(ports.options());
    engine_wiring::install(engine);

    double longestCpu = 0;
    double longestWall = 0;
    double longestWallRunDelay = 0;
    double toCoreSeconds = 0;
    int nodes = 0;
    for (auto _ : state) {
        Connection connection(engine);
        QElapsedTimer clock;
        clock.start();
        double seconds = 0;
        {
            const Heartbeat heartbeat;
            QCoro::waitFor(connection.fetchSubscribe());
            seconds = double(clock.nsecsElapsed()) / 1e9;
            // The node list is read back from the new core meanwhile.
            QEventLoop settle;
            QTimer::singleShot(4000, &settle, &QEventLoop::quit);
            settle.exec();
            longestCpu = std::max(longestCpu, heartbeat.longestCpuMs());
            if (heartbeat.longestWallMs() > longestWall) {
                longestWall = heartbeat.longestWallMs();
                longestWallRunDelay = heartbeat.runDelayOfLongestWallMs();
            }
        }
        nodes = connection.nodeCount();
        if (!connection.connected()) {
            state.SkipWithError("the core did not start");
            break;
        }
        toCoreSeconds = std::max(toCoreSeconds, seconds);
        state.SetIterationTime(seconds);
        try {
            QCoro::waitFor(engine.stop());
        } catch (...) {
        }
    }
    state.counters["nodes"] = nodes;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["longest_stall_wall_ms"] = longestWall;
    state.counters["its_run_delay_ms"] = longestWallRunDelay;
    state.counters["to_core_s"] = toCoreSeconds;
    config::detail::setConfigOverrides({});
    app_paths::setAppSupportDir(QString());
    Preferences::resetForTesting();
}
BENCHMARK(BM_WindowStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_NodeModel(benchmark::State& state) {
    app_logger::appLogger().setConsoleEnabled(false);
    const QByteArray& raw = acceptedBody();
    const NodeList list = SubscriptionParser::applyNameFilter(
        SubscriptionParser::parseNodesFromSubscriptionText(std::string_view(raw.constData(), size_t(raw.size()))),
        kFilter);
    const QStringList members = SingboxConfigBuilder::nodeTags(list);
    SingboxService engine;
    const int roles[] = {NodeSelectorState::NameRole, NodeSelectorState::LatencyRole, NodeSelectorState::GroupNowRole,
                         NodeSelectorState::ChosenRole};
    double arriveMs = 0;
    double openMs = 0;
    for (auto _ : state) {
        Connection connection(engine);
        HomePageState home(connection);
        const double start = threadCpuMs();
        ConnectionProbe::selector(connection, members, members.front());
        benchmark::DoNotOptimize(home.selector()->selectorMembers());
        const double arrived = threadCpuMs();
        {
            NodeSelectorState model(&connection);
            const int rows = model.rowCount();
            for (int row = 0; row < rows; ++row)
                for (const int role : roles) benchmark::DoNotOptimize(model.data(model.index(row), role));
        }
        const double opened = threadCpuMs();
        arriveMs = std::max(arriveMs, arrived - start);
        openMs = std::max(openMs, opened - arrived);
        state.SetIterationTime((opened - start) / 1e3);
    }
    state.counters["members"] = double(members.size());
    state.counters["arrive_cpu_ms"] = arriveMs;
    state.counters["open_all_rows_cpu_ms"] = openMs;
}
BENCHMARK(BM_NodeModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
