// Start-up cost of the real client under X (Xvfb when no display is set):
// - first frame: from process start to the window's first swapped frame, for the default
//   scene graph, the software one and OpenGL (the default where a graphics device exists;
//   without one the default is the software scene graph, and OpenGL is Mesa's llvmpipe, on
//   the processor);
// - hidden idle memory: 5 s after a start at login with a valid session, when the window stays
//   hidden and only the tray and the dashboard live;
// - the trip to the tray and back: the client started at login as above, its window then shown
//   and hidden again as the tray does; the memory hidden before and after the show, and how
//   long the first frame after each show takes. The client runs hosted in this program (its
//   own session, QML and engine, as main builds them), which takes the tray's part.
// Memory is the private memory the client holds (what is gone with it: the pages it wrote, in
// memory or swapped out), with Pss beside it; resident pages of the shared libraries and fonts
// it maps are not the client's to give back, and the system reclaims them by itself.
// Each figure is one launch per repetition; the medians are the ones to read.
#include "panel/panel_simulator.h"
#include "platform/app_paths.h"
#include "platform/process_memory.h"
#include "platform/protector.h"
#include "services/preferences.h"
#include "services/request.h"
#include "shell/client_session.h"
#include "shell/direct_http.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

Q_IMPORT_QML_PLUGIN(TovraPlugin)

namespace {

QString g_display;

QString clientPath() { return QStringLiteral(TOVRA_BIN_DIR "/tovra"); }

// Pumps the event loop (the in-process panel answers meanwhile) until done() or the limit.
template <typename Done>
bool pumpUntil(Done done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

std::unique_ptr<QProcess> launch(const QString& home, const QStringList& args, const QString& backend,
                                 const QString& program = clientPath()) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QSG_RHI_BACKEND"));
    // OpenGL by name: what the default is where a graphics device exists.
    if (backend == QLatin1String("opengl")) env.insert(QStringLiteral("QSG_RHI_BACKEND"), backend);
    else if (!backend.isEmpty()) env.insert(QStringLiteral("QT_QUICK_BACKEND"), backend);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program, args);
    return p;
}

void end(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (!pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

struct MemoryMb {
    double privateMb = 0;
    double pssMb = 0;
};

std::optional<MemoryMb> memoryOf(const QProcess& p) {
    if (p.state() != QProcess::Running) return std::nullopt;
    const auto usage = process_memory::usageOf(p.processId());
    if (!usage) return std::nullopt;
    return MemoryMb{double(usage->privateBytes) / (1024.0 * 1024.0),
                    double(usage->proportionalBytes.value_or(0)) / (1024.0 * 1024.0)};
}

// The panel simulator at the address the build's configuration names; false, the run skipped,
// when that port is taken.
bool startPanel(testbed::PanelSimulator& panel, benchmark::State& state) {
    if (panel.start(17880)) return true;
    state.SkipWithError("port 17880 is taken (is the run command running?)");
    return false;
}

// A fresh home for one launch, with the stored session the client checks at start in the
// client's own folder; the paths, the protector and the preferences go back with it.
class SignedInHome {
public:
    explicit SignedInHome(const QString& token) {
        app_paths::setAppSupportDir(m_home.path() + QStringLiteral("/tovra"));
        data_protection::setProtector(nullptr);
        Preferences::resetForTesting();
        QCoro::waitFor(request::saveAuthToken(token));
    }
    ~SignedInHome() {
        app_paths::setAppSupportDir(QString());
        data_protection::setProtector(nullptr);
        Preferences::resetForTesting();
    }
    SignedInHome(const SignedInHome&) = delete;
    SignedInHome& operator=(const SignedInHome&) = delete;

    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

void BM_FirstFrame(benchmark::State& state, const char* backend) {
    for (auto _ : state) {
        QTemporaryDir home;
        QElapsedTimer clock;
        clock.start();
        auto p = launch(home.path(), {}, QString::fromLatin1(backend));
        QByteArray output;
        const bool shown = pumpUntil(
            [&] {
                output += p->readAll();
                return output.contains("[App] window shown") || p->state() == QProcess::NotRunning;
            },
            20000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        end(*p);
        if (!shown || !output.contains("[App] window shown")) {
            state.SkipWithError("the client showed no frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_HiddenIdleMemory(benchmark::State& state, const char* backend) {
    testbed::PanelSimulator panel;
    if (!startPanel(panel, state)) return;
    const QString token = panel.state().users.front().authToken;
    for (auto _ : state) {
        const SignedInHome home(token);
        QElapsedTimer clock;
        clock.start();
        auto p = launch(home.path(), {QStringLiteral("--autostart")}, QString::fromLatin1(backend));
        QByteArray output;
        pumpUntil(
            [&] {
                output += p->readAll();
                return output.contains("silent launch finished") || p->state() == QProcess::NotRunning;
            },
            20000);
        // Five seconds after the start, the window still hidden.
        pumpUntil([&] { return clock.elapsed() >= 5000 || p->state() == QProcess::NotRunning; }, 20000);
        output += p->readAll();
        const auto memory = memoryOf(*p);
        const bool hidden = !output.contains("[App] window shown");
        end(*p);
        if (!memory) {
            state.SkipWithError("the client did not stay up");
            return;
        }
        if (!output.contains("silent launch finished, state: auth") || !hidden) {
            state.SkipWithError("the client did not stay hidden and signed in");
            return;
        }
        state.SetIterationTime(5.0);
        state.counters["private_MB"] = memory->privateMb;
        state.counters["pss_MB"] = memory->pssMb;
    }
}

// The client hosted here, started at login: "show" and "hide" on standard input do what the
// tray's entries do, and each show prints how long its first frame took.
int runHostedClient(int argc, char** argv) {
    direct_http::install();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ClientSession client;
    if (!client.start({QStringLiteral("tovra"), QStringLiteral("--autostart")})) return 1;
    QElapsedTimer sinceShow;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray command = QByteArray(line, int(n)).trimmed();
        window_manager::WindowManager& w = window_manager::manager();
        if (command == "hide") {
            w.hide();
            return;
        }
        if (command != "show") return;
        sinceShow.start();
        w.show();
        QQuickWindow* window = client.windows().window();
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(window, &QQuickWindow::frameSwapped, window, [once, &sinceShow] {
            QObject::disconnect(*once);
            std::printf("[bench] first frame after show: %lld ms\n", static_cast<long long>(sinceShow.elapsed()));
            std::fflush(stdout);
        });
    });
    return QCoreApplication::exec();
}

void BM_TrayTrip(benchmark::State& state, const char* backend) {
    testbed::PanelSimulator panel;
    if (!startPanel(panel, state)) return;
    const QString token = panel.state().users.front().authToken;
    for (auto _ : state) {
        const SignedInHome home(token);
        QElapsedTimer clock;
        clock.start();
        auto p = launch(home.path(), {QStringLiteral("--hosted-client")}, QString::fromLatin1(backend),
                        QCoreApplication::applicationFilePath());
        QByteArray output;
        const auto waitFor = [&](const QByteArray& text, int limitMs) {
            return pumpUntil(
                [&] {
                    output += p->readAll();
                    return output.contains(text) || p->state() == QProcess::NotRunning;
                },
                limitMs);
        };
        const auto frameMs = [&]() -> std::optional<double> {
            const qsizetype at = output.lastIndexOf("first frame after show: ");
            if (at < 0) return std::nullopt;
            return output.mid(at + 24).split(' ').first().toDouble();
        };
        const auto memoryAfter = [&](int waitMs) {
            QElapsedTimer t;
            t.start();
            pumpUntil([&] { return t.elapsed() >= waitMs || p->state() == QProcess::NotRunning; }, waitMs + 1000);
            output += p->readAll();
            return memoryOf(*p);
        };
        waitFor("silent launch finished", 20000);
        const auto hiddenAtStart = memoryAfter(int(std::max<qint64>(0, 5000 - clock.elapsed())));
        p->write("show\n");
        waitFor("first frame after show", 10000);
        const auto firstShow = frameMs();
        const auto shown = memoryAfter(2000);
        output.clear();
        p->write("hide\n");
        const auto hiddenAfterShow = memoryAfter(5000);
        p->write("show\n");
        waitFor("first frame after show", 10000);
        const auto secondShow = frameMs();
        end(*p);
        if (!hiddenAtStart || !shown || !hiddenAfterShow || !firstShow || !secondShow) {
            state.SkipWithError("the hosted client did not stay up, or showed no frame");
            return;
        }
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        state.counters["hidden_at_start_private_MB"] = hiddenAtStart->privateMb;
        state.counters["hidden_at_start_pss_MB"] = hiddenAtStart->pssMb;
        state.counters["shown_private_MB"] = shown->privateMb;
        state.counters["hidden_after_show_private_MB"] = hiddenAfterShow->privateMb;
        state.counters["hidden_after_show_pss_MB"] = hiddenAfterShow->pssMb;
        state.counters["first_show_frame_ms"] = *firstShow;
        state.counters["frame_after_show_ms"] = *secondShow;
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_FirstFrame, default_scene_graph, "")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, software_scene_graph, "software")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, opengl, "opengl")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HiddenIdleMemory, default_scene_graph, "")->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_HiddenIdleMemory, software_scene_graph, "software")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_TrayTrip, default_scene_graph, "")->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_TrayTrip, software_scene_graph, "software")->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_TrayTrip, opengl, "opengl")->UseManualTime()->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--hosted-client") return runHostedClient(argc, argv);
    QCoreApplication app(argc, argv);
    QProcess xvfb;
    g_display = qEnvironmentVariable("DISPLAY");
    if (g_display.isEmpty()) {
        // A display number nobody uses.
        for (int n = 100 + static_cast<int>(QCoreApplication::applicationPid() % 80); n < 190; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            g_display = QStringLiteral(":%1").arg(n);
            break;
        }
        xvfb.start(QStringLiteral("Xvfb"),
                   {g_display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x800x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(5000)) {
            std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
            return 1;
        }
        QThread::msleep(800);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (xvfb.state() == QProcess::Running) {
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
    return 0;
}
