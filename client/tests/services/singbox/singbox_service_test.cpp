#include "services/singbox/singbox_service.h"
#include "models/json_text.h"

#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/process_runner.h"
#include "platform/system_proxy.h"
#include "service/service_standin.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/singbox_daemon.h"
#include "support/engine_access.h"
#include "support/port_slot.h"
#include "support/shipped_rule_sets.h"
#include "support/task_wait.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using task_wait::failureOf;

QCoro::Task<void> sleepMs(int ms) {
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

// The native layer as the lifecycle sees it, starting the core stand-in as a child.
class StandInLinks : public engine_links::EngineLinks {
public:
    QString binary;
    int stopDelayMs = 0;
    int quittingDelayMs = 0;
    int monitorStarts = 0, monitorStops = 0, imports = 0;
    std::unique_ptr<QProcess> core;
    int starts = 0;
    // As a native layer does, the end of every core is told (unless told not to), even one
    // that a stop or a new start ends: the engine must know a stale report itself.
    native_channel::NativeChannel::CoreExitHandler onExit;
    bool tellExits = true;
    // Runs as a stop begins, before the core is signalled.
    std::function<void()> beforeStop;
    // The traffic stream's end, as the engine asked to be told of it.
    std::function<void()> streamEnded;
    // The failures the next starts answer with, one each, before a core is started again.
    QList<engine_links::ChannelError> startFailures;
    // What the import from the assets does (nothing: it mends what it was asked to).
    std::function<void()> onImport;

    ~StandInLinks() override { kill(); }
    void kill() {
        if (core && core->state() != QProcess::NotRunning) {
            core->kill();
            core->waitForFinished(3000);
        }
    }

    QCoro::Task<QVariant> channelStart(QVariantMap args) override {
        kill();
        ++starts;
        if (!startFailures.isEmpty()) throw startFailures.takeFirst();
        core = std::make_unique<QProcess>();
        core->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcess* started = core.get();
        QObject::connect(started, &QProcess::finished, started, [this](int code, QProcess::ExitStatus status) {
            if (tellExits && onExit) onExit(status == QProcess::CrashExit ? 128 + code : code);
        });
        core->start(args["binaryPath"].toString(), {"run", "-c", args["configPath"].toString()});
        if (!core->waitForStarted(5000))
            throw engine_links::ChannelError(native_channel::kStartRefused, "core not started");
        co_return QVariant(true);
    }
    void watchCoreExit(native_channel::NativeChannel::CoreExitHandler handler) override { onExit = std::move(handler); }
    QCoro::Task<void> channelStop() override {
        if (beforeStop) beforeStop();
        if (stopDelayMs > 0) co_await sleepMs(stopDelayMs);
        if (core && core->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(core->processId()), SIGINT);
            for (int i = 0; i < 60 && core->state() != QProcess::NotRunning; ++i) co_await sleepMs(50);
            kill();
        }
    }
    QCoro::Task<QVariant> channelIsRunning() override {
        co_return QVariant(core && core->state() == QProcess::Running);
    }
    QCoro::Task<void> channelQuitting() override {
        if (quittingDelayMs > 0) co_await sleepMs(quittingDelayMs);
    }
    // A copy: GCC 12 moves from a member named in co_return.
    QCoro::Task<QString> resolveRunnableBinaryPath() override { co_return QString(binary); }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool) override {
        ++imports;
        if (onImport) onImport();
        co_return;
    }
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override { co_return JsonList{}; }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override { co_return JsonList{}; }
    void startTrafficMonitor(std::function<void()> ended) override {
        ++monitorStarts;
        streamEnded = std::move(ended);
    }
    void stopTrafficMonitor() override { ++monitorStops; }
};

class RecordingProxy : public system_proxy::SystemProxy {
public:
    QStringList calls;
    int clearDelayMs = 0;
    system_proxy::Setting desktop;
    // No keys: the client's setting is told by its ports.
    system_proxy::Values httpProxyValues(const QString&, int) const override { return {}; }
    QCoro::Task<void> restore(system_proxy::Values) override { co_await clear(); }
    QCoro::Task<void> setHttpProxy(QString host, int port) override {
        calls << QString("set %1:%2").arg(host).arg(port);
        desktop = {true, {QString("%1:%2").arg(host).arg(port)}};
        co_return;
    }
    QCoro::Task<void> clear() override {
        if (clearDelayMs) co_await sleepMs(clearDelayMs);
        calls << "clear";
        desktop = {};
    }
    QCoro::Task<std::optional<system_proxy::Setting>> current() override {
        co_return std::optional<system_proxy::Setting>(desktop);
    }
};

bool answersOn(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(1000);
}

class SingboxServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A private copy of the stand-in: the stray-core sweep ends every process of the
        // client's core executable, which must not reach another test's core.
        QDir().mkpath(m_dir.filePath("bin"));
        links.binary = m_dir.filePath("bin/sing-box");
        ASSERT_TRUE(QFile::copy(TOVRA_BIN_DIR "/sing-box", links.binary));
        QFile::setPermissions(links.binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_data = m_dir.filePath("data");
        QDir().mkpath(m_data);
        app_paths::setAppSupportDir(m_data);
        Preferences::resetForTesting();
        CryptoHelper::resetForTesting();
        m_savedProgramData = qgetenv("ProgramData");
        qputenv("ProgramData", m_dir.filePath("programdata").toUtf8());
        SingboxDaemon::clearAvailabilityCache();
        ASSERT_TRUE(test_support::copyShippedRuleSets(m_data));
        engine_links::setLinks(&links);
        system_proxy::setFacility(&proxy);
        m_lossWatch =
            QObject::connect(&m_core, &SingboxService::coreLost, [this](const QString& reason) { lost << reason; });
    }
    void TearDown() override {
        QObject::disconnect(m_lossWatch);
        links.onExit = nullptr;
        links.kill();
        engine_links::setLinks(nullptr);
        system_proxy::setFacility(nullptr);
        qputenv("ProgramData", m_savedProgramData);
        SingboxDaemon::clearAvailabilityCache();
        app_paths::setAppSupportDir({});
        Preferences::resetForTesting();
    }
    void touch(const QString& name, const QByteArray& content = {}) {
        QFile f(m_data + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void control(const nlohmann::ordered_json& controls) {
        touch("standin-control.json", QByteArray::fromStdString(json_text::dump(controls)));
    }
    QString path(const QString& name) const { return m_data + "/" + name; }
    int journalStarts() const {
        QFile f(m_dir.filePath("journal.jsonl"));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return int(f.readAll().count("\"event\":\"start\""));
    }
    static NodeList nodes(const std::string& secret = "s3cret-pass") {
        return {fixtures::node("trojan", "HK 01", "127.0.0.1", 443, {{"password", secret}}),
                fixtures::node("trojan", "JP 01", "127.0.0.1", 444, {{"password", secret}})};
    }

    QTemporaryDir m_dir;
    QString m_data;
    QByteArray m_savedProgramData;
    // The cores run on ports of this process alone (the engine's own ranges are shared).
    test_support::PortSlot m_ports;
    SingboxService m_core{m_ports.options()};
    StandInLinks links;
    RecordingProxy proxy;
    // The reasons of every loss the engine announced.
    QStringList lost;
    QMetaObject::Connection m_lossWatch;
};

TEST_F(SingboxServiceTest, ConnectStartsTheCoreAndStopEndsIt) {
    // The first two inbound ports are taken; the Clash API must not take the inbound's port.
    const int base = m_ports.inboundBase();
    QTcpServer taken1, taken2;
    ASSERT_TRUE(taken1.listen(QHostAddress::LocalHost, quint16(base)));
    ASSERT_TRUE(taken2.listen(QHostAddress::LocalHost, quint16(base + 1)));

    task_wait::run(m_core.connectWithNodes(nodes(), false));
    const int inbound = m_core.inboundPort();
    const int clash = m_core.clashApiPortOf(m_core.clashApiAddress());
    EXPECT_GE(inbound, base + 2);
    EXPECT_LT(inbound, base + 20);
    EXPECT_GE(clash, m_ports.clashApiBase());
    EXPECT_NE(clash, inbound);
    EXPECT_TRUE(task_wait::run(m_core.isRunning()));
    EXPECT_TRUE(answersOn(inbound));
    EXPECT_TRUE(answersOn(clash));
    EXPECT_EQ(links.monitorStarts, 1);

    // "config.json" is the envelope, never the plain document with the node password.
    QFile enc(path("config.json"));
    ASSERT_TRUE(enc.open(QIODevice::ReadOnly));
    const QByteArray envelope = enc.readAll();
    EXPECT_FALSE(envelope.contains("s3cret-pass"));
    EXPECT_TRUE(
        CryptoHelper::decrypt(QString::fromUtf8(envelope), CryptoHelper::localFilePassword()).contains("s3cret-pass"));
    // The core has read its plain copy and answers: the copy is gone.
    EXPECT_FALSE(QFile::exists(path("config.json.tmp")));
    EXPECT_FALSE(QFile::exists(path("config.json.check")));

    proxy.calls.clear();
    task_wait::run(m_core.setSystemProxy());
    EXPECT_EQ(proxy.calls, QStringList({QString("set 127.0.0.1:%1").arg(inbound)}));

    task_wait::run(m_core.stop());
    EXPECT_FALSE(task_wait::run(m_core.isRunning()));
    EXPECT_FALSE(answersOn(inbound));
    EXPECT_EQ(links.monitorStops, 1);
}

// A core that reads its configuration late (a virus scan at its first start) finds it there,
// and the plain copy goes soon after the core has taken it.
TEST_F(SingboxServiceTest, ACoreSlowToReadItsConfigurationStillFindsIt) {
    control({{"read_delay_ms", 4000}});
    task_wait::run(m_core.connectWithNodes(nodes(), false));
    const int clash = m_core.clashApiPortOf(m_core.clashApiAddress());
    task_wait::run(sleepMs(2000));  // past 3 s from the start, the core still reading nothing
    EXPECT_TRUE(QFile::exists(path("config.json.tmp")));
    ASSERT_TRUE(test_support::waitUntil([&] { return answersOn(clash); }, 8000));
    EXPECT_TRUE(test_support::waitUntil([&] { return !QFile::exists(path("config.json.tmp")); }, 1000));
    EXPECT_EQ(links.core->state(), QProcess::Running);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1Char('|')).toStdString();
}

TEST_F(SingboxServiceTest, RejectedConfigurationCarriesTheCoresLastLine) {
    m_core.setTunMode(false);
    // The builder leaves out its one node, and the core refuses an empty automatic group.
    const std::string failure = failureOf(m_core.connectWithNodes(
        {fixtures::node("shadowsocks", "bad", "127.0.0.1", 1, {{"method", ""}, {"password", "pw"}})}, true));
    EXPECT_EQ(QString::fromStdString(failure).indexOf(i18n::tr("singbox.start_failed_detail", {QString()})), 0)
        << failure;
    EXPECT_EQ(failure.find("\x1B"), std::string::npos);
    EXPECT_FALSE(m_core.tunEnabled());
    EXPECT_TRUE(m_core.lastNodes());
    EXPECT_EQ(links.starts, 0);
    for (const char* name : {"config.json", "config.json.tmp", "config.json.check"})
        EXPECT_FALSE(QFile::exists(path(name))) << name;

    try {
        task_wait::run(m_core.checkConfig("{not json"));
        FAIL() << "accepted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), EngineError::Kind::ConfigRefused);
        EXPECT_TRUE(e.text().contains("decode config: invalid JSON")) << e.text().toStdString();
    }
}

TEST_F(SingboxServiceTest, EarlyExitIsDiagnosedThenRetriedOnceAfterClearingTheCache) {
    // The stand-in dies at once while a cache file exists: the clean-up is what saves it.
    touch("cache.db", "stale");
    touch("cache.db-wal", "stale");
    control({{"exit_after_ms", 0},
             {"exit_if_cache_exists", true},
             {"journal", m_dir.filePath("journal.jsonl").toStdString()}});
    task_wait::run(m_core.connectWithNodes(nodes(), false));
    EXPECT_EQ(journalStarts(), 2);
    EXPECT_FALSE(QFile::exists(path("cache.db-wal")));
    EXPECT_TRUE(task_wait::run(m_core.isRunning()));
    // The check found the configuration sound: its line is information, the exit's own
    // lines carry the trouble.
    std::optional<LogLevel> checkLevel;
    for (const auto& e : LogBuffer::instance().entries())
        if (e.message.contains(QStringLiteral("sing-box check: passed=true"))) checkLevel = e.level;
    EXPECT_EQ(checkLevel, LogLevel::info);
    // The start judged its own core's end: that is no loss of a running one.
    EXPECT_TRUE(lost.isEmpty()) << lost.join('|').toStdString();
    EXPECT_TRUE(m_core.coreUp());
    task_wait::run(m_core.stop());
}

// The import could not make a rule set loadable (none in the assets here): the core starts
// without it, and one warning names the file.
TEST_F(SingboxServiceTest, ARuleSetTheCoreCannotLoadIsLeftOutAndTheCoreStarts) {
    const struct {
        const char* what;
        const char* file;
        std::function<void(const QString&)> spoil;
    } cases[] = {
        {"missing", "geosite-cn.srs", [](const QString& p) { QFile::remove(p); }},
        {"cut short", "geoip-cn.srs", [](const QString& p) { QFile::resize(p, QFileInfo(p).size() / 2); }},
        {"not a rule set", "geoip-cn.srs",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("<html>portal</html>");
         }},
    };
    // No asset to mend it from: a development build also looks below the current folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_support::copyShippedRuleSets(m_data));
        c.spoil(path(c.file));
        LogBuffer::instance().clear();
        task_wait::run(m_core.connectWithNodes(nodes(), false));
        EXPECT_TRUE(task_wait::run(m_core.isRunning()));
        int warned = 0;
        for (const auto& e : LogBuffer::instance().entries())
            warned += e.message.contains(QStringLiteral("rule-set %1 is missing or unreadable").arg(c.file)) ? 1 : 0;
        EXPECT_EQ(warned, 1);
        task_wait::run(m_core.stop());
    }
    QDir::setCurrent(previous);
}

TEST_F(SingboxServiceTest, ACoreThatKeepsDyingFailsWithOneRetryAndNoPlainCopy) {
    control({{"exit_after_ms", 0}, {"journal", m_dir.filePath("journal.jsonl").toStdString()}});
    std::optional<EngineError> failure;
    try {
        task_wait::run(m_core.connectWithNodes(nodes(), false));
    } catch (const EngineError& e) {
        failure = e;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), EngineError::Kind::EarlyExit);
    EXPECT_EQ(failure->text(), i18n::tr("singbox.start_failed_detail", {i18n::tr("singbox.process_exited_early")}));
    EXPECT_EQ(journalStarts(), 2);
    EXPECT_FALSE(QFile::exists(path("config.json.tmp")));
    EXPECT_FALSE(QFile::exists(path("config.json.check")));
}

// The native layer's code decides what a failed start leads to, never its words: a Windows
// in another language words a missing program in its own, and a refusal may well speak of
// a file "not found" without the program being gone.
TEST_F(SingboxServiceTest, AFailedNativeStartIsActedOnByItsKind) {
    using Kind = EngineError::Kind;
    const QString missingWords =
        QStringLiteral("cannot start the core: Das System kann die angegebene Datei nicht finden.");
    const QString refusedWords = QStringLiteral("cannot start the core: execve: No such file or directory");
    const QString importFailure = QStringLiteral("the asset is not there");
    const struct {
        const char* what;
        const char* code;
        QString message;
        bool importMends;
        int imports;
        int starts;
        std::optional<Kind> kind;  // nothing: the start succeeds
        QString text;
    } cases[] = {
        {"missing program, mended by the import",
         native_channel::kProgramMissing,
         missingWords,
         true,
         1,
         2,
         std::nullopt,
         {}},
        {"missing program, the import fails", native_channel::kProgramMissing, missingWords, false, 1, 1,
         Kind::StartRefused, i18n::tr("singbox.start_failed_detail", {missingWords + "; retry: " + importFailure})},
        {"refused, worded like a missing file", native_channel::kStartRefused, refusedWords, true, 0, 1,
         Kind::StartRefused, i18n::tr("singbox.start_failed_detail", {refusedWords})},
        {"elevation declined", native_channel::kAuthCancelled, QStringLiteral("declined"), true, 0, 1,
         Kind::ElevationDeclined, i18n::tr("singbox.auth_cancelled")},
        // Diagnosed as an end within the settle time: the check passes, the cache goes, one
        // more start.
        {"ended before the start answered",
         native_channel::kEarlyExit,
         QStringLiteral("ended"),
         true,
         0,
         2,
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        links.starts = links.imports = 0;
        links.startFailures = {engine_links::ChannelError(QString::fromLatin1(c.code), c.message)};
        links.onImport = [&c, &importFailure] {
            if (!c.importMends) throw EngineError(Kind::ProgramMissing, importFailure);
        };
        std::optional<EngineError> failure;
        try {
            task_wait::run(m_core.connectWithNodes(nodes(), false));
        } catch (const EngineError& e) {
            failure = e;
        }
        EXPECT_EQ(links.imports, c.imports);
        EXPECT_EQ(links.starts, c.starts);
        if (c.kind) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), *c.kind);
            EXPECT_EQ(failure->text(), c.text);
            EXPECT_FALSE(QFile::exists(path("config.json.tmp")));
        } else {
            EXPECT_FALSE(failure) << failure->text().toStdString();
            EXPECT_TRUE(task_wait::run(m_core.isRunning()));
        }
        task_wait::run(m_core.stop());
    }
    links.onImport = nullptr;
}

TEST_F(SingboxServiceTest, ReloadRestartsOnTheSamePortsAndRestartKeepsTheNodes) {
    task_wait::run(m_core.connectWithNodes(nodes(), false));
    const int inbound = m_core.inboundPort();
    const QString clash = m_core.clashApiAddress();
    const qint64 firstPid = links.core->processId();

    task_wait::run(m_core.reloadRunningCore(nodes("other"), false));
    EXPECT_NE(links.core->processId(), firstPid);
    EXPECT_EQ(m_core.inboundPort(), inbound);
    EXPECT_EQ(m_core.clashApiAddress(), clash);
    EXPECT_TRUE(answersOn(inbound));

    int restarted = 0;
    QObject receiver;
    QObject::connect(&m_core, &SingboxService::coreRestarted, &receiver, [&] { ++restarted; });
    EXPECT_TRUE(task_wait::run(m_core.restartCore()));
    EXPECT_EQ(restarted, 1);
    EXPECT_TRUE(answersOn(inbound));

    // A stand-in killed outright is noticed.
    ::kill(static_cast<pid_t>(links.core->processId()), SIGKILL);
    links.core->waitForFinished(3000);
    EXPECT_FALSE(task_wait::run(m_core.isRunning()));
    task_wait::run(m_core.stop());
    EXPECT_FALSE(QFile::exists(path("config.json.tmp")));

    // An engine that never connected has nothing to restart.
    SingboxService fresh(m_ports.options());
    EXPECT_FALSE(task_wait::run(fresh.restartCore()));
}

// Only a core that ends while it runs, with nothing asked of it, is lost: once, with the
// proxy the engine set cleared, whichever way its end comes to light. Whatever the client asked
// for (stop, reload, restart, the exit) is never a loss, whenever the core's end is told.
TEST_F(SingboxServiceTest, OnlyACoreThatEndsUnaskedIsLost) {
    const auto killCore = [this] { ::kill(static_cast<pid_t>(links.core->processId()), SIGKILL); };
    const auto coreGone = [this] {
        ASSERT_TRUE(test_support::waitUntil([&] { return links.core->state() == QProcess::NotRunning; }));
    };
    const QString byItself = i18n::tr("singbox.core_exited");
    const struct {
        const char* what;
        std::function<void()> act;
        std::optional<QString> lossReason;
        // The core runs again afterwards (the client's own restart).
        bool runsAfter = false;
    } cases[] = {
        {"killed while running", [&] { killCore(); }, i18n::tr("singbox.core_exited_code", {"137"})},
        {"ends untold, found by a running test",
         [&] {
             links.tellExits = false;
             killCore();
             coreGone();
             EXPECT_FALSE(task_wait::run(m_core.isRunning()));
         },
         byItself},
        {"ends untold, the traffic stream ends with it",
         [&] {
             links.tellExits = false;
             killCore();
             coreGone();
             ASSERT_TRUE(links.streamEnded);
             links.streamEnded();
         },
         byItself},
        {"the stream ends while the core runs", [&] { links.streamEnded(); }, std::nullopt, true},
        {"killed as a stop begins",
         [&] {
             links.beforeStop = killCore;
             task_wait::run(m_core.stop());
         },
         std::nullopt},
        {"killed, then stopped before the engine is done with it",
         [&] {
             proxy.clearDelayMs = 300;
             killCore();
             ASSERT_TRUE(test_support::waitUntil([this] { return !m_core.coreUp(); }));
             task_wait::run(m_core.stop());
             EXPECT_TRUE(proxy.calls.contains("clear"));
         },
         std::nullopt},
        {"killed as a reload stops it",
         [&] {
             links.beforeStop = killCore;
             task_wait::run(m_core.reloadRunningCore(nodes("other"), false));
         },
         std::nullopt, true},
        {"killed as a restart stops it",
         [&] {
             links.beforeStop = killCore;
             EXPECT_TRUE(task_wait::run(m_core.restartCore()));
         },
         std::nullopt, true},
        {"a restart that cannot bring it back",
         [&] {
             control({{"exit_after_ms", 0}});
             EXPECT_FALSE(task_wait::run(m_core.restartCore()));
         },
         i18n::tr("singbox.start_failed_detail", {i18n::tr("singbox.process_exited_early")})},
        // Last: after its exit clean-up the engine starts no core again.
        {"killed as the exit clean-up stops it",
         [&] {
             links.beforeStop = killCore;
             task_wait::run(m_core.shutdownForExit());
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control(nlohmann::ordered_json::object());
        task_wait::run(m_core.connectWithNodes(nodes(), false));
        ASSERT_TRUE(m_core.coreUp());
        task_wait::run(m_core.setSystemProxy());
        proxy.calls.clear();
        lost.clear();
        const int monitorStops = links.monitorStops;

        c.act();
        if (c.lossReason) {
            ASSERT_TRUE(test_support::waitUntil([&] { return !lost.isEmpty(); }));
            EXPECT_EQ(lost, QStringList{*c.lossReason});
            // The proxy named a port where nothing listens any more.
            EXPECT_EQ(proxy.calls, QStringList{"clear"});
            EXPECT_FALSE(m_core.systemProxySet());
            EXPECT_FALSE(m_core.coreUp());
            EXPECT_GT(links.monitorStops, monitorStops);
            EXPECT_FALSE(QFile::exists(path("config.json.tmp")));
        } else {
            // Every end the native layer tells has been told once the core is gone.
            if (links.core && !c.runsAfter) coreGone();
            QCoreApplication::processEvents();
            EXPECT_TRUE(lost.isEmpty()) << lost.join('|').toStdString();
            EXPECT_EQ(m_core.coreUp(), c.runsAfter);
            if (c.runsAfter) {
                EXPECT_TRUE(task_wait::run(m_core.isRunning()));
            }
        }

        links.tellExits = true;
        links.beforeStop = nullptr;
        proxy.clearDelayMs = 0;
        task_wait::run(m_core.stop());
        task_wait::run(m_core.clearSystemProxy());
    }
}

// The proxy switch acts on a running core only: before the first start and after the core
// is gone the port names nothing, and the setting is refused without touching the desktop.
TEST_F(SingboxServiceTest, TheSystemProxyIsSetOnlyOverARunningCore) {
    const std::string refused = i18n::tr("singbox.not_running").toStdString();
    EXPECT_EQ(failureOf(m_core.setSystemProxy()), refused);
    task_wait::run(m_core.connectWithNodes(nodes(), false));
    task_wait::run(m_core.setSystemProxy());
    EXPECT_EQ(proxy.calls, QStringList({QString("set 127.0.0.1:%1").arg(m_core.inboundPort())}));

    links.kill();
    ASSERT_TRUE(test_support::waitUntil([&] { return !lost.isEmpty(); }));
    proxy.calls.clear();
    EXPECT_EQ(failureOf(m_core.setSystemProxy()), refused);
    task_wait::run(m_core.stop());
    EXPECT_EQ(failureOf(m_core.setSystemProxy()), refused);
    EXPECT_TRUE(proxy.calls.isEmpty()) << proxy.calls.join('|').toStdString();
}

// The service tells nothing of its core: the engine asks after it, and a core the service
// found ended is lost as any other, the service told to let go of it and the next TUN start
// made to wait for the adapter's teardown.
TEST_F(SingboxServiceTest, ACoreThatEndsUnderTheServiceIsLost) {
    testbed::ServiceStandIn service(m_dir.filePath("programdata") + "/" + SingboxDaemon::serviceName());
    service.coreProgram = links.binary;
    ASSERT_TRUE(service.start());
    task_wait::run(m_core.connectWithNodes(nodes(), true));
    ASSERT_TRUE(m_core.startedViaService());
    task_wait::run(m_core.setSystemProxy());
    proxy.calls.clear();
    service.requests.clear();

    ASSERT_NE(service.coreProcessId(), 0);
    ::kill(static_cast<pid_t>(service.coreProcessId()), SIGKILL);
    ASSERT_TRUE(test_support::waitUntil([&] { return !lost.isEmpty(); }, 20000));
    EXPECT_EQ(lost, QStringList{i18n::tr("singbox.core_exited")});
    EXPECT_EQ(proxy.calls, QStringList{"clear"});
    EXPECT_TRUE(service.requests.contains("GET /status"));
    // The screens hear of it first; the service is told to let go afterwards.
    ASSERT_TRUE(test_support::waitUntil([this] { return !m_core.startedViaService(); }));
    EXPECT_TRUE(service.requests.contains("POST /stop"));
    EXPECT_FALSE(m_core.tunCoreActive());
    EXPECT_TRUE(m_core.lastTunTeardownAt().has_value());
    EXPECT_EQ(links.starts, 0);
    // Enhanced mode stays wanted for the next start.
    EXPECT_TRUE(m_core.tunEnabled());
}

TEST_F(SingboxServiceTest, TunStartGoesThroughTheService) {
    testbed::ServiceStandIn service(m_dir.filePath("programdata") + "/" + SingboxDaemon::serviceName());
    service.coreProgram = links.binary;
    ASSERT_TRUE(service.start());
    // An ungraceful TUN stop 2 s ago: the TUN start waits out the last second, once.
    EngineTestAccess::noteTunTeardown(m_core, QDateTime::currentDateTime().addMSecs(-2000));
    QElapsedTimer clock;
    clock.start();
    task_wait::run(m_core.connectWithNodes(nodes(), true));
    EXPECT_GE(clock.elapsed(), 900 + 1500);
    EXPECT_FALSE(m_core.lastTunTeardownAt().has_value());
    EXPECT_TRUE(m_core.startedViaService());
    EXPECT_TRUE(m_core.tunCoreActive());
    EXPECT_EQ(QDir::fromNativeSeparators(service.lastStartBody), path("config.json.tmp"));
    EXPECT_EQ(links.starts, 0);
    EXPECT_TRUE(task_wait::run(m_core.isRunning()));
    task_wait::run(m_core.stop());
    EXPECT_FALSE(service.coreRunning());
    EXPECT_FALSE(m_core.startedViaService());
    EXPECT_FALSE(m_core.lastTunTeardownAt().has_value());  // the service stopped it gracefully
}

TEST_F(SingboxServiceTest, ExitCleanupReportsEachStep) {
    task_wait::run(m_core.connectWithNodes(nodes(), false));
    task_wait::run(m_core.setSystemProxy());
    proxy.calls.clear();
    proxy.clearDelayMs = 30;
    task_wait::run(m_core.shutdownForExit());
    EXPECT_FALSE(task_wait::run(m_core.isRunning()));
    EXPECT_EQ(proxy.calls, QStringList({"clear"}));
    const auto report = Preferences::instance().getString("last_exit_report");
    ASSERT_TRUE(report.has_value());
    static const QRegularExpression form(R"(^total \d+ms \(dns \d+ms, proxy \d+ms, core \d+ms\)$)");
    EXPECT_TRUE(form.match(*report).hasMatch()) << report->toStdString();

    // Logged once at the next start, then gone.
    task_wait::run(SingboxService::logLastExitReport());
    EXPECT_FALSE(Preferences::instance().contains("last_exit_report"));
    const auto entries = LogBuffer::instance().entries();
    int logged = 0;
    for (const auto& e : entries) logged += e.message.contains("last exit cleanup " + *report) ? 1 : 0;
    task_wait::run(SingboxService::logLastExitReport());
    int loggedAgain = 0;
    for (const auto& e : LogBuffer::instance().entries())
        loggedAgain += e.message.contains("last exit cleanup " + *report) ? 1 : 0;
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(loggedAgain, 1);
}

TEST_F(SingboxServiceTest, SlowCoreStopAndHungNativeLayerAreBounded) {
    links.quittingDelayMs = 60000;  // a native layer that never answers "quitting"
    links.stopDelayMs = 4800;
    QElapsedTimer clock;
    clock.start();
    task_wait::run(m_core.shutdownForExit());
    // Waiting for the native layer would take a minute; the bound tells only that apart.
    EXPECT_LT(clock.elapsed(), 30000)
        << Preferences::instance().getString("last_exit_report").value_or("").toStdString();
    const QString report = Preferences::instance().getString("last_exit_report").value_or("");
    const QRegularExpression core(
        QStringLiteral(R"(core (\d+)ms FAILED\(timed out after %1ms\))").arg(SingboxService::kCoreStepLimitMs));
    const auto match = core.match(report);
    ASSERT_TRUE(match.hasMatch()) << report.toStdString();
    // Cut at its limit (a late timer on a busy machine only makes the figure larger).
    EXPECT_GE(match.captured(1).toInt(), SingboxService::kCoreStepLimitMs);
    EXPECT_TRUE(report.contains(QRegularExpression(R"(proxy \d+ms,)"))) << report.toStdString();
    // The stop goes on after the report.
    task_wait::run(sleepMs(1200));
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Runs every job for real and notes the mode of each file in `folder` that a job was handed,
// as the program saw it (the core's check reads a plain copy that exists only meanwhile).
class ModeNotingRunner : public process_runner::ProcessRunner {
public:
    explicit ModeNotingRunner(QString folder) : m_folder(std::move(folder)) { process_runner::setRunner(this); }
    ~ModeNotingRunner() override { process_runner::setRunner(nullptr); }

    std::map<QString, unsigned> modes;

    QCoro::Task<process_runner::ProcessResult> run(process_runner::ProcessSpec job) override {
        for (const QString& arg : job.arguments) {
            if (arg.startsWith(m_folder) && QFileInfo(arg).isFile()) modes[QFileInfo(arg).fileName()] = modeOf(arg);
        }
        QProcess process;
        process.start(job.program, job.arguments);
        if (!process.waitForStarted(5000)) throw process_runner::ProcessStartError("not started");
        process.waitForFinished(job.timeout ? int(job.timeout->count()) : 30000);
        co_return process_runner::ProcessResult{process.exitCode(), process.readAllStandardOutput(),
                                                process.readAllStandardError()};
    }

private:
    QString m_folder;
};

TEST_F(SingboxServiceTest, NoCredentialIsLeftReadableInTheSupportFolder) {
    ModeNotingRunner runner(m_data);
    const QByteArray nodePassword = "s3cret-pass";
    const QByteArray signInToken = "sign-in-s3cret-token";
    Preferences::instance().setProtected("auth_token", QString::fromLatin1(signInToken));

    // Every file below the folder, with the credentials it holds in the clear.
    const auto scan = [&](const char* when) {
        std::map<QString, std::pair<unsigned, bool>> files;
        QDirIterator it(m_data, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << when << ": " << file.toStdString();
            const QByteArray bytes = f.readAll();
            files[QDir(m_data).relativeFilePath(file)] = {modeOf(file),
                                                          bytes.contains(nodePassword) || bytes.contains(signInToken)};
        }
        EXPECT_EQ(modeOf(m_data), 0700u) << when;
        return files;
    };
    // The client's own files hold credentials in the clear or sealed: all of them owner-only.
    const auto expectOwnerOnly = [&](const auto& files, const char* when) {
        for (const char* name : {"config.json", "config.json.tmp", "preferences.json", "data_protection.key"}) {
            const auto it = files.find(QString::fromLatin1(name));
            if (it != files.end()) {
                EXPECT_EQ(it->second.first, 0600u) << when << ": " << name;
            }
        }
        for (const auto& [name, info] : files) {
            if (info.second) {
                EXPECT_EQ(info.first, 0600u) << when << ": " << name.toStdString() << " holds a credential";
            }
        }
    };
    const auto expectNoCredential = [&](const auto& files, const char* when) {
        for (const auto& [name, info] : files) {
            EXPECT_FALSE(info.second) << when << ": " << name.toStdString() << " holds a credential in the clear";
        }
    };

    // A connect: the plain copy the core runs from holds the node password, owner-only. The
    // core takes its time to read it, so the copy is still there to be looked at.
    control({{"read_delay_ms", 2500}});
    task_wait::run(m_core.connectWithNodes(nodes(nodePassword.toStdString()), false));
    auto files = scan("after a connect");
    ASSERT_TRUE(files.count("config.json.tmp"));
    EXPECT_TRUE(files["config.json.tmp"].second);
    expectOwnerOnly(files, "after a connect");
    // The copy the core checked was owner-only while it existed.
    ASSERT_TRUE(runner.modes.count("config.json.check"));
    EXPECT_EQ(runner.modes["config.json.check"], 0600u);
    ASSERT_TRUE(test_support::waitUntil([&] { return !QFile::exists(path("config.json.tmp")); }, 5000));
    files = scan("after the plain copy's deletion");
    expectOwnerOnly(files, "after the plain copy's deletion");
    expectNoCredential(files, "after the plain copy's deletion");

    // A stop.
    task_wait::run(m_core.stop());
    files = scan("after a stop");
    expectOwnerOnly(files, "after a stop");
    expectNoCredential(files, "after a stop");

    // A connect whose core keeps dying.
    control({{"exit_after_ms", 0}});
    EXPECT_NE(failureOf(m_core.connectWithNodes(nodes(nodePassword.toStdString()), false)), "<no failure>");
    files = scan("after a failed connect");
    expectOwnerOnly(files, "after a failed connect");
    expectNoCredential(files, "after a failed connect");
}

TEST(SingboxServiceHelpers, LastLineAndPorts) {
    EXPECT_EQ(SingboxService::lastLine("a\n\x1B[31mFATAL[0000] bad thing\x1B[0m  \n\n"),
              QString("FATAL[0000] bad thing"));
    EXPECT_FALSE(SingboxService::lastLine(" \n\x1B[0m\n").has_value());
    const SingboxService core;
    EXPECT_EQ(core.clashApiPortOf("127.0.0.1:23456"), 23456);
    EXPECT_EQ(core.clashApiPortOf("127.0.0.1:abc"), 12440);
    EXPECT_EQ(core.clashApiPortOf("nonsense"), 12440);

    // Every port of the range taken: the base itself.
    std::vector<std::unique_ptr<QTcpServer>> taken;
    for (int p = 23000; p < 23020; ++p) {
        taken.push_back(std::make_unique<QTcpServer>());
        taken.back()->listen(QHostAddress::LocalHost, quint16(p));
    }
    EXPECT_EQ(SingboxService::findFreePort(23000), 23000);
    taken.clear();
    EXPECT_EQ(SingboxService::findFreePort(23000, 23000), 23001);
}

}  // namespace
