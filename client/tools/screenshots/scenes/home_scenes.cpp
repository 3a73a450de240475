// The dashboard with its home tab: the subscription card in each state, not connected and
// connected, and the tablet layout. The in-process panel simulator answers the subscription;
// a quiet engine stands in for the core.
#include "scene.h"

#include "home_scene_support.h"
#include "scene_support.h"

#include "config.h"
#include "connection/connection.h"
#include "connection/connection_engine.h"
#include "connection/singbox_subscription.h"
#include "panel/panel_simulator.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "shell/navigator.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>

namespace {

using screenshots::Register;
using screenshots::Scene;

// An engine whose core ends right after every start, as a core that cannot load its
// configuration does: home shows the reason and a retry.
class FailingEngine : public home_scenes::QuietEngine {
public:
    QCoro::Task<void> connectWithNodes(NodeList, bool, bool) override {
        throw std::runtime_error(i18n::tr(QStringLiteral("singbox.start_failed_detail"),
                                          {i18n::tr(QStringLiteral("singbox.process_exited_early"))})
                                     .toStdString());
        co_return;
    }
};

home_scenes::QuietEngine g_engine;
FailingEngine g_failingEngine;
std::unique_ptr<testbed::PanelSimulator> g_panel;
QSize g_savedSize;

using home_scenes::window;

void showDashboard(testbed::SubscriptionState state, bool connected, QSize size = {}, bool failing = false) {
    g_panel = home_scenes::signedInPanel(state);
    g_engine.running = false;
    connection_engine::setEngine(failing ? &g_failingEngine : &g_engine);
    screenshots::engine().setTunMode(false);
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
        QTimer::singleShot(300, [] { screenshots::connection().setSystemProxy(true); });
    }
}

void tearDown() {
    Navigator::instance().replaceAll(Route::Loading);
    connection_engine::setEngine(nullptr);
    home_scenes::signOut();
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
    // With a plan the core starts at once: the node card is shown once the selector has
    // answered, as a user sees it after the first seconds.
    return Scene{QString::fromLatin1(name), [=] { showDashboard(state, connected, size); }, tearDown,
                 state == testbed::SubscriptionState::noPlan ? 1200 : home_scenes::kSelectorAnsweredMs + 800};
}

using State = testbed::SubscriptionState;

const Register plan{scene("dashboard-plan", State::resetDay, false)};
const Register connectedPlan{scene("dashboard-connected", State::active, true)};
const Register noPlan{scene("dashboard-no-plan", State::noPlan, false)};
const Register offers{scene("dashboard-offers", State::cheap, true)};
const Register tablet{scene("dashboard-tablet", State::resetDay, true, QSize(1280, 800))};
const Register tabletNoPlan{scene("dashboard-tablet-no-plan", State::noPlan, false, QSize(1280, 800))};
const Register phone{scene("dashboard-landscape", State::cheap, false, QSize(900, 500))};
const Register connectFailed{Scene{QStringLiteral("dashboard-connect-failed"),
                                   [] { showDashboard(State::active, false, {}, true); }, tearDown, 1200}};

}  // namespace
