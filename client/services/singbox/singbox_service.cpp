#include "services/singbox/singbox_service.h"

#include "config.h"
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/process_runner.h"
#include "platform/system_proxy.h"
#include "services/app_exit.h"
#include "services/crypto_helper.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/off_loop.h"
#include "services/preferences.h"
#include "services/singbox/cache_file.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/exit_cleanup.h"
#include "services/singbox/orphan_sweep.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/system_proxy_owner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace {
const app_logger::LogArea kLog("SingboxService");
// How many ports up from each base the engine searches (its ports' ranges).
constexpr int kPortsSearched = 20;
}  // namespace

namespace {

using engine_links::ChannelError;
using engine_links::links;
using engine_links::NotImplementedError;

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

EngineError failure(EngineError::Kind kind, const QString& key, const QStringList& args = {}) {
    return EngineError(kind, i18n::tr(key, args));
}

QCoro::Task<void> sleepMs(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

void removeQuietly(const QString& path) { QFile::remove(path); }

// How often a start asks whether its core has taken the plain copy: it is the copy's life
// beyond the core's own reading.
constexpr int kPlainCopyPollMs = 100;

// Whether something listens on the core's API address ("127.0.0.1:port").
QCoro::Task<bool> apiAnswers(QString address) {
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const quint16 port = address.mid(colon + 1).toUShort(&ok);
    if (colon < 0 || !ok) co_return false;
    QTcpSocket socket;
    socket.connectToHost(address.left(colon), port);
    co_return co_await qCoro(socket).waitForConnected(std::chrono::milliseconds(500));
}

bool writeWhole(const QString& path, const QByteArray& data) {
    QString error;
    if (atomic_file::writeFile(path, data, &error)) return true;
    throw EngineError(EngineError::Kind::Failed, "cannot write " + QFileInfo(path).fileName() + ": " + error);
}

// A big node list takes a while to build into the document, and a big document to write
// (a slow disk longer): these run off the event loop, the window answering meanwhile. Plain
// functions handing a task back: a closure made inside a co_await expression is destroyed
// twice by the compiler in use. The inputs move to the worker and are freed there; the
// builder's own copy of the node list is made there too, from the list the engine keeps.
QCoro::Task<QByteArray> buildOffLoop(SingboxConfigInputs inputs, std::shared_ptr<const NodeList> nodes) {
    return off_loop::run(SingboxService::kBuildWork, [inputs = std::move(inputs), nodes = std::move(nodes)]() mutable {
        inputs.nodes = *nodes;
        return QByteArray::fromStdString(SingboxConfigBuilder::buildConfigForNodes(inputs));
    });
}

QCoro::Task<void> writeOffLoop(QString path, QByteArray data) {
    return off_loop::run(SingboxService::kWriteWork, [path, data] { writeWhole(path, data); });
}

// The sealed configuration and its plain copy. A fresh key (a first start, a new account) is
// in the preferences file before anything sealed with it is on disk.
QCoro::Task<void> writeConfigFiles(QString sealedPath, QString plainPath, QByteArray plain, QString key) {
    return off_loop::run(SingboxService::kWriteWork, [sealedPath, plainPath, plain, key] {
        Preferences::instance().waitForWrites();
        writeWhole(sealedPath, CryptoHelper::encryptToBytes(plain, key));
        writeWhole(plainPath, plain);
    });
}

struct CheckRun {
    bool passed = false;
    QString standardError;
    QString standardOutput;
    int exitCode = -1;
};

QCoro::Task<CheckRun> runCheck(QString binary, QString path, std::optional<std::chrono::milliseconds> timeout) {
    process_runner::ProcessSpec job;
    job.program = binary;
    job.arguments = {QStringLiteral("check"), QStringLiteral("-c"), path};
    job.timeout = timeout;
    const auto result = co_await process_runner::runner().run(job);
    CheckRun run;
    run.exitCode = result.exitCode;
    run.passed = result.exitCode == 0;
    run.standardError = QString::fromUtf8(result.standardError).trimmed();
    run.standardOutput = QString::fromUtf8(result.standardOutput).trimmed();
    co_return run;
}

bool binaryExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// A start error of the channel: its code decides what follows (elevation declined, a
// re-import, the early-exit diagnosis), its words only go into the user's text.
struct ChannelFailure {
    QString code;
    QString message;
    QString suffix;

    QString text() const { return message + suffix; }
};

ChannelFailure describe(const ChannelError& e) {
    ChannelFailure f;
    f.code = e.code();
    const QString details = e.details().isValid() ? e.details().toString().trimmed() : QString();
    f.message = e.message().trimmed();
    if (f.message.isEmpty()) f.message = details;
    if (f.message.isEmpty()) f.message = i18n::tr(QStringLiteral("singbox.unknown_error"));
    f.suffix = details.isEmpty() ? QString() : QStringLiteral(" (") + details + QStringLiteral(")");
    return f;
}

// The kind a channel error's code names, if it names one.
std::optional<EngineError::Kind> kindOfChannelCode(const QString& code) {
    if (code == QLatin1String(native_channel::kAuthCancelled)) return EngineError::Kind::ElevationDeclined;
    if (code == QLatin1String(native_channel::kProgramMissing)) return EngineError::Kind::ProgramMissing;
    if (code == QLatin1String(native_channel::kEarlyExit)) return EngineError::Kind::EarlyExit;
    if (code == QLatin1String(native_channel::kStartRefused)) return EngineError::Kind::StartRefused;
    return std::nullopt;
}

// A channel error that reaches the engine's caller as it is (a failed stop, an unanswered
// running test): its words, and the kind its code names.
EngineError channelError(const ChannelError& e, EngineError::Kind otherwise) {
    const ChannelFailure f = describe(e);
    return EngineError(kindOfChannelCode(f.code).value_or(otherwise), f.text());
}

}  // namespace

SingboxService::SingboxService(QObject* parent) : SingboxService(Options{}, parent) {}

SingboxService::SingboxService(Options options, QObject* parent)
    : QObject(parent),
      m_options(options),
      m_inboundPort(options.inboundPortBase),
      m_clashApiAddress(QStringLiteral("127.0.0.1:") + QString::number(options.clashApiPortBase)) {}

SingboxService::~SingboxService() = default;

QString SingboxService::configPath() {
    return QDir::toNativeSeparators(QDir(app_paths::appSupportDir()).filePath(QStringLiteral("config.json")));
}

void SingboxService::removePlainCopies() {
    removeQuietly(configPath() + QStringLiteral(".tmp"));
    removeQuietly(configPath() + QStringLiteral(".check"));
}

int SingboxService::findFreePort(int base, std::optional<int> exclude) {
    for (int offset = 0; offset < kPortsSearched; ++offset) {
        const int port = base + offset;
        if (exclude && port == *exclude) continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
            probe.close();
            return port;
        }
    }
    return base;
}

int SingboxService::clashApiPortOf(const QString& address) const {
    bool ok = false;
    const int port = address.mid(address.lastIndexOf(QLatin1Char(':')) + 1).toInt(&ok, 10);
    return ok ? port : m_options.clashApiPortBase;
}

std::optional<QString> SingboxService::lastLine(const QString& text) {
    const QString cleaned = app_logger::withoutTerminalColours(text);
    std::optional<QString> last;
    for (const QString& line : cleaned.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) last = trimmed;
    }
    return last;
}

QString SingboxService::getConfigKey() {
    // Asked each time: a sign-out forgets the password, and the next account gets a new one.
    m_cachedConfigKey = CryptoHelper::localFilePassword();
    return *m_cachedConfigKey;
}

QCoro::Task<QString> SingboxService::prepareCacheFile() {
    const QString folder = app_paths::appSupportDir();
    const QString chosen = co_await cache_file::prepare(folder, [this]() -> QCoro::Task<void> {
        if (co_await SingboxDaemon::isAvailable()) {
            try {
                const bool graceful = co_await SingboxDaemon::stop(std::chrono::seconds(20));
                if (!graceful) noteTunTeardown();
            } catch (const std::exception& e) {
                kLog.warning(QStringLiteral("daemon stop failed: ") + errorText(e));
            }
        }
        co_await killOrphanedDesktopProcesses(false);
    });
    m_activeCachePath = chosen;
    co_return chosen;
}

void SingboxService::clearCacheFile() { cache_file::clear(app_paths::appSupportDir(), m_activeCachePath); }

QCoro::Task<void> SingboxService::killOrphanedDesktopProcesses(bool allowElevation) {
    orphan_sweep::Paths paths;
    paths.corePath = co_await links().resolveRunnableBinaryPath();
    paths.dataFolder = app_paths::appSupportDir();
    paths.daemonCorePath = SingboxDaemon::coreBinaryPath();
    const auto outcome = co_await orphan_sweep::killOrphanedDesktopProcesses(paths, allowElevation);
    if (outcome.elevatedCoreEnded) noteTunTeardown();
}

QCoro::Task<QByteArray> SingboxService::buildConfig(std::shared_ptr<const NodeList> nodes, bool tun, int inbound,
                                                    int clashApi) {
    SingboxConfigInputs inputs;
    // The document names its files in the platform's own form (backslashes on Windows); Qt
    // hands the folder with forward slashes.
    inputs.dataDirectory = QDir::toNativeSeparators(app_paths::appSupportDir());
    inputs.allowLan = Preferences::instance().getBool(QStringLiteral("allow_lan")).value_or(false);
    inputs.routingRules = co_await links().loadRoutingRulesForConfig();
    inputs.chainProxies = co_await links().loadChainProxiesForConfig();
    inputs.cachePath = co_await prepareCacheFile();
    inputs.showRegionGroups = config::config().value(QStringLiteral("show_region_groups")) != QStringLiteral("false");
    // A rule set the import could not make loadable must not cost the whole connection.
    inputs.ruleSets = links().usableRuleSets();
    inputs.tun = tun;
    inputs.mixedPort = inbound;
    inputs.clashApiPort = clashApi;
    inputs.routingMode = m_routingMode;
    co_return co_await buildOffLoop(std::move(inputs), std::move(nodes));
}

// The list is kept, not copied: thousands of records are too many to copy on the event loop.
QCoro::Task<void> SingboxService::connectWithNodes(NodeList nodes, bool tun, bool reuseCurrentPorts) {
    co_await connectWithList(std::make_shared<const NodeList>(std::move(nodes)), tun, reuseCurrentPorts);
}

QCoro::Task<void> SingboxService::connectWithList(std::shared_ptr<const NodeList> kept, bool tun,
                                                  bool reuseCurrentPorts) {
    const auto keep = keepAlive();
    m_lastNodes = kept;
    // From here the core is the start's to judge; news of an older one is stale.
    setCoreUp(false);
    const int generation = ++m_lifecycleGeneration;
    co_await waitForLossCleanup();
    const int inbound = reuseCurrentPorts ? m_inboundPort : findFreePort(m_options.inboundPortBase);
    // The two searches overlap (12440-12459 and 12450-12469); the Clash API must not take
    // the port just chosen for the inbound, which is still free until the core binds it.
    const int clashApi =
        reuseCurrentPorts ? clashApiPortOf(m_clashApiAddress) : findFreePort(m_options.clashApiPortBase, inbound);
    m_inboundPort = inbound;
    m_clashApiAddress = QStringLiteral("127.0.0.1:") + QString::number(clashApi);
    kLog.debug(QStringLiteral("connectWithNodes: ") + QString::number(kept->size()) +
               QStringLiteral(" nodes, inbound=") + QString::number(inbound) + QStringLiteral(", clashApi=") +
               QString::number(clashApi) + QStringLiteral(", tun=") + boolText(tun));

    const QByteArray configJson = co_await buildConfig(kept, tun, inbound, clashApi);
    co_await checkConfig(configJson);
    m_tunEnabled = tun;
    if (tun) co_await waitForTunCleanupIfNeeded();
    m_tunCoreActive = m_tunEnabled;
    co_await startWithConfig(configJson);
    markCoreUp(generation);
    // A stream that ends by itself is a question to the core: it also ends when the core does.
    links().startTrafficMonitor([engine = QPointer<SingboxService>(this)] {
        if (engine) detached_task::start(engine->confirmCoreRuns(), kLog.tagged(QStringLiteral("core check")));
    });
}

QCoro::Task<void> SingboxService::reloadRunningCore(NodeList nodes, bool tun) {
    const auto keep = keepAlive();
    const auto kept = std::make_shared<const NodeList>(std::move(nodes));
    bool stopped = false;
    std::exception_ptr firstFailure;
    try {
        co_await stop();
        stopped = true;
        co_await connectWithList(kept, tun, true);
        co_return;
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("reloadRunningCore: the reload failed, restarting on fresh ports: ") +
                     errorText(e));
        firstFailure = std::current_exception();
    }
    if (!stopped) {
        // The old core may still be up: a fresh-port start beside it would leave two cores
        // fighting over the cache file and the system proxy.
        bool stillRunning = true;
        try {
            stillRunning = co_await isRunning();
        } catch (const std::exception&) {
        }
        if (stillRunning) std::rethrow_exception(firstFailure);
    }
    co_await connectWithList(kept, tun, false);
}

QCoro::Task<bool> SingboxService::restartCore() {
    const auto keep = keepAlive();
    if (!m_lastNodes || m_lastNodes->empty()) co_return false;
    const int inbound = m_inboundPort;
    const int clashApi = clashApiPortOf(m_clashApiAddress);
    int generation = 0;
    QString reason;
    try {
        try {
            co_await stop();
        } catch (const EngineError&) {
            // The native layer could not stop the core: that reaches the caller, the rest is
            // a restart that did not happen.
            throw;
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("restartCore failed: ") + errorText(e));
            co_return false;
        }
        generation = ++m_lifecycleGeneration;
        co_await startWithFixedPorts(m_lastNodes, inbound, clashApi);
        markCoreUp(generation);
        emit coreRestarted();
        co_return true;
    } catch (const std::exception& e) {
        if (generation == 0) throw;
        kLog.error(QStringLiteral("restartCore failed: ") + errorText(e));
        reason = errorText(e);
    }
    // The core went down for the restart and did not come back: to the screens that is the
    // same as losing it.
    co_await announceLoss(reason, generation);
    co_return false;
}

QCoro::Task<void> SingboxService::startWithFixedPorts(std::shared_ptr<const NodeList> nodes, int inbound,
                                                      int clashApi) {
    m_inboundPort = inbound;
    m_clashApiAddress = QStringLiteral("127.0.0.1:") + QString::number(clashApi);
    const QByteArray configJson = co_await buildConfig(std::move(nodes), m_tunEnabled, inbound, clashApi);
    if (m_tunEnabled) co_await waitForTunCleanupIfNeeded();
    m_tunCoreActive = m_tunEnabled;
    co_await startWithConfig(configJson);
    kLog.debug(QStringLiteral("restarted with fixed ports: inbound=") + QString::number(inbound) +
               QStringLiteral(", clashApi=") + QString::number(clashApi) + QStringLiteral(", tun=") +
               boolText(m_tunEnabled));
}

void SingboxService::noteTunTeardown(QDateTime at) { m_lastTunTeardownAt = at; }

QCoro::Task<void> SingboxService::waitForTunCleanupIfNeeded() {
    if (!m_lastTunTeardownAt) co_return;
    const qint64 passedMs = m_lastTunTeardownAt->msecsTo(QDateTime::currentDateTime());
    if (passedMs < 3000) {
        const qint64 remaining = 3000 - passedMs;
        kLog.debug(QStringLiteral("waiting ") + QString::number(remaining) + QStringLiteral("ms for WinTun cleanup"));
        co_await sleepMs(static_cast<int>(remaining));
    }
    m_lastTunTeardownAt.reset();
}

QCoro::Task<std::optional<QString>> SingboxService::runConfigCheck(QByteArray configJson) {
    const QString binary = co_await links().resolveRunnableBinaryPath();
    if (!binaryExists(binary)) co_return std::nullopt;
    const QString checkPath = configPath() + QStringLiteral(".check");
    std::optional<QString> reason;
    try {
        co_await writeOffLoop(checkPath, configJson);
        const CheckRun run = co_await runCheck(binary, checkPath, std::chrono::seconds(10));
        if (!run.passed) {
            reason = lastLine(run.standardError);
            if (!reason) reason = lastLine(run.standardOutput);
            if (!reason) reason = QStringLiteral("sing-box check exit ") + QString::number(run.exitCode);
        }
    } catch (const NotImplementedError&) {
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("checkConfig skipped: ") + errorText(e));
    }
    removeQuietly(checkPath);
    co_return reason;
}

QCoro::Task<void> SingboxService::checkConfig(QByteArray configJson) {
    const auto keep = keepAlive();
    const std::optional<QString> reason = co_await runConfigCheck(configJson);
    if (!reason) co_return;
    kLog.error(QStringLiteral("the core refused the configuration: ") + *reason);
    throw failure(EngineError::Kind::ConfigRefused, QStringLiteral("singbox.start_failed_detail"), {*reason});
}

void SingboxService::scheduleDeletion(const QString& plainPath) {
    const int generation = ++m_configCleanupGeneration;
    // The core reads its configuration when it gets to it (a virus scan at a first start, a
    // loaded machine): the copy goes once the core's API answers, which it opens only after
    // reading, or once the core has ended, and never on a clock. A stop, a loss or a newer
    // start ends the wait (and removes the copy or takes it over).
    detached_task::start(
        [](QPointer<SingboxService> engine, int ours, QString copy) -> QCoro::Task<void> {
            const auto keep = engine ? engine->keepAlive() : nullptr;
            while (engine && engine->m_configCleanupGeneration == ours) {
                if (co_await apiAnswers(engine->m_clashApiAddress)) break;
                if (!engine || engine->m_configCleanupGeneration != ours) co_return;
                CoreProbe probe;
                try {
                    probe = co_await engine->probeCore();
                } catch (const std::exception& e) {
                    kLog.debug(QStringLiteral("core check unanswered: ") + errorText(e));
                }
                if (!engine || engine->m_configCleanupGeneration != ours) co_return;
                if (!probe.running && probe.definite) break;
                co_await sleepMs(kPlainCopyPollMs);
            }
            if (engine && engine->m_configCleanupGeneration == ours) removeQuietly(copy);
        }(this, generation, plainPath),
        kLog.tagged(QStringLiteral("plain configuration copy")));
}

QCoro::Task<void> SingboxService::startStep(QString binaryPath, QString plainPath) {
    if (m_tunEnabled && co_await SingboxDaemon::isAvailable()) {
        try {
            co_await SingboxDaemon::start(plainPath);
        } catch (const std::exception& e) {
            // A service that did not answer in time keeps that kind; any other failure of it
            // is a start it refused.
            const EngineError::Kind kind = EngineError::kindOf(e) == EngineError::Kind::TimedOut
                                               ? EngineError::Kind::TimedOut
                                               : EngineError::Kind::StartRefused;
            throw failure(kind, QStringLiteral("singbox.start_failed_detail"), {QString::fromUtf8(e.what())});
        }
        m_startedViaService = true;
        scheduleDeletion(plainPath);
        co_return;
    }
    m_startedViaService = false;
    QVariantMap arguments{{QStringLiteral("binaryPath"), binaryPath}, {QStringLiteral("configPath"), plainPath}};
    if (m_tunEnabled) arguments.insert(QStringLiteral("tunMode"), true);
    // The native layer outlives the engine: news for an engine that is gone goes nowhere.
    links().watchCoreExit([engine = QPointer<SingboxService>(this)](int exitCode) {
        if (engine) engine->coreExited(exitCode);
    });
    const QVariant result = co_await links().channelStart(arguments);
    if (!(result.typeId() == QMetaType::Bool && result.toBool()))
        throw failure(EngineError::Kind::StartRefused, QStringLiteral("singbox.start_failed"));
    scheduleDeletion(plainPath);
}

QCoro::Task<void> SingboxService::startWithConfig(QByteArray configJson) {
    const auto keep = keepAlive();
    kLog.debug(QStringLiteral("startWithConfig called, configJson length=") + QString::number(configJson.size()));
    if (m_exitCleanedUp) {
        kLog.info(QStringLiteral("no core start after the exit clean-up"));
        throw failure(EngineError::Kind::NotRunning, QStringLiteral("singbox.not_running"));
    }
    QString binary = co_await links().resolveRunnableBinaryPath();
    if (!binaryExists(binary)) {
        co_await links().ensureBinaryFromAssetsIfMissing(false);
        binary = co_await links().resolveRunnableBinaryPath();
        if (!binaryExists(binary))
            throw failure(EngineError::Kind::ProgramMissing, QStringLiteral("singbox.binary_missing"));
    }
    const QString config = configPath();
    const QString plainPath = config + QStringLiteral(".tmp");
    removeQuietly(config);
    removeQuietly(plainPath);
    const QByteArray plain = configJson;
    const QString key = getConfigKey();

    // Every way out that leaves no running core also leaves no plain copy: it holds the
    // node and proxy credentials in the clear.
    try {
        co_await writeConfigFiles(config, plainPath, plain, key);
        // The files are written off the event loop: an exit clean-up that ran meanwhile
        // has already removed the copies, and this one would outlive it in the clear.
        if (m_exitCleanedUp) throw failure(EngineError::Kind::NotRunning, QStringLiteral("singbox.not_running"));

        bool settled = false;
        std::optional<ChannelFailure> channelFailure;
        try {
            co_await startStep(binary, plainPath);
            co_await sleepMs(1500);
            settled = co_await checkRunning();
        } catch (const ChannelError& e) {
            channelFailure = describe(e);
        }
        const EngineError::Kind channelKind =
            channelFailure ? kindOfChannelCode(channelFailure->code).value_or(EngineError::Kind::StartRefused)
                           : EngineError::Kind::Failed;
        if (channelFailure && channelKind == EngineError::Kind::ElevationDeclined)
            throw failure(channelKind, QStringLiteral("singbox.auth_cancelled"));
        if (channelFailure && channelKind == EngineError::Kind::ProgramMissing) {
            // The copy the client runs is gone (an antivirus, a clean-up): imported again once.
            std::optional<QString> retryError;
            try {
                co_await links().ensureBinaryFromAssetsIfMissing(true);
                if (!QFileInfo::exists(plainPath)) writeWhole(plainPath, plain);
                co_await startStep(co_await links().resolveRunnableBinaryPath(), plainPath);
            } catch (const std::exception& retry) {
                retryError = QString::fromUtf8(retry.what());
            }
            if (!retryError) co_return;
            throw failure(EngineError::Kind::StartRefused, QStringLiteral("singbox.start_failed_detail"),
                          {channelFailure->text() + QStringLiteral("; retry: ") + *retryError});
        }
        if (channelFailure && channelKind != EngineError::Kind::EarlyExit)
            throw failure(EngineError::Kind::StartRefused, QStringLiteral("singbox.start_failed_detail"),
                          {channelFailure->text()});
        if (settled) co_return;

        // The core ended within the settle time (or before the native layer's start answered):
        // its own check tells why. The pending deletion is cancelled so the plain copy is still
        // there for a retry.
        ++m_configCleanupGeneration;
        if (!QFileInfo::exists(plainPath)) writeWhole(plainPath, plain);
        QString detail = i18n::tr(QStringLiteral("singbox.process_exited_early"));
        bool passed = false;
        try {
            // Bounded: a core that hangs in its check must not hang the connect.
            const CheckRun run = co_await runCheck(binary, plainPath, std::chrono::seconds(10));
            passed = run.passed;
            if (auto line = lastLine(run.standardError)) {
                detail = *line;
            } else if (auto out = lastLine(run.standardOutput)) {
                detail = *out;
            }
            // A passing check clears the configuration: the exit had another cause, which the
            // caller reports; only a failing check is an error of its own.
            kLog.log(passed ? LogLevel::info : LogLevel::error,
                     QStringLiteral("sing-box check: passed=") + boolText(passed) + QStringLiteral(", stderr=") +
                         run.standardError + QStringLiteral(", stdout=") + run.standardOutput);
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("sing-box check failed: ") + errorText(e));
        }
        if (passed) {
            kLog.warning(QStringLiteral("config OK but process exited; clearing cache.db and retrying once"));
            try {
                clearCacheFile();
                if (!QFileInfo::exists(plainPath)) writeWhole(plainPath, plain);
                co_await startStep(binary, plainPath);
                co_await sleepMs(1500);
                if (co_await checkRunning()) {
                    kLog.info(QStringLiteral("recovered after cache.db cleanup"));
                    co_return;
                }
            } catch (const std::exception& e) {
                kLog.error(QStringLiteral("retry after cache cleanup failed: ") + errorText(e));
            }
        }
        throw failure(EngineError::Kind::EarlyExit, QStringLiteral("singbox.start_failed_detail"), {detail});
    } catch (...) {
        ++m_configCleanupGeneration;
        removeQuietly(plainPath);
        throw;
    }
}

QCoro::Task<SingboxService::CoreProbe> SingboxService::probeCore() {
    std::optional<bool> serviceCore;
    if (m_startedViaService) {
        serviceCore = co_await SingboxDaemon::coreState();
        if (serviceCore.value_or(false)) co_return CoreProbe{true, true, true};
    }
    const QVariant result = co_await links().channelIsRunning();
    const bool running = result.typeId() == QMetaType::Bool && result.toBool();
    // A service that did not answer has said nothing about its core.
    co_return CoreProbe{running, !m_startedViaService || serviceCore.has_value(), false};
}

bool SingboxService::isLoss(const CoreProbe& probe, int generation) const {
    return !probe.running && probe.definite && m_coreUp && generation == m_lifecycleGeneration;
}

QCoro::Task<bool> SingboxService::isRunning() {
    const auto keep = keepAlive();
    try {
        co_return co_await checkRunning();
    } catch (const ChannelError& e) {
        throw channelError(e, EngineError::Kind::Failed);
    }
}

QCoro::Task<bool> SingboxService::checkRunning() {
    const int generation = m_lifecycleGeneration;
    const CoreProbe probe = co_await probeCore();
    kLog.debug(QStringLiteral("isRunning=") + boolText(probe.running) +
               (probe.viaService ? QStringLiteral(" (daemon)") : QString()));
    // Whoever asked, a definite no about the core handed over is its loss.
    if (isLoss(probe, generation))
        detached_task::start(loseCore(i18n::tr(QStringLiteral("singbox.core_exited"))),
                             kLog.tagged(QStringLiteral("core loss")));
    co_return probe.running;
}

QCoro::Task<void> SingboxService::confirmCoreRuns() {
    const auto keep = keepAlive();
    if (!m_coreUp) co_return;
    const int generation = m_lifecycleGeneration;
    CoreProbe probe;
    try {
        probe = co_await probeCore();
    } catch (const std::exception& e) {
        // An unanswered question is no proof of a dead core.
        kLog.debug(QStringLiteral("core check unanswered: ") + errorText(e));
        co_return;
    }
    if (isLoss(probe, generation)) co_await loseCore(i18n::tr(QStringLiteral("singbox.core_exited")));
}

void SingboxService::coreExited(int exitCode) {
    if (!m_coreUp) {
        // A start judges an early end of its own core; a stop or reload asked for this one.
        kLog.debug(QStringLiteral("core exit ") + QString::number(exitCode) +
                   QStringLiteral(" while no core was handed over: left to the start or stop under way"));
        return;
    }
    detached_task::start(loseCore(i18n::tr(QStringLiteral("singbox.core_exited_code"), {QString::number(exitCode)})),
                         kLog.tagged(QStringLiteral("core loss")));
}

void SingboxService::markCoreUp(int generation) {
    // A stop or another start asked for meanwhile owns the core now.
    if (generation != m_lifecycleGeneration) return;
    setCoreUp(true);
    // The native layer tells of its core's end; the service tells nothing, so it is asked.
    setServiceWatch(m_startedViaService);
}

void SingboxService::setServiceWatch(bool on) {
    if (!on) {
        if (m_serviceWatch) m_serviceWatch->stop();
        return;
    }
    if (!m_serviceWatch) {
        m_serviceWatch = new QTimer(this);
        QObject::connect(m_serviceWatch, &QTimer::timeout, this, [this] {
            if (m_watchAsking) return;
            m_watchAsking = true;
            detached_task::start(
                [](SingboxService* engine) -> QCoro::Task<void> {
                    struct Done {
                        SingboxService* engine;
                        ~Done() { engine->m_watchAsking = false; }
                    } done{engine};
                    co_await engine->confirmCoreRuns();
                }(this),
                kLog.tagged(QStringLiteral("service core check")));
        });
    }
    m_serviceWatch->start(m_options.serviceWatchMs);
}

void SingboxService::setCoreUp(bool up) {
    if (m_coreUp == up) return;
    m_coreUp = up;
    emit runningChanged(up);
}

QCoro::Task<void> SingboxService::waitForLossCleanup() {
    while (m_lossCleanup) co_await qCoro(this, &SingboxService::lossHandled);
}

QCoro::Task<void> SingboxService::announceLoss(QString reason, int generation) {
    // First the proxy: a setting that names a port where nothing listens cuts the user off.
    if (m_systemProxySet) {
        try {
            co_await clearSystemProxy();
        } catch (const std::exception& e) {
            kLog.warning(QStringLiteral("system proxy clear after the core's loss failed: ") + errorText(e));
        }
    }
    if (generation == m_lifecycleGeneration) emit coreLost(reason);
}

QCoro::Task<void> SingboxService::loseCore(QString reason) {
    const auto keep = keepAlive();
    if (!m_coreUp) co_return;
    setCoreUp(false);
    const int generation = ++m_lifecycleGeneration;
    setServiceWatch(false);
    m_lossCleanup = true;
    struct CleanupMark {
        SingboxService* engine;
        ~CleanupMark() {
            engine->m_lossCleanup = false;
            emit engine->lossHandled();
        }
    } mark{this};
    kLog.warning(QStringLiteral("the core ended without being asked to: ") + reason);
    links().stopTrafficMonitor();
    co_await announceLoss(reason, generation);

    const bool wasTun = m_tunCoreActive;
    m_tunCoreActive = false;
    if (m_startedViaService) {
        // The service still holds what its core left behind; the stop releases it.
        try {
            co_await SingboxDaemon::stop(std::chrono::seconds(20));
        } catch (const std::exception& e) {
            kLog.warning(QStringLiteral("daemon stop after the core's loss failed: ") + errorText(e));
        }
        m_startedViaService = false;
    }
    // A TUN core that died took its adapter down without the graceful steps.
    if (wasTun) noteTunTeardown();
    ++m_configCleanupGeneration;
    removePlainCopies();
}

QCoro::Task<void> SingboxService::stop(bool sweepElevatedOrphans) {
    const auto keep = keepAlive();
    // Asked for: whatever the core does from here is no loss.
    setCoreUp(false);
    ++m_lifecycleGeneration;
    setServiceWatch(false);
    co_await waitForLossCleanup();
    links().stopTrafficMonitor();
    const bool wasTun = m_tunCoreActive;
    m_tunCoreActive = false;
    kLog.debug(QStringLiteral("stop called"));
    co_await SingboxMacDns::restore();
    bool graceful = false;
    if (co_await SingboxDaemon::isAvailable()) {
        try {
            graceful = co_await SingboxDaemon::stop(std::chrono::seconds(20));
        } catch (const std::exception& e) {
            kLog.warning(QStringLiteral("daemon stop failed: ") + errorText(e));
            graceful = false;
        }
        m_startedViaService = false;
    }
    // No core runs after a stop, so its plain configuration has no reader left; this also
    // removes copies a crash left behind, since the start-up stops first.
    ++m_configCleanupGeneration;
    removePlainCopies();
    try {
        co_await links().channelStop();
    } catch (const ChannelError& e) {
        throw channelError(e, EngineError::Kind::Failed);
    }
    co_await killOrphanedDesktopProcesses(sweepElevatedOrphans);
    if (wasTun && !graceful) noteTunTeardown();
    kLog.debug(QStringLiteral("stop done"));
}

QCoro::Task<void> SingboxService::setSystemProxy() {
    const auto keep = keepAlive();
    // Without a core the port names nothing that listens: the user would be cut off.
    if (!m_coreUp) throw failure(EngineError::Kind::NotRunning, QStringLiteral("singbox.not_running"));
    co_await system_proxy_owner::set(QStringLiteral("127.0.0.1"), m_inboundPort);
    m_systemProxySet = true;
}

QCoro::Task<void> SingboxService::clearSystemProxy() {
    const auto keep = keepAlive();
    // Only the client's own setting ends, and what the user had before it comes back; the
    // ports tell the client's own when nothing records what it wrote.
    std::vector<std::pair<int, int>> ours = {
        {m_options.inboundPortBase, m_options.inboundPortBase + kPortsSearched - 1},
        {m_options.clashApiPortBase, m_options.clashApiPortBase + kPortsSearched - 1}};
    co_await system_proxy_owner::clearOwn(std::move(ours));
    m_systemProxySet = false;
}

QCoro::Task<void> SingboxService::stopCoreForExit() {
    const auto keep = keepAlive();
    if (co_await SingboxDaemon::isAvailable()) {
        try {
            co_await SingboxDaemon::stop(std::chrono::milliseconds(kDaemonStopForExitMs));
            m_startedViaService = false;
        } catch (const std::exception& e) {
            kLog.warning(QStringLiteral("daemon stop (exit): ") + errorText(e));
        }
    }
    co_await links().channelStop();
    ++m_configCleanupGeneration;
    removePlainCopies();
}

QCoro::Task<void> SingboxService::shutdownForExit() {
    const auto keep = keepAlive();
    m_exitCleanedUp = true;
    QElapsedTimer clock;
    clock.start();
    try {
        setCoreUp(false);
        ++m_lifecycleGeneration;
        setServiceWatch(false);
        links().stopTrafficMonitor();
        m_tunCoreActive = false;
        // Bounded: a hung native layer must not keep the system proxy pointing at a core
        // that is about to die.
        co_await exit_cleanup::waitBounded([]() -> QCoro::Task<void> { co_await links().channelQuitting(); },
                                           std::chrono::milliseconds(kQuittingLimitMs));
        using std::chrono::milliseconds;
        static_assert(std::chrono::milliseconds(kQuittingLimitMs + kProxyStepLimitMs + kCoreStepLimitMs) <
                          app_exit::kShutdownLimit - std::chrono::milliseconds(400),
                      "the exit's steps run in series and must leave time for the report");
        // The system proxy is cleared before the core goes: a proxy left pointing at a core
        // that has already ended cuts the user off. The core step starts once the proxy
        // step has ended, in time or not.
        QList<exit_cleanup::TimedStep> first;
        first.append({QStringLiteral("proxy"), milliseconds(kProxyStepLimitMs), [this] { return clearSystemProxy(); }});
        first.append({QStringLiteral("dns"), milliseconds(kProxyStepLimitMs),
                      []() -> QCoro::Task<void> { co_await SingboxMacDns::restore(); }});
        QList<exit_cleanup::StepEntry> entries = co_await exit_cleanup::runTimedSteps(std::move(first));
        QList<exit_cleanup::TimedStep> second;
        second.append({QStringLiteral("core"), milliseconds(kCoreStepLimitMs), [this] { return stopCoreForExit(); }});
        entries += co_await exit_cleanup::runTimedSteps(std::move(second));
        const QString report = exit_cleanup::formatReport(clock.elapsed(), entries);
        kLog.info(QStringLiteral("exit cleanup ") + report);
        try {
            Preferences::instance().setString(QStringLiteral("last_exit_report"), report);
        } catch (const std::exception&) {
        }
    } catch (const std::exception& e) {
        kLog.error(QStringLiteral("exit cleanup error: ") + errorText(e));
    }
}

QCoro::Task<void> SingboxService::logLastExitReport() {
    try {
        const auto report = Preferences::instance().getString(QStringLiteral("last_exit_report"));
        if (!report) co_return;
        kLog.info(QStringLiteral("last exit cleanup ") + *report);
        Preferences::instance().remove(QStringLiteral("last_exit_report"));
    } catch (const std::exception&) {
    }
}
