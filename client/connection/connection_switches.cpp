// The two routing switches the home screen and the tray share: the system proxy and enhanced
// mode, with the offer to install the privileged service.
#include "connection/connection.h"

#include "connection/connection_engine.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/engine_error.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"

using connection_flow::detach;

namespace {

const app_logger::LogArea kLog("Home");

QString failureText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

bool Connection::tunEnabled() const { return core().tunEnabled(); }

void Connection::setSystemProxy(bool on) {
    m_systemProxy = on;
    notify(Area::switches);
}

QCoro::Task<void> Connection::toggleHttpProxy() {
    QPointer<Connection> self(this);
    m_systemProxy = !m_systemProxy;
    notify(Area::switches);
    // One call at a time: a set and a clear racing each other could leave the system opposite
    // to the switch. The running call applies the switch's latest state when it returns.
    if (m_proxyBusy) co_return;
    m_proxyBusy = true;
    std::optional<bool> applied;
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    for (;;) {
        const bool wanted = m_systemProxy;
        if (applied && *applied == wanted) break;
        std::optional<QString> failure;
        try {
            if (wanted) co_await engine.setSystemProxy();
            else co_await engine.clearSystemProxy();
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!self) co_return;
        if (failure) {
            kLog.warning(QStringLiteral("system proxy %1 failed: %2")
                             .arg(wanted ? QStringLiteral("set") : QStringLiteral("clear"), *failure));
            if (m_systemProxy == wanted) {
                m_systemProxy = !wanted;
                notify(Area::switches);
            }
            m_proxyBusy = false;
            // The engine sets no proxy over a core that is not up: one that has ended
            // without news of it leaves the screen not connected.
            if (wanted) co_await followCoreGone();
            co_return;
        }
        applied = wanted;
    }
    m_proxyBusy = false;
    syncTrayState();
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
    if (!m_connected || m_tunToggling) co_return;
    QPointer<Connection> self(this);
    m_tunToggling = true;
    const bool wanted = !core().tunEnabled();
    core().setTunMode(wanted);
    notify(Area::switches);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;

    std::optional<QString> failure;
    QString toast;
    try {
        if (wanted) {
            const ServiceOffer offer = co_await promptInstallDaemonIfNeeded();
            if (!self) co_return;
            if (offer == ServiceOffer::declined) {
                // The user said no to the service just now: nothing changes, and they learn why
                // the switch stays off.
                core().setTunMode(false);
                m_tunToggling = false;
                notify(Area::switches);
                AppToast::info(this, i18n::tr(QStringLiteral("home.service_declined")));
                syncTrayState();
                co_return;
            }
        }
        if (m_systemProxy) {
            co_await engine.clearSystemProxy();
            if (!self) co_return;
        }
        // Before the stop, so no polling loop of the old core can take the stop for a crash.
        endLoops();
        co_await engine.stop();
        if (!self) co_return;
        const NodeList nodes = m_nodes;
        const bool tun = wanted;
        const bool reusePorts = true;
        co_await engine.connectWithNodes(nodes, tun, reusePorts);
        if (!self) co_return;
        markConnected();
        m_appliedFingerprint = fingerprintOf(m_nodes);
        notify(Area::phase);
        if (m_systemProxy) {
            co_await engine.setSystemProxy();
            if (!self) co_return;
        }
        detach(fetchSelectorInfo(), "selector polling");
        syncTrayState();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        toast = tunFailureMessage(e);
    }
    if (!self) co_return;
    if (failure) {
        kLog.warning(QStringLiteral("enhanced mode switch failed: ") + app_logger::redact(*failure));
        core().setTunMode(!wanted);
        // The failure may have come before or after the stop: the core's real state decides.
        const bool running = co_await connection_flow::coreRuns(engine);
        if (!self) co_return;
        if (running) {
            if (m_connected && m_systemProxy) {
                try {
                    co_await engine.setSystemProxy();
                } catch (const std::exception&) {
                }
                if (!self) co_return;
            }
        } else {
            co_await restorePreviousCore();
            if (!self) co_return;
        }
        notify(Area::switches);
        AppToast::error(this, toast);
        syncTrayState();
    }
    m_tunToggling = false;
    notify(Area::switches);
}

QCoro::Task<void> Connection::restorePreviousCore() {
    QPointer<Connection> self(this);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    std::optional<QString> failure;
    try {
        const NodeList nodes = m_nodes;
        const bool tun = core().tunEnabled();
        const bool reusePorts = true;
        co_await engine.connectWithNodes(nodes, tun, reusePorts);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return;
    if (!failure) {
        markConnected();
        m_appliedFingerprint = fingerprintOf(m_nodes);
        notify(Area::phase);
        if (m_systemProxy) {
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
    const bool proxyWanted = m_systemProxy;
    co_await followCoreAfterFailure();
    if (!self) co_return;
    if (proxyWanted && !m_systemProxy) setSystemProxy(true);
    if (!m_connected) showEngineFailure(*failure);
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
