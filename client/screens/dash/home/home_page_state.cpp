// The home screen's frame: creation and disposal, the inputs the view hands in, the card
// intents, the refresh rule of the home tab.
#include "screens/dash/home/home_page_state.h"

#include "platform/app_logger.h"
#include "screens/dash/home/home_layouts.h"
#include "services/i18n.h"
#include "shell/engine_scope.h"

using connection_flow::detach;

HomePageState::HomePageState(QObject* parent) : QObject(parent) {
    // Texts made in C++ follow a language switch like the view's own.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &HomePageState::changed);
}

HomePageState::HomePageState(Connection& connection, QObject* parent) : HomePageState(parent) {
    useConnection(connection);
}

void HomePageState::classBegin() {
    if (!m_connection) useConnection(engine_scope::connectionOf(this));
}

void HomePageState::useConnection(Connection& connection) {
    m_connection = &connection;
    connect(m_connection, &Connection::changed, this, &HomePageState::changed);
    m_subscribeCard = new HomeSubscribeCard(this);
    m_selector = new HomeSelector(this);
    m_switches = new HomeSwitches(this);
    m_offline = new HomeOffline(this);
    m_notices = new HomeNotices(this);
    // Back online, the notices of the panel are read again with the subscription.
    connect(m_connection, &Connection::backOnline, m_notices,
            [notices = m_notices] { detach(notices->fetchNotices(), "fetch notices"); });
}

// The connection stays with the session; what links it to this screen goes with the object.
HomePageState::~HomePageState() = default;

void HomePageState::initState() {
    if (m_initialized) return;
    m_initialized = true;
    detach(m_notices->fetchNotices(), "fetch notices");
}

void HomePageState::refresh() {
    const QDateTime now = app_clock::clock().now();
    const std::optional<QDateTime>& last = m_connection->lastFetchAt();
    // At least 5 minutes (more than 299,999,999 microseconds) since the last fetch began.
    if (last && last->msecsTo(now) * 1000 <= 299'999'999) return;
    detach(m_connection->fetchSubscribe(), "fetch subscribe");
    detach(m_notices->fetchNotices(), "fetch notices");
}

QCoro::Task<void> HomePageState::checkPurchase() {
    if (m_checkingPurchase) co_return;
    QPointer<HomePageState> self(this);
    m_checkingPurchase = true;
    rebuild();
    co_await m_connection->fetchSubscribe();
    if (!self) co_return;
    m_checkingPurchase = false;
    rebuild();
}

// ---- card intents ----

void HomePageState::retryConnectTapped() {
    // A core whose selector never answered is asked again; otherwise the core is started.
    if (m_connection->connected() && m_connection->selectorFailed()) {
        detach(m_connection->fetchSelectorInfo(), "selector polling");
        return;
    }
    detach(m_connection->retryConnect(), "connect retry");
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
    m_notices->setPausedFor(visible);
    rebuild();
}
