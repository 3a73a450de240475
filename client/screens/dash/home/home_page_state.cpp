// The home screen's frame: creation and disposal, the callback slots through which the tray
// and the core lifecycle reach the screen, the inputs the view hands in, the card intents.
#include "screens/dash/home/home_page_state.h"

#include "screens/dash/home/home_flow.h"
#include "screens/dash/home/home_layouts.h"
#include "models/display_format.h"
#include "services/app_logger.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/offline_cache.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"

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
    if (home) co_await home->onSessionExpired();
}

}  // namespace

HomePageState::HomePageState(QObject* parent)
    : QObject(parent), m_applyGate(new HomeApplyGate(this)), m_subscribeCard(new HomeSubscribeCard(this)) {
    // Texts made in C++ follow a language switch like the view's own.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &HomePageState::changed);
    // A session the panel ends while the client runs, found by any screen's call, signs out
    // through the same flow as one found on the way back from offline mode. The home screen
    // lives as long as the dashboard, which every signed-in screen sits on.
    QPointer<HomePageState> self(this);
    request::setSessionEndHandler(this, [self] { return signOutFrom(self); });
    // A core that ends by itself leaves the screen not connected, saying why.
    connect(&SingboxService::events(), &SingboxEvents::coreLost, this, &HomePageState::onCoreLost);
}

HomePageState::~HomePageState() {
    // The slots are plain single-valued ones: the last home screen made owns them, and its
    // disposal empties them whoever filled them since.
    if (m_initialized) {
        tray_service::onSystemProxyToggled = nullptr;
        tray_service::onEnhancedModeToggle = nullptr;
        tray_service::onNodeSwitched = nullptr;
        SingboxService::onCoreRestarted = nullptr;
    }
    // The timers are children and go with the object.
}

void HomePageState::initState() {
    if (m_initialized) return;
    m_initialized = true;
    // The node card shows the saved choice until the selector polling replaces it.
    if (const auto saved = Preferences::instance().getString(QStringLiteral("selected_node"))) {
        m_selectedNode = *saved;
        rebuild();
    }
    detach(fetchSubscribe(), "fetch subscribe");
    detach(fetchNotices(), "fetch notices");
    detach(syncConnectionStatus(), "sync connection status");
    fillCallbackSlots();
}

void HomePageState::fillCallbackSlots() {
    QPointer<HomePageState> self(this);
    tray_service::onSystemProxyToggled = [self](bool on) {
        if (!self) return;
        self->m_systemProxy = on;
        self->rebuild();
    };
    tray_service::onEnhancedModeToggle = [self](bool) {
        if (self) detach(self->toggleTunMode(), "enhanced mode switch");
    };
    tray_service::onNodeSwitched = [self](const QString& member) {
        if (self) self->onTrayNodeSwitched(member);
    };
    SingboxService::onCoreRestarted = [self] {
        if (!self) return;
        self->markConnected();
        self->rebuild();
        detach(self->fetchSelectorInfo(), "selector polling");
    };
}

void HomePageState::onCoreLost(const QString& reason) {
    m_connected = false;
    // Every loop of the lost core ends here.
    ++m_selectorEpoch;
    // The engine has cleared the proxy it had set.
    m_systemProxy = false;
    showEngineFailure(reason);
    syncTrayState();
}

void HomePageState::resumeCarousel() {
    if (!m_carouselPaused) return;
    m_carouselPaused = false;
    rebuild();
}

void HomePageState::pauseCarousel() {
    if (m_carouselPaused) return;
    m_carouselPaused = true;
    rebuild();
}

// ---- card intents ----

void HomePageState::systemProxyTapped() {
    if (m_connected) detach(toggleHttpProxy(), "system proxy switch");
}

void HomePageState::enhancedModeTapped() {
    if (m_connected) detach(toggleTunMode(), "enhanced mode switch");
}

void HomePageState::nodeCardTapped() { detach(showNodeSelector(), "node selector"); }

void HomePageState::offlineBannerTapped() { detach(showOfflineSheet(), "offline sheet"); }

void HomePageState::reconnectTapped() { detach(tryReconnect(true), "reconnect"); }

void HomePageState::retryConnectTapped() { detach(retryConnect(), "connect retry"); }

void HomePageState::noticeTapped(int index) {
    if (index < 0 || index >= int(m_notices.size())) return;
    detach(showNoticeDetail(m_notices[size_t(index)]), "notice sheet");
}

// ---- reading ----

bool HomePageState::tunEnabled() const { return SingboxService::tunEnabled; }

bool HomePageState::offlineMode() const { return request::isOfflineMode(); }

int HomePageState::latencyOf(const QString& member) const {
    const auto it = m_latencies.constFind(member);
    return it != m_latencies.constEnd() && it->has_value() ? **it : -1;
}

QString HomePageState::offlineCachedAtText() const {
    return m_offlineCachedAt ? display_format::onOneLine(OfflineCache::formatTime(*m_offlineCachedAt))
                             : QStringLiteral("\u2014");
}

void HomePageState::setNoticeIndex(int index) {
    if (index == m_noticeIndex) return;
    m_noticeIndex = index;
    rebuild();
}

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
    m_carouselPaused = !visible;
    rebuild();
}
