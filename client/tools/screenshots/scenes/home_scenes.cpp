// The dashboard with its home tab: the subscription card in each state, not connected and
// connected, and the tablet layout. The in-process panel simulator answers the subscription;
// a quiet engine stands in for the core.
#include "scene.h"

#include "config.h"
#include "panel/panel_simulator.h"
#include "screens/dash/home/home_engine.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "services/singbox/singbox_subscription.h"
#include "services/tray_service.h"
#include "shell/navigator.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <memory>

namespace {

using screenshots::Register;
using screenshots::Scene;

// Starts and stops nothing: the core "runs" as soon as it is asked to.
class QuietEngine final : public home_engine::HomeEngine {
public:
    bool running = false;
    QCoro::Task<bool> isRunning() override { co_return running; }
    QCoro::Task<void> connectWithNodes(NodeList, bool, bool) override {
        running = true;
        co_return;
    }
    QCoro::Task<void> reloadRunningCore(NodeList, bool) override { co_return; }
    QCoro::Task<void> stop() override {
        running = false;
        co_return;
    }
    QCoro::Task<void> setSystemProxy() override { co_return; }
    QCoro::Task<void> clearSystemProxy() override { co_return; }
    QCoro::Task<NodeList> fetchNodes(QString, QString) override {
        co_return SingboxSubscription::parseNodesFromSubscriptionText(QStringLiteral(
            "trojan://secret@sg3.tovra.test:443?sni=sg3.tovra.test#%E6%96%B0%E5%8A%A0%E5%9D%A1%2003\n"
            "trojan://secret@jp1.tovra.test:443?sni=jp1.tovra.test#%E6%97%A5%E6%9C%AC%2001"));
    }
    QCoro::Task<void> saveOfflineCache(NodeList, nlohmann::ordered_json) override { co_return; }
    QCoro::Task<void> clearOfflineCache() override { co_return; }
    QCoro::Task<std::optional<OfflineSnapshot>> loadOfflineCache() override { co_return std::nullopt; }
    QCoro::Task<void> checkForUpdate(QPointer<QObject>, QString) override { co_return; }
    QCoro::Task<void> updateRuleSets(int) override { co_return; }
};

QuietEngine g_engine;
std::unique_ptr<testbed::PanelSimulator> g_panel;
QSize g_savedSize;

QQuickWindow* window() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* q = qobject_cast<QQuickWindow*>(w)) return q;
    return nullptr;
}

void showDashboard(testbed::SubscriptionState state, bool connected, QSize size = {}) {
    g_panel = std::make_unique<testbed::PanelSimulator>(testbed::PanelFlavour::V2Board);
    g_panel->start();
    testbed::PanelUser& demo = g_panel->state().users.front();
    testbed::applySubscriptionState(g_panel->state(), demo, state, QDateTime::currentSecsSinceEpoch());
    config::detail::setConfigOverrides({{QStringLiteral("fallback_api"), g_panel->baseUrl()},
                                        {QStringLiteral("dns_api_list"), QString()},
                                        {QStringLiteral("oss_api_list"), QString()}});
    QCoro::waitFor(request::initApi());
    QCoro::waitFor(request::saveAuthToken(demo.authToken));
    g_engine.running = false;
    home_engine::setEngine(&g_engine);
    SingboxService::tunEnabled = false;
    if (size.isValid()) {
        if (QQuickWindow* w = window()) {
            g_savedSize = w->size();
            w->setMinimumSize(size);
            w->setMaximumSize(size);
            w->resize(size);
        }
    }
    Navigator::instance().replaceAll(Route::Dashboard);
    if (connected) {
        // As the tray reports a system proxy it has set.
        QTimer::singleShot(300, [] {
            if (tray_service::onSystemProxyToggled) tray_service::onSystemProxyToggled(true);
        });
    }
}

void tearDown() {
    Navigator::instance().replaceAll(Route::Loading);
    home_engine::setEngine(nullptr);
    QCoro::waitFor(request::clearAuthToken());
    config::detail::setConfigOverrides({});
    g_panel.reset();
    if (g_savedSize.isValid()) {
        if (QQuickWindow* w = window()) {
            w->setMinimumSize(g_savedSize);
            w->setMaximumSize(g_savedSize);
            w->resize(g_savedSize);
        }
        g_savedSize = {};
    }
}

Scene scene(const char* name, testbed::SubscriptionState state, bool connected, QSize size = {}) {
    return Scene{QString::fromLatin1(name), [=] { showDashboard(state, connected, size); }, tearDown, 1200};
}

using State = testbed::SubscriptionState;

const Register plan{scene("dashboard-plan", State::resetDay, false)};
const Register connectedPlan{scene("dashboard-connected", State::active, true)};
const Register noPlan{scene("dashboard-no-plan", State::noPlan, false)};
const Register offers{scene("dashboard-offers", State::cheap, true)};
const Register tablet{scene("dashboard-tablet", State::resetDay, true, QSize(1280, 800))};
const Register tabletNoPlan{scene("dashboard-tablet-no-plan", State::noPlan, false, QSize(1280, 800))};
const Register phone{scene("dashboard-landscape", State::cheap, false, QSize(900, 500))};

}  // namespace
