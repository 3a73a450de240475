/*
 * Holds the state behind the settings tab and runs the work its rows start. Account values come
 * from the panel and the routing mode from the connection; both land in optional fields, and
 * changed() then tells the page to read its texts and row visibility again. User actions start
 * coroutines that nobody waits for, wrapped so that an escaping exception ends in the log. Because
 * the page can be destroyed while a flow is suspended, flows keep a QPointer to it and test it
 * after a wait before touching members. Mode loads and mode changes share a counter that decides
 * whose result may be shown.
 */
#include "screens/dash/settings/settings_page.h"

#include "components/mode_picker.h"
#include "config.h"
#include "connection/connection.h"
#include "connection/session.h"
#include "connection/update_checker.h"
#include "models/display_format.h"
#include "models/user_subscribe.h"
#include "panel/capabilities.h"
#include "panel/settings.h"
#include "panel/user.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "screens/dash/settings/account/settings_dialogs.h"
#include "screens/dash/settings/language/language_page.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "shell/crisp_helper.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

#include <QSysInfo>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("Settings");
}  // namespace

namespace settings_page {

QString platformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    // "linux" on Linux: the kernel's own name elsewhere.
    return QSysInfo::kernelType();
#endif
}

}  // namespace settings_page

namespace {

using json = nlohmann::ordered_json;

const QString kDash = QStringLiteral("\u2014");

// Exception text is read as UTF-8 and passes through redact() before it is put into a log line.
QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

// The quick-login address is a session credential: it goes only to the panel the client
// talks to, over https (plain http only on the loopback address).
bool trustedPanelUrl(const QUrl& url, const QUrl& panel) {
    // QUrl::host() gives an empty string for an address without a host, so this also stops two
    // empty hosts from comparing equal in the next check.
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.host().compare(panel.host(), Qt::CaseInsensitive) != 0) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

}  // namespace

// The refresher is a child of this object, so the raw this in its callback cannot outlive the
// state. A locale change is forwarded as changed() because several getters return translated text
// that is not stored anywhere.
SettingsPageState::SettingsPageState(QObject* parent)
    : QObject(parent), m_refresher(new PullRefresh([this] { refresh(); }, this)) {
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &SettingsPageState::changed);
    detach(&SettingsPageState::loadUserInfo, "user info");
    loadDeviceInfo();
    // The connection is found through the QML engine that made this state, which it knows only
    // once the construction is over.
    QMetaObject::invokeMethod(this, &SettingsPageState::refreshClashMode, Qt::QueuedConnection);
}

// The lambda captures nothing and takes everything as parameters: those are copied into the
// coroutine frame, whereas captures would live in the temporary closure, which is gone after the
// first suspension. The name becomes a QString for the same reason. Dropping the returned task
// does not cancel it; the flow runs on by itself.
void SettingsPageState::detach(QCoro::Task<void> (SettingsPageState::*flow)(), const char* name) {
    [](QPointer<SettingsPageState> self, QCoro::Task<void> (SettingsPageState::*f)(),
       QString what) -> QCoro::Task<void> {
        try {
            if (self) co_await (self.data()->*f)();
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("") + what + QStringLiteral(" failed: ") + errorText(e));
        }
    }(this, flow, QString::fromLatin1(name));
}

// ---- what the page shows ----

QString SettingsPageState::emailText() const {
    if (m_loading) return i18n::tr(QStringLiteral("common.loading"));
    return m_email.value_or(kDash);
}

// A missing balance shows the dash, while a balance of zero is a value and is formatted like any
// other.
QString SettingsPageState::balanceText() const {
    if (m_loading) return i18n::tr(QStringLiteral("common.loading"));
    if (!m_balance) return kDash;
    return display_format::yuanTwoDecimals(*m_balance);
}

QString SettingsPageState::accountNotice() const {
    // One missing value is enough for the notice: an e-mail without a balance still shows it. A
    // later failed reload does not bring it back, since the old values stay in place.
    if (m_loading || (m_email && m_balance)) return QString();
    return i18n::tr(request::isOfflineMode() ? QStringLiteral("network.offline_mode")
                                             : QStringLiteral("settings.pull_reload_account"));
}

// The mode list stays empty until a load delivers one, and a load may deliver an empty one; both
// cases fall back to the defaults.
QStringList SettingsPageState::pickerModes() const {
    return m_modeList.isEmpty() ? mode_picker::defaultModes() : m_modeList;
}

QString SettingsPageState::languageName() const {
    return language_page::localeName(i18n::Translator::instance().locale());
}

QString SettingsPageState::languageFlag() const {
    // A locale without a flag asset yields an empty source, not a placeholder.
    const auto asset = language_page::localeFlagAsset(i18n::Translator::instance().locale());
    return asset ? language_page::flagSource(*asset) : QString();
}

bool SettingsPageState::redeemVisible() const { return panel::capabilities().giftCards; }
bool SettingsPageState::depositVisible() const { return panel::capabilities().deposits; }
bool SettingsPageState::autoRenewalVisible() const { return panel::capabilities().autoRenewal; }
bool SettingsPageState::trafficLogVisible() const { return config::config().flag(QStringLiteral("show_traffic_log")); }
bool SettingsPageState::ticketsVisible() const { return config::config().flag(QStringLiteral("show_ticket")); }
bool SettingsPageState::websiteVisible() const {
    return m_panelWebsite || !config::config().value(QStringLiteral("website_url"), QString()).isEmpty();
}
bool SettingsPageState::supportVisible() const { return CrispHelper::websiteId().has_value(); }
bool SettingsPageState::debugLogVisible() const {
    return m_debugUnlocked || config::config().flag(QStringLiteral("show_debug_log"));
}

QString SettingsPageState::footerText() const {
    // With platform "windows" and version "1.2.3" the result is "windows · v1.2.3".
    if (m_version.isEmpty()) return QString();
    return m_platform + QStringLiteral(" \u00b7 v") + m_version;
}

// ---- account ----

QCoro::Task<void> SettingsPageState::loadUserInfo() {
    QPointer<SettingsPageState> self(this);
    try {
        const std::optional<UserInfo> info = co_await panel::user::info();
        if (!self) co_return;
        // An answer without user data leaves the earlier values alone but still ends the loading
        // state.
        if (info) {
            m_email = info->email;
            m_balance = info->balance;
            // Only 1 means on. Any other number means off, yet still makes the setting known,
            // which is different from no answer at all.
            m_autoRenewal = info->autoRenewal == 1;
        }
        // Nothing sets this back to true, so "loading" appears only before the first answer; later
        // reloads keep the old values visible until new ones arrive.
        m_loading = false;
        emit changed();
    } catch (const std::exception&) {
        // Silent: the rows show "—" and the notice tells the user to pull down.
        if (!self) co_return;
        m_loading = false;
        emit changed();
    }
}

void SettingsPageState::loadDeviceInfo() {
    m_version = QStringLiteral(TOVRA_VERSION);
    m_platform = settings_page::platformName();
    emit changed();
}

// Same pattern as detach(), written out because the flow takes an argument and detach() accepts
// only flows without one.
void SettingsPageState::setAutoRenewal(bool on) {
    [](QPointer<SettingsPageState> self, bool value) -> QCoro::Task<void> {
        try {
            if (self) co_await self->setAutoRenewalFlow(value);
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("auto renewal failed: ") + errorText(e));
        }
    }(this, on);
}

QCoro::Task<void> SettingsPageState::setAutoRenewalFlow(bool on) {
    // A second switch while one is under way is dropped, not queued.
    if (m_autoRenewalBusy) co_return;
    QPointer<SettingsPageState> self(this);
    m_autoRenewalBusy = true;
    emit changed();
    try {
        co_await panel::settings::setAutoRenewal(on);
        // The new setting is never taken from the argument: it is read back from the panel, and
        // the busy flag covers this read too. loadUserInfo() swallows its own failures, so the
        // toast below speaks only for the change request.
        if (self) co_await self->loadUserInfo();
    } catch (const std::exception& e) {
        if (self)
            AppToast::error(self, request::extractErrorMessage(e, i18n::tr(QStringLiteral("common.submit_failed"))));
    }
    if (!self) co_return;
    m_autoRenewalBusy = false;
    emit changed();
}

void SettingsPageState::tapVersion() {
    if (m_debugUnlocked) return;
    ++m_versionTapCount;
    // Taps one to six end here and the seventh unlocks. After that the first line returns early,
    // so the counter stays at seven and the toast appears once.
    if (m_versionTapCount < kUnlockCount) return;
    m_debugUnlocked = true;
    emit changed();
    AppToast::info(this, i18n::tr(QStringLiteral("settings.debug_log_unlocked")));
}

void SettingsPageState::refresh() { detach(&SettingsPageState::refreshFlow, "refresh"); }

QCoro::Task<void> SettingsPageState::refreshFlow() {
    QPointer<SettingsPageState> self(this);
    // Both start at once; they write disjoint fields.
    auto user = loadUserInfo();
    // A QCoro task starts running when it is called, so this load is already under way before the
    // first one is awaited. Writing co_await on each call instead would run them one after the
    // other.
    auto mode = loadClashMode();
    co_await user;
    co_await mode;
    // The two loads keep what they had on a failure, so the refresh itself never fails.
    if (self) self->m_refresher->finished(true);
}

// ---- routing mode ----

void SettingsPageState::refreshClashMode() { detach(&SettingsPageState::loadClashMode, "routing mode"); }

QCoro::Task<void> SettingsPageState::loadClashMode() {
    QPointer<SettingsPageState> self(this);
    // Snapshot compared after the wait. If it was 2 and the user picks a mode meanwhile, the
    // counter is 3 and the answer is dropped, so the older mode cannot overwrite the pick.
    const int changesAtStart = m_modeChanges;
    const Connection::RoutingModes modes = co_await engine_scope::connectionOf(this).readRoutingMode();
    if (!self || m_modeChanges != changesAtStart) co_return;
    m_mode = modes.mode;
    m_modeList = modes.modes;
    emit changed();
}

void SettingsPageState::setClashMode(const QString& mode) {
    [](QPointer<SettingsPageState> self, QString wanted) -> QCoro::Task<void> {
        try {
            if (self) co_await self->setClashModeFlow(wanted);
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("mode change failed: ") + errorText(e));
        }
    }(this, mode);
}

// The new mode is shown at once and taken back if the connection refuses it. The argument is taken
// by value because the coroutine uses it beyond the caller's statement.
QCoro::Task<void> SettingsPageState::setClashModeFlow(QString newMode) {
    // An unknown mode equals no string, so a first pick always counts as a change. Ignored picks
    // return before the counter moves and therefore do not invalidate a running load.
    if (m_modeBusy || m_mode == newMode) co_return;
    QPointer<SettingsPageState> self(this);
    ++m_modeChanges;
    // Kept as an optional so that a refusal can also restore the state of having no known mode.
    const std::optional<QString> previous = m_mode;
    m_mode = newMode;
    m_modeBusy = true;
    emit changed();
    // The connection owns the mode: the running core takes it, later cores start in it, and
    // a refusal is told there.
    const bool taken = co_await engine_scope::connectionOf(this).setRoutingMode(newMode);
    if (!self) co_return;
    if (!taken) m_mode = previous;
    m_modeBusy = false;
    emit changed();
}

// ---- entries ----

void SettingsPageState::openRedeem() {
    // The sheet's callback can fire after this page is gone, so it holds a guarded pointer instead
    // of this.
    QPointer<SettingsPageState> self(this);
    SheetPresenter::instance().present(Sheet::Redeem, new OnSuccessArgs([self] {
                                           if (self) self->refreshAccount();
                                       }));
}

void SettingsPageState::openDeposit() {
    QPointer<SettingsPageState> self(this);
    SheetPresenter::instance().present(Sheet::Deposit, new OnSuccessArgs([self] {
                                           if (self) self->refreshAccount();
                                       }));
}

void SettingsPageState::refreshAccount() { detach(&SettingsPageState::loadUserInfo, "user info"); }

void SettingsPageState::pageShown() {
    refreshClashMode();
    refreshAccount();
}

QCoro::Task<void> SettingsPageState::openAndRereadFlow(Route::Id route) {
    QPointer<SettingsPageState> self(this);
    // The push is awaited until the opened page closes, and this state may have been destroyed by
    // then.
    co_await Navigator::instance().push(route);
    if (!self) co_return;
    // Not after a sign-out, which closes every page.
    const std::optional<QString> token = co_await request::getAuthToken();
    // The token lookup is another wait, so the page is tested again along with the token.
    if (!self || !token) co_return;
    co_await self->loadUserInfo();
}

// Orders are cancelled and paid there, commission moved into the balance on the invite page.
void SettingsPageState::openOrders() {
    detached_task::start(openAndRereadFlow(Route::Orders), kLog.tagged(QStringLiteral("orders")));
}
// These pages are opened without waiting, and nothing is read again when they close.
void SettingsPageState::openTrafficLog() { Navigator::instance().push(Route::TrafficLog); }
void SettingsPageState::openTickets() { Navigator::instance().push(Route::Tickets); }
void SettingsPageState::openInvite() {
    detached_task::start(openAndRereadFlow(Route::Invite), kLog.tagged(QStringLiteral("invite")));
}
void SettingsPageState::openLanguage() { Navigator::instance().push(Route::Language); }
void SettingsPageState::openDebugLog() { Navigator::instance().push(Route::DebugLog); }
void SettingsPageState::openChangePassword() { settings_page::showChangePasswordSheet(this); }

void SettingsPageState::openProxySettings() {
    QPointer<SettingsPageState> self(this);
    // The proxy page receives the mode as known at this moment, possibly none. Its callback reads
    // the mode afresh from the connection instead of passing a value back.
    Navigator::instance().push(Route::ProxySettings, new ProxySettingsArgs(m_mode, [self] {
                                   if (self) self->refreshClashMode();
                               }));
}

void SettingsPageState::confirmLogout() {
    [](QPointer<SettingsPageState> self) -> QCoro::Task<void> {
        try {
            const QPointer<QObject> context(self.data());
            // The session is looked up before the wait, while this page certainly exists, and both
            // are handed on as guarded pointers.
            const QPointer<Session> session(&engine_scope::sessionOf(self));
            co_await settings_page::confirmLogout(context, session);
        } catch (const std::exception& e) {
            kLog.error(QStringLiteral("logout failed: ") + errorText(e));
        }
    }(this);
}

// Passing nullopt clears the action, which the page sees as an empty string.
void SettingsPageState::setBusyAction(std::optional<QString> action) {
    m_busyAction = std::move(action);
    emit changed();
}

void SettingsPageState::openWebsite() { detach(&SettingsPageState::openWebsiteFlow, "website"); }

QCoro::Task<void> SettingsPageState::openWebsiteFlow() {
    QPointer<SettingsPageState> self(this);
    const QString configured = config::config().value(QStringLiteral("website_url"), QString());
    // A configured address takes priority and needs no panel request, so this path never sets the
    // busy action.
    if (!configured.isEmpty()) {
        const QUrl url(configured);
        // The opener refuses anything but an http(s) address with a host.
        if (!url_opener::openExternal(url)) {
            kLog.warning(QStringLiteral("the website address is not a web address"));
            AppToast::error(this, i18n::tr(QStringLiteral("settings.open_failed")));
        }
        co_return;
    }
    setBusyAction(QStringLiteral("website"));
    try {
        const panel::settings::QuickLogin quick = co_await panel::settings::quickLogin();
        if (self) {
            if (!quick.address) {
                // Neither the build nor the panel names a page: the row has nothing to open.
                kLog.warning(QStringLiteral("no website: none configured and the panel offers no link"));
                // Never set back to true, so with no configured address the row stays hidden for
                // the rest of this object's life.
                m_panelWebsite = false;
                emit changed();
                AppToast::error(self, i18n::tr(QStringLiteral("settings.open_failed")));
            } else {
                // The reference points into quick, which stays alive to the end of the try block.
                const QUrl& url = *quick.address;
                // This check comes before the opener is called. On refusal the query is removed
                // before the address is logged, so the log line does not carry it.
                if (!trustedPanelUrl(url, quick.panel)) {
                    // The address carries a sign-in code: never handed to another host.
                    kLog.warning(QStringLiteral("quick-login address refused: ") +
                                 app_logger::redactUrl(url.toString(QUrl::RemoveQuery)));
                    AppToast::error(self, i18n::tr(QStringLiteral("settings.open_failed")));
                } else if (!url_opener::openExternal(url)) {
                    kLog.warning(QStringLiteral("the system did not open the panel's link"));
                    AppToast::error(self, i18n::tr(QStringLiteral("settings.open_failed")));
                }
            }
        }
    } catch (const std::exception& e) {
        if (self) {
            app_logger::appLogger().debug(QStringLiteral("Failed to fetch website URL: ") + errorText(e));
            AppToast::error(self, request::extractErrorMessage(e, i18n::tr(QStringLiteral("settings.open_failed"))));
        }
    }
    // Reached after success, refusal and failure alike, since the catch above does not return;
    // otherwise the row would stay busy.
    if (self) self->setBusyAction(std::nullopt);
}

void SettingsPageState::openSupport() { detach(&SettingsPageState::supportFlow, "support"); }

QCoro::Task<void> SettingsPageState::supportFlow() {
    QPointer<SettingsPageState> self(this);
    std::optional<SubscribeData> subscribe;
    try {
        const panel::user::Subscription fetched = co_await panel::user::subscription();
        subscribe = fetched.subscribe;
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("subscription for the chat: ") + errorText(e));
        // A failed fetch does not block the chat: it is opened without subscription data.
        subscribe.reset();
    }
    if (!self) co_return;
    // The data is moved because this flow does not use it again.
    co_await CrispHelper::open(self, std::move(subscribe));
}

void SettingsPageState::checkUpdate() { detach(&SettingsPageState::updateCheckFlow, "update check"); }

QCoro::Task<void> SettingsPageState::updateCheckFlow() {
    QPointer<SettingsPageState> self(this);
    // Set before the wait, so the row shows as busy as soon as the check is started.
    setBusyAction(QStringLiteral("update"));
    const QPointer<QObject> context(this);
    co_await UpdateChecker::manualCheck(context);
    if (self) self->setBusyAction(std::nullopt);
}
