#pragma once
// The core's lifecycle: ports, configuration test, the two configuration files, the start
// through the privileged service or the native layer with a settle test and one recovery,
// the running test, stop, reload and restart; the system proxy and the exit clean-up.
#include "models/node_record.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

// The core rejected a generated configuration; what() is the text form.
class SingboxConfigException : public std::runtime_error {
public:
    explicit SingboxConfigException(QString message)
        : std::runtime_error(("SingboxConfigException: " + message).toStdString()), m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// What the engine tells the screens of its own accord.
class SingboxEvents : public QObject {
    Q_OBJECT

signals:
    // The core that ran has ended without being asked to: the engine has cleared the system
    // proxy it had set and let go of the core (TUN included); reason is translated.
    void coreLost(QString reason);
    // The engine's clean-up after a lost core has ended (its stops and starts wait for it).
    void lossHandled();
    // A restart asked of the engine has brought the core back up.
    void coreRestarted();
};

class SingboxService {
public:
    static inline std::optional<NodeList> lastNodes;
    static inline bool tunEnabled = false;
    static inline int inboundPort = 12450;
    static inline QString clashApiAddress = QStringLiteral("127.0.0.1:12440");
    // Where the searches for free ports begin (20 ports each): the mixed inbound's and the
    // Clash API's. Tests that run cores side by side give each process ranges of its own.
    static inline int inboundPortBase = 12450;
    static inline int clashApiPortBase = 12440;
    static inline bool tunCoreActive = false;
    static inline bool startedViaService = false;
    static inline std::optional<QDateTime> lastTunTeardownAt;
    static inline int configCleanupGeneration = 0;
    static inline std::optional<QString> activeCachePath;
    static inline std::optional<QString> cachedConfigKey;
    // A core this engine started runs and has been handed over: false from the moment a stop,
    // a start or the core's own end begins until the next start has settled.
    static inline bool coreUp = false;
    // The system proxy names this engine's inbound (set by setSystemProxy, until a clear).
    static inline bool systemProxySet = false;
    // Moves with every stop, start and loss, so that news about a core reaching the engine
    // after the client has asked something else of it is known as stale.
    static inline int lifecycleGeneration = 0;
    // How often a core run by the privileged service is asked after (it tells nothing itself).
    static inline int serviceWatchMs = 3000;

    static SingboxEvents& events();

    static QCoro::Task<void> connectWithNodes(NodeList nodes, bool tun, bool reuseCurrentPorts = false);
    static QCoro::Task<void> reloadRunningCore(NodeList nodes, bool tun);
    static QCoro::Task<bool> restartCore();
    static QCoro::Task<bool> isRunning();
    static QCoro::Task<void> stop(bool sweepElevatedOrphans = false);
    static QCoro::Task<void> checkConfig(QString configJson);
    static QCoro::Task<void> startWithConfig(QString configJson);

    static QCoro::Task<void> setSystemProxy();
    static QCoro::Task<void> clearSystemProxy();
    static QCoro::Task<void> shutdownForExit();
    static QCoro::Task<void> logLastExitReport();

    // The native layer's word that the core it started ended by itself.
    static void coreExited(int exitCode);
    // Asks whether the handed-over core still runs; a definite no is its loss.
    static QCoro::Task<void> confirmCoreRuns();

    // The configuration path ("config.json" in the application-support folder).
    static QString configPath();
    // Deletes the plain copies (".tmp", ".check"), which hold node and proxy credentials.
    static void removePlainCopies();
    // Limits of the exit (tests shorten nothing; they are here to be named in one place).
    static constexpr int kQuittingLimitMs = 1500;

    // Part of the private steps, reachable for tests of their edge cases.
    static int findFreePort(int base, std::optional<int> exclude = std::nullopt);
    static std::optional<QString> lastLine(const QString& text);
    static int clashApiPortOf(const QString& address);

private:
    static QCoro::Task<void> startWithFixedPorts(NodeList nodes, int inbound, int clashApi);
    static QCoro::Task<void> waitForTunCleanupIfNeeded();
    static QCoro::Task<std::optional<QString>> runConfigCheck(QString configJson);
    static QString getConfigKey();
    static QCoro::Task<std::string> buildConfig(const NodeList& nodes, bool tun, int inbound, int clashApi);
    static QCoro::Task<void> startStep(QString binaryPath, QString plainPath);
    static void scheduleDeletion(const QString& plainPath);
    static QCoro::Task<QString> prepareCacheFile();
    static void clearCacheFile();
    static QCoro::Task<void> killOrphanedDesktopProcesses(bool allowElevation);
    static QCoro::Task<void> stopCoreForExit();
    static void markCoreUp(int generation);
    static QCoro::Task<void> loseCore(QString reason);
    static QCoro::Task<void> waitForLossCleanup();
    static void setServiceWatch(bool on);
    static QCoro::Task<void> announceLoss(QString reason, int generation);
    // One question to the core: whether it runs, whether the answer is definite (a service
    // that did not answer says nothing), and whether the service gave it.
    struct CoreProbe {
        bool running = false;
        bool definite = false;
        bool viaService = false;
    };
    static QCoro::Task<CoreProbe> probeCore();
    static bool isLoss(const CoreProbe& probe, int generation);
};

// The platform hook for the DNS settings the core may change; nothing to restore here.
class SingboxMacDns {
public:
    static QCoro::Task<void> restore() { co_return; }
};
