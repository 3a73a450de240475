// The two routing switches of the connect card and the tray: the system proxy and enhanced
// mode, with the offer to install the privileged service.
#include "screens/dash/home/home_engine.h"
#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_page_state.h"
#include "services/app_logger.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

namespace {
const app_logger::LogArea kLog("Home");
}  // namespace

using home_flow::detach;

namespace {

QString failureText(const std::exception& e) {
    return app_logger::redact(QString::fromUtf8(e.what()));
}

QString withoutExceptionPrefix(QString text) {
    const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0) text.remove(at, prefix.size());
    return text;
}

// Whether a core runs; a question that fails counts as no: a proxy pointing nowhere is the
// worse mistake.
QCoro::Task<bool> coreRuns(home_engine::HomeEngine& engine) {
    try {
        co_return co_await engine.isRunning();
    } catch (const std::exception&) {
        co_return false;
    }
}

}  // namespace

QCoro::Task<void> HomePageState::toggleHttpProxy() {
    QPointer<HomePageState> self(this);
    m_systemProxy = !m_systemProxy;
    rebuild();
    // One call at a time: a set and a clear racing each other could leave the system opposite
    // to the switch. The running call applies the switch's latest state when it returns.
    if (m_proxyBusy) co_return;
    m_proxyBusy = true;
    std::optional<bool> applied;
    home_engine::HomeEngine& engine = home_engine::engine();
    for (;;) {
        const bool wanted = m_systemProxy;
        if (applied && *applied == wanted) break;
        std::optional<QString> failure;
        try {
            if (wanted)
                co_await engine.setSystemProxy();
            else
                co_await engine.clearSystemProxy();
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!self) co_return;
        if (failure) {
            kLog.warning(
                QStringLiteral("system proxy %1 failed: %2")
                    .arg(wanted ? QStringLiteral("set") : QStringLiteral("clear"), *failure));
            if (m_systemProxy == wanted) {
                m_systemProxy = !wanted;
                rebuild();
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

QString HomePageState::tunFailureMessage(const QString& error) {
    if (error.contains(QStringLiteral("取消了授权")))
        return i18n::tr(QStringLiteral("home.admin_required"));
    if (error.contains(QStringLiteral("sing-box 启动失败"))) return withoutExceptionPrefix(error);
    return i18n::tr(QStringLiteral("home.toggle_failed"));
}

QCoro::Task<void> HomePageState::followCoreAfterFailure() {
    QPointer<HomePageState> self(this);
    home_engine::HomeEngine& engine = home_engine::engine();
    const bool running = co_await coreRuns(engine);
    if (!self) co_return;
    if (running) {
        markConnected();
        rebuild();
        co_return;
    }
    m_connected = false;
    // Every loop of the dead core ends here.
    ++m_selectorEpoch;
    rebuild();
    if (m_systemProxy) {
        try {
            co_await engine.clearSystemProxy();
        } catch (const std::exception& e) {
            kLog.warning(QStringLiteral("system proxy clear failed: ") + failureText(e));
        }
        if (!self) co_return;
        m_systemProxy = false;
        rebuild();
    }
    syncTrayState();
}

QCoro::Task<void> HomePageState::followCoreGone() {
    QPointer<HomePageState> self(this);
    co_await followCoreAfterFailure();
    // Nothing asked for its end: the card says so and offers the retry (the engine's own
    // word, with the exit code, replaces this when it comes).
    if (self && !m_connected && !m_engineFailure) showEngineFailure(i18n::tr(QStringLiteral("singbox.core_exited")));
}

QCoro::Task<void> HomePageState::toggleTunMode() {
    if (!m_connected || m_tunToggling) co_return;
    QPointer<HomePageState> self(this);
    m_tunToggling = true;
    const bool wanted = !SingboxService::tunEnabled;
    SingboxService::tunEnabled = wanted;
    rebuild();
    home_engine::HomeEngine& engine = home_engine::engine();

    std::optional<QString> failure;
    try {
        if (wanted) {
            co_await promptInstallDaemonIfNeeded();
            if (!self) co_return;
        }
        if (m_systemProxy) {
            co_await engine.clearSystemProxy();
            if (!self) co_return;
        }
        // Before the stop, so no polling loop of the old core can take the stop for a crash.
        ++m_selectorEpoch;
        co_await engine.stop();
        if (!self) co_return;
        const NodeList nodes = m_nodes;
        const bool tun = wanted;
        const bool reusePorts = true;
        co_await engine.connectWithNodes(nodes, tun, reusePorts);
        if (!self) co_return;
        markConnected();
        m_appliedFingerprint = fingerprintOf(m_nodes);
        rebuild();
        if (m_systemProxy) {
            co_await engine.setSystemProxy();
            if (!self) co_return;
        }
        detach(fetchSelectorInfo(), "selector polling");
        syncTrayState();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure) {
        kLog.warning(QStringLiteral("enhanced mode switch failed: ") +
                         app_logger::redact(*failure));
        // The failure may have come before or after the stop: the core's real state decides
        // whether the proxy goes back on or off.
        const bool running = co_await coreRuns(engine);
        if (!self) co_return;
        if (running && m_connected && m_systemProxy) {
            try {
                co_await engine.setSystemProxy();
            } catch (const std::exception&) {
            }
            if (!self) co_return;
        } else if (!running) {
            co_await followCoreAfterFailure();
            if (!self) co_return;
        }
        SingboxService::tunEnabled = !wanted;
        rebuild();
        AppToast::error(this, tunFailureMessage(*failure));
        syncTrayState();
    }
    m_tunToggling = false;
    rebuild();
}

QCoro::Task<bool> HomePageState::promptInstallDaemonIfNeeded() {
    QPointer<HomePageState> self(this);
    home_engine::HomeEngine& engine = home_engine::engine();
    bool available = false;
    try {
        available = co_await engine.daemonAvailable();
    } catch (const std::exception&) {
        available = false;
    }
    if (available) co_return true;
    if (!self) co_return false;
    if (Preferences::instance().getBool(QStringLiteral("daemon_prompt_declined")).value_or(false))
        co_return false;

    const Sheet::Kind kind = Sheet::InstallService;
    const std::optional<bool> confirmed =
        co_await SheetPresenter::instance().presentFor<bool>(kind, nullptr);
    if (!self) co_return false;
    if (!confirmed || !*confirmed) {
        Preferences::instance().setBool(QStringLiteral("daemon_prompt_declined"), true);
        co_return false;
    }
    std::optional<QString> failure;
    try {
        co_await engine.installDaemon();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return false;
    if (failure) {
        kLog.warning(QStringLiteral("daemon install failed: ") + *failure);
        AppToast::error(this, withoutExceptionPrefix(*failure));
        co_return false;
    }
    AppToast::success(this, i18n::tr(QStringLiteral("settings.service_installed_toast")));
    co_return true;
}
