/*
 * Holds the state behind the proxy settings page and runs its actions. Each fact the page shows
 * sits in a member that a load or flow sets before emitting changed(), from which the properties'
 * own signals follow. The loads start queued after construction, run independently and may finish
 * in any order; a pull to refresh repeats some of them in sequence. Switches show the wanted value
 * at once and are corrected afterwards if the system or the core did not follow. As a coroutine
 * can outlive the page, a QPointer taken at its start tells whether members may still be touched
 * after a wait.
 */
#include "screens/dash/settings/proxy/proxy_settings_page.h"

#include "platform/app_logger.h"
#include "screens/dash/settings/proxy/list_editor_state.h"
#include "services/chain_proxy_store.h"
#include "services/i18n.h"
#include "services/launch_at_login.h"
#include "services/preferences.h"
#include "services/routing_rule_store.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHostAddress>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {
const app_logger::LogArea kLog("ProxySettings");
}  // namespace

namespace proxy_settings {

std::optional<QString> firstUsableAddress(const std::vector<network_interfaces::Interface>& interfaces) {
    for (const auto& entry : interfaces) {
        for (const std::string& text : entry.addresses) {
            const QHostAddress address(QString::fromStdString(text));
            if (address.isNull() || address.isLoopback() || address.isLinkLocal()) continue;
            QHostAddress plain = address;
            // The zone names an interface of this host and means nothing to another device, so
            // "fd00::5%eth0" is returned as "fd00::5".
            plain.setScopeId(QString());
            return plain.toString();
        }
    }
    return std::nullopt;
}

QString proxyAddress(bool allowLan, const std::optional<QString>& localIp, int port) {
    const QString host = allowLan ? localIp.value_or(QStringLiteral("0.0.0.0")) : QStringLiteral("127.0.0.1");
    return host + QLatin1Char(':') + QString::number(port);
}

}  // namespace proxy_settings

namespace {

const QString kAllowLan = QStringLiteral("allow_lan");
const QString kPromptDeclined = QStringLiteral("daemon_prompt_declined");

// Exception texts can carry addresses or paths, so they go through redact() before they reach the
// log.
void logWarning(const QString& text) { kLog.warning(QStringLiteral("") + app_logger::redact(text)); }

}  // namespace

ProxySettingsPageState::ProxySettingsPageState(QObject* parent)
    : QObject(parent), m_refresher(new PullRefresh([this] { refreshFlow(); }, this)) {
    // Once the page has set its arguments (and a test its stand-ins).
    QMetaObject::invokeMethod(
        this, [this] { startLoads(); }, Qt::QueuedConnection);
}

// The arguments are held through a QPointer, so they may vanish while the page lives. Setting null
// neither clears the mode nor uses up the one-time handover.
void ProxySettingsPageState::setArgs(ProxySettingsArgs* args) {
    if (m_args == args) return;
    m_args = args;
    // The mode handed over is taken once; a pull to refresh replaces it from then on.
    if (args && !m_argsTaken) {
        m_argsTaken = true;
        m_clashMode = args->mode();
    }
    emit argsChanged();
    emit changed();
}

// Built anew at each read from the switch, the last LAN address found and the engine's current
// inbound port, so no cached text has to be kept in step.
QString ProxySettingsPageState::address() const {
    return proxy_settings::proxyAddress(m_allowLan, m_localIp, engine_scope::of(this).inboundPort());
}

bool ProxySettingsPageState::tunEnabled() const { return engine_scope::of(this).tunEnabled(); }

// The order matters: an installed service with the tunnel on must be disconnected first, which
// outranks the plain installed text. While the status is still unknown, serviceInstalled() is
// false and the key is the missing one; serviceKnown() tells the two apart.
QString ProxySettingsPageState::serviceStatusKey() const {
    if (serviceInstalled() && tunEnabled()) return QStringLiteral("settings.service_disconnect_first");
    if (serviceInstalled()) return QStringLiteral("settings.service_desc_installed");
    return QStringLiteral("settings.service_desc_missing");
}

QCoro::Task<bool> ProxySettingsPageState::coreIsRunning() { return engine_scope::of(this).isRunning(); }

QCoro::Task<bool> ProxySettingsPageState::restartCore() { return engine_scope::of(this).restartCore(); }

QCoro::Task<Connection::RoutingModes> ProxySettingsPageState::readRoutingMode() {
    return engine_scope::connectionOf(this).readRoutingMode();
}

// The returned tasks are not awaited. A QCoro task starts running when called and goes on after
// its handle is dropped, so a slow load does not hold up the others.
void ProxySettingsPageState::startLoads() {
    loadAllowLan();
    resolveLocalIp();
    loadEnabledCount<RoutingRuleStore>(&ProxySettingsPageState::m_ruleCount);
    loadEnabledCount<ChainProxyStore>(&ProxySettingsPageState::m_chainCount);
    loadServiceStatus();
    loadLaunchAtLogin();
}

void ProxySettingsPageState::loadAllowLan() {
    // A preference that was never stored reads as LAN access off.
    m_allowLan = Preferences::instance().getBool(kAllowLan).value_or(false);
    emit changed();
}

// Nothing in here suspends; it is a coroutine so that refreshFlow() can await it like the other
// loads. A failed listing is logged and then treated like a host without a usable address.
QCoro::Task<void> ProxySettingsPageState::resolveLocalIp() {
    std::optional<QString> found;
    try {
        found = proxy_settings::firstUsableAddress(network_interfaces::enumerator().list());
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("interfaces not listed: ") + QString::fromUtf8(e.what()));
    }
    // No usable address keeps the last one found.
    if (found) {
        m_localIp = found;
        emit changed();
    }
    co_return;
}

// The member pointer selects the counter to fill, so one body serves both stores. Disabled entries
// are left out: five entries with two disabled give 3.
template <typename Store>
QCoro::Task<void> ProxySettingsPageState::loadEnabledCount(int ProxySettingsPageState::*count) {
    QPointer<ProxySettingsPageState> self(this);
    const auto entries = co_await Store::load();
    if (!self) co_return;
    this->*count =
        static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.enabled; }));
    emit changed();
}

QCoro::Task<void> ProxySettingsPageState::loadServiceStatus() {
    QPointer<ProxySettingsPageState> self(this);
    const bool available = co_await SingboxDaemon::isAvailable(true);
    if (!self) co_return;
    // The first answer also turns serviceKnown() true, as the optional then holds a value
    // whichever way it went.
    m_serviceInstalled = available;
    emit changed();
}

QCoro::Task<void> ProxySettingsPageState::loadLaunchAtLogin() {
    QPointer<ProxySettingsPageState> self(this);
    const bool enabled = co_await LaunchAtLogin::isEnabled();
    if (!self) co_return;
    m_launchAtLogin = enabled;
    emit changed();
}

void ProxySettingsPageState::copyAddress() {
    if (!addressShown()) return;
    // Taken once, so that the clipboard and the toast show the same text even if the port or the
    // LAN address changes.
    const QString text = address();
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    AppToast::success(this, i18n::tr(QStringLiteral("settings.copied_addr"), {text}));
}

// The steps run one after another, and the page is checked after each wait because it may be
// closed in between. The entry counts and the LAN preference are not read again here.
QCoro::Task<void> ProxySettingsPageState::refreshFlow() {
    QPointer<ProxySettingsPageState> self(this);
    m_refreshing = true;
    emit changed();
    co_await resolveLocalIp();
    if (!self) co_return;
    co_await loadServiceStatus();
    if (!self) co_return;
    co_await loadLaunchAtLogin();
    if (!self) co_return;
    // Stays empty when the read fails, so the earlier mode, and with it the shown address,
    // survives a failed refresh.
    std::optional<Connection::RoutingModes> modes;
    try {
        modes = co_await readRoutingMode();
    } catch (const std::exception& e) {
        if (self) logWarning(QStringLiteral("routing mode not read: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // Only the running core's answer replaces the mode handed over.
    if (modes && modes->fromCore) m_clashMode = modes->mode;
    m_refreshing = false;
    emit changed();
    m_refresher->finished(true);
    if (m_args) m_args->refresh();
}

// Shows and stores the new value first, then restarts a running core to apply it. If the restart
// fails, what happens next depends on whether the core still runs.
QCoro::Task<void> ProxySettingsPageState::setAllowLanFlow(bool value) {
    QPointer<ProxySettingsPageState> self(this);
    const bool previous = m_allowLan;
    // Numbers this change so that a slower, earlier one can tell it was overtaken. If change 1
    // fails to restart after change 2 was made, 1 no longer equals m_lanChange and it leaves
    // without undoing the newer value.
    const int change = ++m_lanChange;
    m_allowLan = value;
    emit changed();
    // Stored before the restart, so that a core starting from here on finds the new value.
    Preferences::instance().setBool(kAllowLan, value);

    bool running = false;
    try {
        running = co_await coreIsRunning();
    } catch (const std::exception& e) {
        // Without knowing whether a core runs, the switch and the preference both keep the new
        // value.
        if (self) logWarning(QStringLiteral("running check failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // A stopped core reads the preference at the next connect.
    if (!running) co_return;
    bool restarted = false;
    try {
        // An exception leaves restarted false and so takes the same path as a refused restart.
        restarted = co_await restartCore();
    } catch (const std::exception& e) {
        if (self) logWarning(QStringLiteral("restart failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    if (restarted) {
        AppToast::success(
            this, i18n::tr(value ? QStringLiteral("settings.lan_enabled") : QStringLiteral("settings.lan_disabled")));
        co_return;
    }
    // The switch must not claim what the core does not do: a core still running kept the
    // earlier setting, and so do the switch and the preference; a core that is gone starts
    // with the new one at the next connect.
    if (change != m_lanChange) co_return;  // a later change has its own outcome
    // A check that throws counts as not running, which keeps the new preference instead of rolling
    // it back.
    bool stillRunning = false;
    try {
        stillRunning = co_await coreIsRunning();
    } catch (const std::exception&) {
    }
    // Compared again because another change may have been made during the wait just above.
    if (!self || change != m_lanChange) co_return;
    if (stillRunning) {
        m_allowLan = previous;
        Preferences::instance().setBool(kAllowLan, previous);
        emit changed();
        AppToast::error(this, i18n::tr(QStringLiteral("settings.lan_apply_failed")));
    } else {
        AppToast::error(this, i18n::tr(QStringLiteral("settings.lan_restart_failed")));
    }
}

QCoro::Task<void> ProxySettingsPageState::setLaunchAtLoginFlow(bool value) {
    QPointer<ProxySettingsPageState> self(this);
    m_launchAtLogin = value;
    emit changed();
    std::optional<QString> failure;
    try {
        co_await LaunchAtLogin::setEnabled(value);
    } catch (const std::exception& e) {
        failure = list_editor::failureText(e);
    }
    // Success keeps the value already shown; only a failure reads the real state back, which puts
    // the switch right.
    if (!failure || !self) co_return;
    AppToast::error(this, i18n::tr(QStringLiteral("settings.launch_at_login_failed"), {*failure}));
    co_await loadLaunchAtLogin();
}

QCoro::Task<void> ProxySettingsPageState::confirmUninstallFlow() {
    QPointer<ProxySettingsPageState> self(this);
    const std::optional<bool> yes = co_await SheetPresenter::instance().presentFor<bool>(Sheet::UninstallService);
    // A sheet closed without an answer gives an empty optional, which also differs from true, so
    // only an explicit yes goes on.
    if (!self || yes != true) co_return;
    uninstallServiceFlow();
}

// Only one install or removal runs at a time; a second call while busy returns without effect.
QCoro::Task<void> ProxySettingsPageState::changeServiceFlow(bool install) {
    if (m_serviceBusy) co_return;
    QPointer<ProxySettingsPageState> self(this);
    m_serviceBusy = true;
    emit changed();
    std::optional<QString> failure;
    try {
        if (install) co_await SingboxDaemon::install();
        else co_await SingboxDaemon::uninstall();
    } catch (const std::exception& e) {
        failure = list_editor::failureText(e);
    }
    // Once removed, the home screen stops offering the service, whether or not this page is
    // still open.
    if (!failure && !install) Preferences::instance().setBool(kPromptDeclined, true);
    if (!self) co_return;
    if (!failure) {
        m_serviceInstalled = install;
        emit changed();
        AppToast::success(this, i18n::tr(install ? QStringLiteral("settings.service_installed_toast")
                                                 : QStringLiteral("settings.service_uninstalled_toast")));
    } else {
        AppToast::error(this, *failure);
        // A failed change says nothing about the state it left, so the status is read again, with
        // the page still busy until it is known.
        co_await loadServiceStatus();
        if (!self) co_return;
    }
    m_serviceBusy = false;
    emit changed();
}

QCoro::Task<void> ProxySettingsPageState::openChainProxyFlow() {
    QPointer<ProxySettingsPageState> self(this);
    co_await Navigator::instance().push(Route::ChainProxy);
    if (!self) co_return;
    co_await loadEnabledCount<ChainProxyStore>(&ProxySettingsPageState::m_chainCount);
}

// The routing rules page saves to the same store on its own, so the count held here can be out of
// date by the time the awaited push completes.
QCoro::Task<void> ProxySettingsPageState::openRoutingRulesFlow() {
    QPointer<ProxySettingsPageState> self(this);
    co_await Navigator::instance().push(Route::RoutingRules);
    if (!self) co_return;
    co_await loadEnabledCount<RoutingRuleStore>(&ProxySettingsPageState::m_ruleCount);
}
