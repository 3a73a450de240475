// The two routing switches of the connect card and the tray: the system proxy and enhanced
// mode, with the offer to install the privileged service.
#include "screens/dash/home/home_switches.h"

#include "platform/app_logger.h"
#include "screens/dash/home/home_engine.h"
#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_page_state.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/engine_error.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

using home_flow::detach;

namespace {

const app_logger::LogArea kLog("Home");

QString failureText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

HomeSwitches::HomeSwitches(HomePageState* home) : QObject(home), m_home(home) {
    connect(home, &HomePageState::changed, this, &HomeSwitches::changed);
}

void HomeSwitches::systemProxyTapped() {
    if (m_home->connected()) detach(toggleHttpProxy(), "system proxy switch");
}

void HomeSwitches::enhancedModeTapped() {
    if (m_home->connected()) detach(toggleTunMode(), "enhanced mode switch");
}

bool HomeSwitches::tunEnabled() const { return m_home->core().tunEnabled; }

void HomeSwitches::setSystemProxy(bool on) {
    m_systemProxy = on;
    m_home->rebuild();
}

QCoro::Task<void> HomeSwitches::toggleHttpProxy() {
    QPointer<HomeSwitches> self(this);
    m_systemProxy = !m_systemProxy;
    m_home->rebuild();
    // One call at a time: a set and a clear racing each other could leave the system opposite
    // to the switch. The running call applies the switch's latest state when it returns.
    if (m_proxyBusy) co_return;
    m_proxyBusy = true;
    std::optional<bool> applied;
    const std::shared_ptr<home_engine::HomeEngine> hold = m_home->services();
    home_engine::HomeEngine& engine = *hold;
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
                m_home->rebuild();
            }
            m_proxyBusy = false;
            // The engine sets no proxy over a core that is not up: one that has ended
            // without news of it leaves the screen not connected.
            if (wanted) co_await m_home->followCoreGone();
            co_return;
        }
        applied = wanted;
    }
    m_proxyBusy = false;
    m_home->selector()->syncTrayState();
}

QString HomeSwitches::tunFailureMessage(const std::exception& error) {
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

QCoro::Task<void> HomeSwitches::toggleTunMode() {
    if (!m_home->connected() || m_tunToggling) co_return;
    QPointer<HomeSwitches> self(this);
    m_tunToggling = true;
    const bool wanted = !m_home->core().tunEnabled;
    m_home->core().tunEnabled = wanted;
    m_home->rebuild();
    const std::shared_ptr<home_engine::HomeEngine> hold = m_home->services();
    home_engine::HomeEngine& engine = *hold;

    std::optional<QString> failure;
    QString toast;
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
        m_home->selector()->endLoops();
        co_await engine.stop();
        if (!self) co_return;
        const NodeList nodes = m_home->nodes();
        const bool tun = wanted;
        const bool reusePorts = true;
        co_await engine.connectWithNodes(nodes, tun, reusePorts);
        if (!self) co_return;
        m_home->markConnected();
        m_home->markApplied(m_home->nodes());
        m_home->rebuild();
        if (m_systemProxy) {
            co_await engine.setSystemProxy();
            if (!self) co_return;
        }
        detach(m_home->selector()->fetchSelectorInfo(), "selector polling");
        m_home->selector()->syncTrayState();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        toast = tunFailureMessage(e);
    }
    if (!self) co_return;
    if (failure) {
        kLog.warning(QStringLiteral("enhanced mode switch failed: ") + app_logger::redact(*failure));
        // The failure may have come before or after the stop: the core's real state decides
        // whether the proxy goes back on or off.
        const bool running = co_await home_flow::coreRuns(engine);
        if (!self) co_return;
        if (running && m_home->connected() && m_systemProxy) {
            try {
                co_await engine.setSystemProxy();
            } catch (const std::exception&) {
            }
            if (!self) co_return;
        } else if (!running) {
            co_await m_home->followCoreAfterFailure();
            if (!self) co_return;
        }
        m_home->core().tunEnabled = !wanted;
        m_home->rebuild();
        AppToast::error(m_home, toast);
        m_home->selector()->syncTrayState();
    }
    m_tunToggling = false;
    m_home->rebuild();
}

QCoro::Task<bool> HomeSwitches::promptInstallDaemonIfNeeded() {
    QPointer<HomeSwitches> self(this);
    const std::shared_ptr<home_engine::HomeEngine> hold = m_home->services();
    home_engine::HomeEngine& engine = *hold;
    bool available = false;
    try {
        available = co_await engine.daemonAvailable();
    } catch (const std::exception&) {
        available = false;
    }
    if (available) co_return true;
    if (!self) co_return false;
    if (Preferences::instance().getBool(QStringLiteral("daemon_prompt_declined")).value_or(false)) co_return false;

    const Sheet::Kind kind = Sheet::InstallService;
    const std::optional<bool> confirmed = co_await SheetPresenter::instance().presentFor<bool>(kind, nullptr);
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
        AppToast::error(m_home, *failure);
        co_return false;
    }
    AppToast::success(m_home, i18n::tr(QStringLiteral("settings.service_installed_toast")));
    co_return true;
}
