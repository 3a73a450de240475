// "run -c FILE": the stand-in core. It reads the configuration once at start (the client
// deletes the file soon after), loads the rule sets, holds the cache file's lock, serves the
// mixed inbound and the Clash API, and ends on SIGINT or SIGTERM (on Windows: the console
// break or Ctrl+C, as the real core does).
//
// Test controls come from the JSON file named by TOVRA_STANDIN_CONTROL, or from
// "standin-control.json" beside the configuration:
//   "exit_after_ms": N      end with "exit_code" (default 1) N ms after start (0: before serving)
//   "exit_if_cache_exists": only apply exit_after_ms when the cache file existed at start
//   "ignore_stop": true     ignore SIGINT and SIGTERM (only SIGKILL ends it)
//   "delays": {"node": ms}  delay-test answers; a delay >= the asked timeout answers 504
//   "traffic": [frames]     traffic frames in order (a text is sent raw), then zeros
//   "traffic_interval_ms":  frame interval, 1000 by default
//   "configs_delay_ms": N   GET /configs answers with the mode at arrival, N ms later
//   "journal": PATH         JSON lines: argv at start, every API request, the stop
//   "read_delay_ms": N      wait N ms before reading the configuration
#include "core/clash_api_server.h"
#include "core/mixed_inbound.h"
#include "core/rule_set_file.h"
#include "core/standin_core.h"
#include "models/json_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace standin_core {

namespace {

using json = nlohmann::ordered_json;

#ifdef Q_OS_WIN
std::function<void(int)>* g_onStop = nullptr;
bool g_ignoreStop = false;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_ignoreStop) return TRUE;
    const int code = static_cast<int>(event);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { (*g_onStop)(code); }, Qt::QueuedConnection);
    return TRUE;
}

// Held open without delete sharing, so the file can be neither moved nor opened by a
// second core while this one runs.
class CacheLock {
public:
    bool lock(const std::string& path) {
        m_file = CreateFileW(QString::fromStdString(path).toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return m_file != INVALID_HANDLE_VALUE;
    }
    ~CacheLock() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};
#else
int g_signalPipe[2] = {-1, -1};

void onSignal(int signo) {
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

class CacheLock {
public:
    bool lock(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~CacheLock() {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    int m_fd = -1;
};
#endif

int fatal(const std::string& text) {
    std::fprintf(stderr, "FATAL[0000] %s\n", text.c_str());
    return 1;
}

std::optional<json> readJsonFile(const QString& path, std::string* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "open " + path.toStdString() + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    json doc = json_text::parseOrDiscarded(file.readAll().toStdString());
    if (doc.is_discarded() || !doc.is_object()) {
        *error = "decode config at " + path.toStdString() + ": invalid JSON";
        return std::nullopt;
    }
    return doc;
}

bool splitHostPort(const std::string& text, QHostAddress* address, quint16* port) {
    const QString value = QString::fromStdString(text);
    const qsizetype colon = value.lastIndexOf(':');
    if (colon < 0) return false;
    QString host = value.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host == QStringLiteral("localhost")) host = QStringLiteral("127.0.0.1");
    bool ok = false;
    *port = value.mid(colon + 1).toUShort(&ok);
    return ok && address->setAddress(host);
}

}  // namespace

int run(int argc, char** argv, const std::vector<std::string>& args) {
    QString configPath;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-c") configPath = QString::fromStdString(args[i + 1]);
    if (configPath.isEmpty()) return fatal("missing configuration: run -c <file>");

    std::string error;
    json controls = json::object();
    QString controlPath = qEnvironmentVariable("TOVRA_STANDIN_CONTROL");
    if (controlPath.isEmpty()) {
        const QString side = QFileInfo(configPath).dir().filePath(QStringLiteral("standin-control.json"));
        if (QFileInfo::exists(side)) controlPath = side;
    }
    if (!controlPath.isEmpty()) {
        const auto loaded = readJsonFile(controlPath, &error);
        if (!loaded) return fatal("control file: " + error);
        controls = *loaded;
    }

    // A core slowed down before it reads anything (a virus scan of its first start).
    const int readDelayMs = controls.value("read_delay_ms", 0);
    if (readDelayMs > 0) QThread::msleep(static_cast<unsigned long>(readDelayMs));
    const auto config = readJsonFile(configPath, &error);
    if (!config) return fatal(error);

    std::shared_ptr<std::ofstream> journalFile;
    if (controls.value("journal", json()).is_string())
        journalFile = std::make_shared<std::ofstream>(controls["journal"].get<std::string>(), std::ios::app);
    auto journal = [journalFile](const json& entry) {
        if (!journalFile) return;
        *journalFile << json_text::dump(entry) << '\n';
        journalFile->flush();
    };
    json argvJson = json::array();
    for (int i = 0; i < argc; ++i) argvJson.push_back(argv[i]);
    journal({{"event", "start"}, {"argv", argvJson}});

    // The rule sets are read as the configuration is loaded, before anything starts.
    if (const auto refused = loadConfigRuleSets(*config)) return fatal("create service: " + *refused);

    // The cache database stays locked while the core runs, as the real one's does.
    const json cacheFile = config->value("/experimental/cache_file"_json_pointer, json::object());
    const std::string cachePath = cacheFile.is_object() && cacheFile.value("path", json()).is_string()
                                      ? cacheFile["path"].get<std::string>()
                                      : std::string();
    const bool cacheExisted = !cachePath.empty() && QFileInfo::exists(QString::fromStdString(cachePath));
    CacheLock cacheLock;
    if (!cachePath.empty() && !cacheLock.lock(cachePath))
        return fatal("initialize cache-file: open " + cachePath + ": timeout");

    const int exitCode = controls.value("exit_code", 1);
    const bool exitApplies = !controls.value("exit_if_cache_exists", false) || cacheExisted;
    const json exitAfter = controls.value("exit_after_ms", json());
    if (exitApplies && exitAfter.is_number_integer() && exitAfter.get<int>() <= 0) {
        journal({{"event", "exit"}, {"code", exitCode}});
        fatal("stand-in: scripted exit");
        return exitCode;
    }

    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, argv);

        // Before any port opens: a test that sees the port may stop the core at once.
#ifdef Q_OS_WIN
    std::function<void(int)> onStop = [&](int event) {
        journal({{"event", "stop"}, {"signal", event}});
        QCoreApplication::exit(0);
    };
    g_onStop = &onStop;
    g_ignoreStop = controls.value("ignore_stop", false);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    if (::pipe(g_signalPipe) != 0) return fatal("signal pipe");
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        journal({{"event", "stop"}, {"signal", int(byte)}});
        QCoreApplication::exit(0);
    });
    if (controls.value("ignore_stop", false)) {
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
    } else {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
#endif

    ApiControls api;
    const json delays = controls.value("delays", json::object());
    for (const auto& [name, delay] : delays.items())
        if (delay.is_number_integer()) api.delays[name] = delay.get<int>();
    for (const auto& frame : controls.value("traffic", json::array())) api.traffic.push_back(frame);
    api.trafficIntervalMs = controls.value("traffic_interval_ms", 1000);
    api.configsDelayMs = controls.value("configs_delay_ms", 0);

    std::vector<std::unique_ptr<MixedInbound>> inbounds;
    for (const auto& inbound : config->value("inbounds", json::array())) {
        if (!inbound.is_object() || inbound.value("type", json()) != "mixed") continue;
        QHostAddress address(QString::fromStdString(inbound.value("listen", std::string("127.0.0.1"))));
        const int port = inbound.value("listen_port", 0);
        auto server = std::make_unique<MixedInbound>();
        QString listenError;
        if (address.isNull() || !server->listen(address, static_cast<quint16>(port), &listenError))
            return fatal("start inbound/mixed[" + inbound.value("tag", std::string()) + "]: listen tcp " +
                         std::to_string(port) + ": " + listenError.toStdString());
        inbounds.push_back(std::move(server));
    }

    std::unique_ptr<ClashApiServer> clash;
    const json controller = config->value("/experimental/clash_api/external_controller"_json_pointer, json());
    if (controller.is_string()) {
        QHostAddress address;
        quint16 port = 0;
        if (!splitHostPort(controller.get<std::string>(), &address, &port))
            return fatal("clash-api: invalid external_controller " + controller.get<std::string>());
        clash = std::make_unique<ClashApiServer>(*config, api, journal);
        QString listenError;
        if (!clash->listen(address, port, &listenError))
            return fatal("start clash-api: listen tcp " + controller.get<std::string>() + ": " +
                         listenError.toStdString());
    }

    if (exitApplies && exitAfter.is_number_integer()) {
        QTimer::singleShot(exitAfter.get<int>(), [&] {
            journal({{"event", "exit"}, {"code", exitCode}});
            std::fprintf(stderr, "FATAL[0000] stand-in: scripted exit\n");
            QCoreApplication::exit(exitCode);
        });
    }

    std::fprintf(stderr, "INFO[0000] sing-box started\n");
    std::fflush(stderr);
    return QCoreApplication::exec();
}

}  // namespace standin_core
