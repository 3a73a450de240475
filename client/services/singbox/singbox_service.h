#pragma once
// The core's lifecycle: ports, configuration test, the two configuration files, the start
// through the privileged service or the native layer with a settle test and one recovery,
// the running test, stop, reload and restart; the system proxy and the exit clean-up.
#include "models/node_record.h"
#include "services/singbox/engine_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// One engine per client: the session owns it and hands it to whatever needs the core (the
// home screen, the tray, the exit, the settings pages that reload it); tests make their own.
// What it tells of its own accord comes as signals. An engine made shared (as the session's
// is) stays alive while a step of its own still runs, so a session that ends while a start is
// under way leaves no step running on a freed engine.
class SingboxService : public QObject, public std::enable_shared_from_this<SingboxService> {
    Q_OBJECT

public:
    // What an engine is given once, when it is made.
    struct Options {
        // Where the searches for free ports begin (20 ports each): the mixed inbound's and the
        // Clash API's. Tests that run cores side by side give each engine ranges of its own.
        int inboundPortBase = 12450;
        int clashApiPortBase = 12440;
        // How often a core run by the privileged service is asked after (it tells nothing itself).
        int serviceWatchMs = 3000;
    };

    // The names of the work it does off the event loop, for off_loop's observer: building the
    // core's document, and writing it (the check copy, the sealed file and the plain copy).
    static constexpr char kBuildWork[] = "core configuration build";
    static constexpr char kWriteWork[] = "core configuration write";

    explicit SingboxService(QObject* parent = nullptr);
    explicit SingboxService(Options options, QObject* parent = nullptr);
    ~SingboxService() override;

    const Options& options() const { return m_options; }
    // The nodes of the last connect, which a restart starts again; none before the first.
    const std::shared_ptr<const NodeList>& lastNodes() const { return m_lastNodes; }
    // Enhanced mode (TUN) is wanted: a restart brings up a TUN core.
    bool tunEnabled() const { return m_tunEnabled; }
    // The mixed inbound's port and the Clash API's address, of the last start (before any, the
    // bases the searches begin at).
    int inboundPort() const { return m_inboundPort; }
    const QString& clashApiAddress() const { return m_clashApiAddress; }
    // The core that runs is a TUN core, and whether the privileged service runs it.
    bool tunCoreActive() const { return m_tunCoreActive; }
    bool startedViaService() const { return m_startedViaService; }
    // When a TUN core last went down without its graceful steps (a TUN start waits until 3 s
    // have passed since then).
    const std::optional<QDateTime>& lastTunTeardownAt() const { return m_lastTunTeardownAt; }
    // A core this engine started runs and has been handed over: false from the moment a stop,
    // a start or the core's own end begins until the next start has settled.
    bool coreUp() const { return m_coreUp; }
    // The system proxy names this engine's inbound (set by setSystemProxy, until a clear).
    bool systemProxySet() const { return m_systemProxySet; }

    // Whether enhanced mode is wanted, for the next start (a connect takes its own choice).
    void setTunMode(bool on) { m_tunEnabled = on; }
    // The routing mode every later start begins in (empty: the core's own default).
    const QString& routingMode() const { return m_routingMode; }
    void setRoutingMode(QString mode) { m_routingMode = std::move(mode); }

    // The steps fail with an EngineError: a kind to act on and the user's text.
    QCoro::Task<void> connectWithNodes(NodeList nodes, bool tun, bool reuseCurrentPorts = false);
    QCoro::Task<void> reloadRunningCore(NodeList nodes, bool tun);
    QCoro::Task<bool> restartCore();
    QCoro::Task<bool> isRunning();
    QCoro::Task<void> stop(bool sweepElevatedOrphans = false);
    // The document as UTF-8, as the builder wrote it: a big one is never copied into UTF-16.
    QCoro::Task<void> checkConfig(QByteArray configJson);
    QCoro::Task<void> startWithConfig(QByteArray configJson);

    QCoro::Task<void> setSystemProxy();
    QCoro::Task<void> clearSystemProxy();
    QCoro::Task<void> shutdownForExit();
    static QCoro::Task<void> logLastExitReport();

    // The native layer's word that the core it started ended by itself.
    void coreExited(int exitCode);
    // Asks whether the handed-over core still runs; a definite no is its loss.
    QCoro::Task<void> confirmCoreRuns();

    // The configuration path ("config.json" in the application-support folder).
    static QString configPath();
    // Deletes the plain copies (".tmp", ".check"), which hold node and proxy credentials.
    static void removePlainCopies();
    // Limits of the exit's steps, which run one after another (tests shorten nothing; they are
    // here to be named in one place). Together, with the service's own stop inside the core
    // step, they end before the 6 s the exit waits, so the report is always written.
    static constexpr int kQuittingLimitMs = 1000;
    static constexpr int kProxyStepLimitMs = 2000;
    static constexpr int kCoreStepLimitMs = 2500;
    static constexpr int kDaemonStopForExitMs = 2000;

    // Part of the private steps, reachable for tests of their edge cases.
    static int findFreePort(int base, std::optional<int> exclude = std::nullopt);
    static std::optional<QString> lastLine(const QString& text);
    // The port of an address; the Clash API's base when it names none.
    int clashApiPortOf(const QString& address) const;

signals:
    // The core that ran has ended without being asked to: the engine has cleared the system
    // proxy it had set and let go of the core (TUN included); reason is translated.
    void coreLost(QString reason);
    // The engine's clean-up after a lost core has ended (its stops and starts wait for it).
    void lossHandled();
    // A restart asked of the engine has brought the core back up.
    void coreRestarted();
    // The core is handed over (true) or no longer (false): coreUp changed.
    void runningChanged(bool running);

private:
    // The engine's own hold on itself for the length of a step (empty for an engine on the
    // stack, which its maker keeps alive).
    std::shared_ptr<SingboxService> keepAlive() { return weak_from_this().lock(); }
    QCoro::Task<void> connectWithList(std::shared_ptr<const NodeList> kept, bool tun, bool reuseCurrentPorts);
    QCoro::Task<void> startWithFixedPorts(std::shared_ptr<const NodeList> nodes, int inbound, int clashApi);
    QCoro::Task<void> waitForTunCleanupIfNeeded();
    QCoro::Task<std::optional<QString>> runConfigCheck(QByteArray configJson);
    QString getConfigKey();
    QCoro::Task<QByteArray> buildConfig(std::shared_ptr<const NodeList> nodes, bool tun, int inbound, int clashApi);
    QCoro::Task<void> startStep(QString binaryPath, QString plainPath);
    void scheduleDeletion(const QString& plainPath);
    QCoro::Task<QString> prepareCacheFile();
    void clearCacheFile();
    QCoro::Task<void> killOrphanedDesktopProcesses(bool allowElevation);
    QCoro::Task<void> stopCoreForExit();
    void setCoreUp(bool up);
    void markCoreUp(int generation);
    QCoro::Task<void> loseCore(QString reason);
    QCoro::Task<void> waitForLossCleanup();
    void setServiceWatch(bool on);
    QCoro::Task<void> announceLoss(QString reason, int generation);
    // One question to the core: whether it runs, whether the answer is definite (a service
    // that did not answer says nothing), and whether the service gave it.
    struct CoreProbe {
        bool running = false;
        bool definite = false;
        bool viaService = false;
    };
    QCoro::Task<CoreProbe> probeCore();
    // The running test without the public one's translation of channel errors (the start
    // judges those itself).
    QCoro::Task<bool> checkRunning();
    bool isLoss(const CoreProbe& probe, int generation) const;

    // A TUN core went down without its graceful steps (its adapter goes away later).
    void noteTunTeardown(QDateTime at = QDateTime::currentDateTime());

    // Tests hold a core as up that they did not start, and date an earlier TUN teardown
    // (support/engine_access.h).
    friend struct EngineTestAccess;

    const Options m_options;
    // Never changed in place: the configuration build reads it off the event loop.
    std::shared_ptr<const NodeList> m_lastNodes;
    bool m_tunEnabled = false;
    QString m_routingMode;
    int m_inboundPort;
    QString m_clashApiAddress;
    bool m_tunCoreActive = false;
    bool m_startedViaService = false;
    std::optional<QDateTime> m_lastTunTeardownAt;
    // Moves with every start, stop and loss: a pending deletion of a plain copy acts only while
    // it still holds the value its start gave it.
    int m_configCleanupGeneration = 0;
    // Set by the exit clean-up: a flow still running then must not start a core (and write
    // its plain copy) that nothing would stop.
    bool m_exitCleanedUp = false;
    std::optional<QString> m_activeCachePath;
    std::optional<QString> m_cachedConfigKey;
    bool m_coreUp = false;
    bool m_systemProxySet = false;
    // Moves with every stop, start and loss, so that news about a core reaching the engine
    // after the client has asked something else of it is known as stale.
    int m_lifecycleGeneration = 0;
    // The clean-up after a lost core runs; a stop or a start waits for it to end.
    bool m_lossCleanup = false;
    // A question of the service watch is under way (the next tick does not ask again).
    bool m_watchAsking = false;
    // Asks after a core the service runs; made on first use.
    QTimer* m_serviceWatch = nullptr;
};

// The platform hook for the DNS settings the core may change; nothing to restore here.
class SingboxMacDns {
public:
    static QCoro::Task<void> restore() { co_return; }
};
