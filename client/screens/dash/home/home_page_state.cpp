// The home screen's frame: creation and disposal, the callback slots through which the tray
// and the core lifecycle reach the screen, the inputs the view hands in, the card intents.
#include "screens/dash/home/home_page_state.h"

#include "models/display_format.h"
#include "platform/app_logger.h"
#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_layouts.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/offline_cache.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/engine_scope.h"

namespace {
const app_logger::LogArea kLog("Home");
}  // namespace

namespace home_flow {

void detach(QCoro::Task<void> task, const char* what) {
    detached_task::start(std::move(task), kLog.tagged(QStringLiteral("")) + QString::fromLatin1(what));
}

}  // namespace home_flow

using home_flow::detach;

namespace {

QCoro::Task<void> signOutFrom(QPointer<HomePageState> home) {
    if (home) co_await home->offline()->onSessionExpired();
}

}  // namespace

HomePageState::HomePageState(QObject* parent)
    : QObject(parent),
      m_applyGate(new HomeApplyGate(this)),
      m_subscribeCard(new HomeSubscribeCard(this)),
      m_selector(new HomeSelector(this)),
      m_switches(new HomeSwitches(this)),
      m_offline(new HomeOffline(this)),
      m_notices(new HomeNotices(this)) {
    // Texts made in C++ follow a language switch like the view's own.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &HomePageState::changed);
    // A session the panel ends while the client runs, found by any screen's call, signs out
    // through the same flow as one found on the way back from offline mode. The home screen
    // lives as long as the dashboard, which every signed-in screen sits on.
    QPointer<HomePageState> self(this);
    request::setSessionEndHandler(this, [self] { return signOutFrom(self); });
}

HomePageState::HomePageState(SingboxService& core, QObject* parent) : HomePageState(parent) { useCore(core); }

void HomePageState::classBegin() {
    if (!m_core) useCore(engine_scope::of(this));
}

void HomePageState::useCore(SingboxService& core) {
    m_core = &core;
    m_realServices = std::make_shared<home_engine::ServiceEngine>(core);
    // A core that ends by itself leaves the screen not connected, saying why.
    connect(m_core, &SingboxService::coreLost, this, &HomePageState::onCoreLost);
}

std::shared_ptr<home_engine::HomeEngine> HomePageState::services() const {
    // A test's engine is the test's to keep alive.
    if (home_engine::HomeEngine* replacement = home_engine::replacement())
        return std::shared_ptr<home_engine::HomeEngine>(replacement, [](home_engine::HomeEngine*) {});
    return m_realServices;
}

// The connections to the tray and the engine go with the object, like the timers (children).
HomePageState::~HomePageState() = default;

void HomePageState::initState() {
    if (m_initialized) return;
    m_initialized = true;
    // The node card shows the saved choice until the selector polling replaces it.
    if (const auto saved = Preferences::instance().getString(QStringLiteral("selected_node")))
        m_selector->showSaved(*saved);
    detach(fetchSubscribe(), "fetch subscribe");
    detach(m_notices->fetchNotices(), "fetch notices");
    detach(syncConnectionStatus(), "sync connection status");
    connectTrayAndEngine();
}

void HomePageState::connectTrayAndEngine() {
    TrayEvents& tray = TrayService::events();
    connect(&tray, &TrayEvents::systemProxyToggled, m_switches, &HomeSwitches::setSystemProxy);
    connect(&tray, &TrayEvents::enhancedModeToggleRequested, m_switches,
            [this] { detach(m_switches->toggleTunMode(), "enhanced mode switch"); });
    connect(&tray, &TrayEvents::nodeSwitched, m_selector, &HomeSelector::onTrayNodeSwitched);
    connect(m_core, &SingboxService::coreRestarted, this, [this] {
        markConnected();
        rebuild();
        detach(m_selector->fetchSelectorInfo(), "selector polling");
    });
}

void HomePageState::onCoreLost(const QString& reason) {
    m_connected = false;
    // Every loop of the lost core ends here.
    m_selector->endLoops();
    // The engine has cleared the proxy it had set.
    m_switches->setSystemProxy(false);
    showEngineFailure(reason);
    m_selector->syncTrayState();
}

// ---- card intents ----

void HomePageState::retryConnectTapped() { detach(retryConnect(), "connect retry"); }
// ---- frame ----

void HomePageState::setViewWidth(qreal width) {
    if (qFuzzyCompare(width, m_viewWidth)) return;
    m_viewWidth = width;
    rebuild();
}

void HomePageState::setViewHeight(qreal height) {
    if (qFuzzyCompare(height, m_viewHeight)) return;
    m_viewHeight = height;
    rebuild();
}

HomePageState::Layout HomePageState::layout() const {
    switch (home_layouts::kindFor(m_viewWidth, m_viewHeight)) {
    case home_layouts::Kind::portrait: return Portrait;
    case home_layouts::Kind::landscapeTablet: return LandscapeTablet;
    case home_layouts::Kind::landscapePhone: return LandscapePhone;
    }
    return Portrait;
}

qreal HomePageState::layoutScale() const { return home_layouts::scaleFor(m_viewWidth, m_viewHeight); }

void HomePageState::setWindowVisible(bool visible) {
    if (visible == m_windowVisible) return;
    m_windowVisible = visible;
    // The carousel does not advance while nobody can see it.
    m_notices->setPausedFor(visible);
    rebuild();
}
