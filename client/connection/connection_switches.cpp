// The two routing switches the home screen and the tray share: the system proxy and enhanced
// mode, with the offer to install the privileged service.
#include "connection/connection.h"

#include "connection/connection_engine.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/off_loop.h"
#include "services/preferences.h"
#include "services/singbox/engine_error.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"

using connection_flow::detach;

namespace {

const app_logger::LogArea kLog("Home");

QString failureText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

// The list a restart hands the engine, and its fingerprint.
struct StartList {
    NodeList nodes;
    QString fingerprint;
};

// Both are made off the event loop in one go, from the list the connection holds (never changed
// in place): for thousands of records the copy is a stall of its own, as the fingerprint is.
QCoro::Task<StartList> startListOffLoop(std::shared_ptr<const NodeList> nodes) {
    return off_loop::run(Connection::kFingerprintWork, [nodes = std::move(nodes)] {
        return StartList{*nodes, Connection::fingerprintOf(*nodes)};
    });
}

}  // namespace

void Connection::setSystemProxy(bool on) {
    m_switches.systemProxy = on;
    notify(Area::switches);
}

QCoro::Task<void> Connection::toggleHttpProxy() {
    // A switch over no core would name a port nothing listens on.
    if (!connected()) co_return;
    QPointer<Connection> self(this);
    const int session = m_session;
    m_switches.systemProxy = !m_switches.systemProxy;
    notify(Area::switches);
    // One call at a time: a set and a clear racing each other could leave the system opposite
    // to the switch. The running call applies the switch's latest state when it returns.
    if (m_switches.proxyBusy) co_return;
    m_switches.proxyBusy = true;
    std::optional<bool> applied;
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    for (;;) {
        const bool wanted = m_switches.systemProxy;
        if (applied && *applied == wanted) break;
        std::optional<QString> failure;
        try {
            if (wanted) co_await engine.setSystemProxy();
            else co_await engine.clearSystemProxy();
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!self) co_return;
        if (sessionEnded(session)) {
            // The sign-out clears the proxy; one set on its way back does not stay.
            if (!failure && wanted) {
                try {
                    co_await engine.clearSystemProxy();
                } catch (const std::exception&) {
                }
            }
            co_return;
        }
        if (failure) {
            kLog.warning(QStringLiteral("system proxy %1 failed: %2")
                             .arg(wanted ? QStringLiteral("set") : QStringLiteral("clear"), *failure));
            if (m_switches.systemProxy == wanted) {
                m_switches.systemProxy = !wanted;
                notify(Area::switches);
            }
            m_switches.proxyBusy = false;
            // The engine sets no proxy over a core that is not up: one that has ended
            // without news of it leaves the screen not connected.
            if (wanted) co_await followCoreGone();
            co_return;
        }
        applied = wanted;
    }
    m_switches.proxyBusy = false;
    notify(Area::switches);
}

QString Connection::tunFailureMessage(const std::exception& error) {
    switch (EngineError::kindOf(error)) {
    case EngineError::Kind::ElevationDeclined: return i18n::tr(QStringLiteral("home.admin_required"));
    // A core that would not start, did not answer its start or did not stay up: the engine's
    // text says why.
    case EngineError::Kind::StartRefused:
    case EngineError::Kind::TimedOut:
    case EngineError::Kind::EarlyExit: return QString::fromUtf8(error.what());
    default: return i18n::tr(QStringLiteral("home.toggle_failed"));
    }
}

QCoro::Task<void> Connection::toggleTunMode() {
    if (!connected() || m_switches.tunToggling) co_return;
    QPointer<Connection> self(this);
    const int session = m_session;
    m_switches.tunToggling = true;
    // The switch shows what runs: it moves once the core in the other mode is up.
    const bool wanted = !m_switches.tunCore;
    notify(Area::switches);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;

    std::optional<QString> failure;
    QString toast;
    try {
        if (wanted) {
            const ServiceOffer offer = co_await promptInstallDaemonIfNeeded();
            if (!self || sessionEnded(session)) co_return;
            // Without the service the core can still run in TUN mode when the client itself
            // may bring up the adapter; otherwise a restart would only take the connection
            // down to fail.
            bool stays = offer == ServiceOffer::declined;
            if (offer == ServiceOffer::installFailed) {
                stays = !co_await engine.tunStartPossible();
                if (!self || sessionEnded(session)) co_return;
            }
            if (stays) {
                m_switches.tunToggling = false;
                notify(Area::switches);
                AppToast::info(this, i18n::tr(QStringLiteral("home.service_declined")));
                co_return;
            }
        }
        if (m_switches.systemProxy) {
            co_await engine.clearSystemProxy();
            if (!self || sessionEnded(session)) co_return;
        }
        // Before the stop, so no polling loop of the old core can take the stop for a crash.
        endLoops();
        setPhase(Phase::starting);
        co_await engine.stop();
        if (!self || sessionEnded(session)) co_return;
        const std::optional<QString> fingerprint = co_await applyCurrentNodes(engine, wanted, session);
        if (!self || !fingerprint) co_return;
        if (sessionEnded(session)) {
            co_await stopOrphan(hold);
            co_return;
        }
        core().setTunMode(wanted);
        m_switches.tunCore = wanted;
        m_subscription.appliedFingerprint = *fingerprint;
        setPhase(Phase::connected);
        notify(Area::switches);
        if (m_switches.systemProxy) {
            co_await engine.setSystemProxy();
            if (!self || sessionEnded(session)) co_return;
        }
        detach(fetchSelectorInfo(), "selector polling");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        toast = tunFailureMessage(e);
    }
    if (!self || sessionEnded(session)) co_return;
    if (failure) {
        kLog.warning(QStringLiteral("enhanced mode switch failed: ") + app_logger::redact(*failure));
        core().setTunMode(!wanted);
        // The failure may have come before or after the stop: the core's real state decides.
        const bool running = co_await connection_flow::coreRuns(engine);
        if (!self || sessionEnded(session)) co_return;
        if (running) {
            setPhase(Phase::connected);
            if (m_switches.systemProxy) {
                try {
                    co_await engine.setSystemProxy();
                } catch (const std::exception&) {
                }
                if (!self || sessionEnded(session)) co_return;
            }
        } else {
            co_await restorePreviousCore();
            if (!self || sessionEnded(session)) co_return;
        }
        AppToast::error(this, toast);
    }
    m_switches.tunToggling = false;
    notify(Area::switches);
}

QCoro::Task<void> Connection::restorePreviousCore() {
    QPointer<Connection> self(this);
    const int session = m_session;
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    const bool tun = m_switches.tunCore;
    std::optional<QString> fingerprint;
    std::optional<QString> failure;
    try {
        fingerprint = co_await applyCurrentNodes(engine, tun, session);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return;
    // Gone before the start: nothing was started.
    if (!fingerprint && !failure) co_return;
    if (sessionEnded(session)) {
        if (!failure) co_await stopOrphan(hold);
        co_return;
    }
    if (!failure) {
        m_subscription.appliedFingerprint = *fingerprint;
        setPhase(Phase::connected);
        if (m_switches.systemProxy) {
            try {
                co_await engine.setSystemProxy();
            } catch (const std::exception& e) {
                kLog.warning(QStringLiteral("system proxy set failed: ") + failureText(e));
            }
            if (!self) co_return;
        }
        detach(fetchSelectorInfo(), "selector polling");
        co_return;
    }
    kLog.warning(QStringLiteral("previous connection not restored: ") + *failure);
    // No proxy left on a dead port, but the switch keeps its state: the retry the card offers
    // sets it again over the core it starts.
    const bool proxyWanted = m_switches.systemProxy;
    co_await followCoreAfterFailure();
    if (!self || sessionEnded(session)) co_return;
    if (proxyWanted && !m_switches.systemProxy) setSystemProxy(true);
    if (!connected()) showEngineFailure(*failure);
}

QCoro::Task<std::optional<QString>> Connection::applyCurrentNodes(connection_engine::Engine& engine, bool tun,
                                                                  int session) {
    QPointer<Connection> self(this);
    StartList list = co_await startListOffLoop(m_subscription.nodes);
    if (!self || sessionEnded(session)) co_return std::nullopt;
    const bool reusePorts = true;
    co_await engine.connectWithNodes(std::move(list.nodes), tun, reusePorts);
    co_return std::move(list.fingerprint);
}

QCoro::Task<Connection::ServiceOffer> Connection::promptInstallDaemonIfNeeded() {
    QPointer<Connection> self(this);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    bool available = false;
    try {
        available = co_await engine.daemonAvailable();
    } catch (const std::exception&) {
        available = false;
    }
    if (available) co_return ServiceOffer::available;
    if (!self) co_return ServiceOffer::notOffered;
    if (Preferences::instance().getBool(QStringLiteral("daemon_prompt_declined")).value_or(false))
        co_return ServiceOffer::notOffered;

    std::optional<bool> confirmed;
    // A copy: the offer's own state stays with this flow while the sheet is open.
    const InstallOffer offer = m_installOffer;
    if (offer) confirmed = co_await offer();
    if (!self) co_return ServiceOffer::declined;
    if (!confirmed || !*confirmed) {
        Preferences::instance().setBool(QStringLiteral("daemon_prompt_declined"), true);
        co_return ServiceOffer::declined;
    }
    std::optional<QString> failure;
    try {
        co_await engine.installDaemon();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return ServiceOffer::installFailed;
    if (failure) {
        kLog.warning(QStringLiteral("daemon install failed: ") + *failure);
        AppToast::error(this, *failure);
        co_return ServiceOffer::installFailed;
    }
    AppToast::success(this, i18n::tr(QStringLiteral("settings.service_installed_toast")));
    co_return ServiceOffer::installed;
}
