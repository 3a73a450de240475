// The home screen in offline mode (the banner, the offline sheet), a notice opened from the
// carousel, and the update sheet. An in-process panel simulator answers (or is unreachable);
// a quiet engine stands in for the core and hands out an offline snapshot.
#include "scene.h"
#include "scene_support.h"

#include "home_scene_support.h"

#include "config.h"
#include "connection/connection_engine.h"
#include "connection/singbox_subscription.h"
#include "panel/panel_simulator.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_sheet_args.h"
#include "screens/update/update_sheet.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QDateTime>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using screenshots::Register;
using screenshots::Scene;
using json = nlohmann::ordered_json;

// Starts nothing; the snapshot is the one an earlier run left.
class SnapshotEngine final : public home_scenes::QuietEngine {
public:
    std::optional<OfflineSnapshot> snapshot;
    QCoro::Task<std::optional<OfflineSnapshot>> loadOfflineCache() override { co_return snapshot; }

protected:
    QString nodeLinks() const override {
        return QStringLiteral(
            "trojan://secret@hk1.tovra.test:443?sni=hk1.tovra.test#%E9%A6%99%E6%B8%AF%2001\n"
            "trojan://secret@jp1.tovra.test:443?sni=jp1.tovra.test#%E6%97%A5%E6%9C%AC%2001");
    }
};

SnapshotEngine g_engine;
std::unique_ptr<testbed::PanelSimulator> g_panel;

// A signed-in demo user on the seeded panel, with one notice more that shows what a notice
// body can hold.
void signedIn(std::vector<std::pair<QString, QString>> more = {}) {
    g_panel = std::make_unique<testbed::PanelSimulator>(testbed::PanelFlavour::V2Board);
    g_panel->start();
    testbed::PanelNotice guide;
    guide.id = 9;
    guide.sort = 0;
    guide.title = QStringLiteral("Client 0.2: faster node switching");
    guide.content = QStringLiteral(
        "### What is new\n"
        "- Latencies measured in the background\n"
        "- **Enhanced mode** keeps its setting after a restart\n\n"
        "Update from the settings page. Questions? Open a *ticket*.");
    guide.createdAt = guide.updatedAt = QDateTime::currentSecsSinceEpoch();
    g_panel->state().notices.push_back(guide);
    config::detail::setConfigOverrides(std::move(more));
    screenshots::signInTo(*g_panel);
    g_engine.running = false;
    g_engine.snapshot.reset();
    connection_engine::setEngine(&g_engine);
    screenshots::engine().setTunMode(false);
}

// The panel went away after a run that saved its snapshot three hours ago; the user chose
// to go on offline.
void offline(std::vector<std::pair<QString, QString>> more = {}) {
    signedIn(std::move(more));
    const QString path = QStringLiteral("user/getSubscribe");
    const auto data = request::extractData(QCoro::waitFor(request::apiClient()->get(path)));
    g_engine.snapshot = OfflineSnapshot{data.value_or(json::object()), g_engine.nodes(),
                                        QDateTime::currentDateTime().addSecs(-3 * 3600)};
    g_panel->setReachable(false);
    request::enterOfflineMode();
    Navigator::instance().replaceAll(Route::Dashboard);
}

void tearDown() {
    SheetPresenter::instance().dismissAll();
    Navigator::instance().replaceAll(Route::Loading);
    connection_engine::setEngine(nullptr);
    QCoro::waitFor(request::logout());
    screenshots::signOut();
    config::detail::setConfigOverrides({});
    g_panel.reset();
}

// Every home scene waits until the node card is ready, as a user sees it after the first seconds.
using home_scenes::kSelectorAnsweredMs;

const Register offlineBanner{
    Scene{QStringLiteral("home-offline"), [] { offline(); }, tearDown, kSelectorAnsweredMs + 800}};

const Register offlineSheet{Scene{QStringLiteral("home-offline-sheet"),
                                  [] {
                                      offline({{QStringLiteral("crisp_id"), QStringLiteral("scene-site")}});
                                      QTimer::singleShot(kSelectorAnsweredMs, [] {
                                          if (auto* home = screenshots::findState<HomePageState>())
                                              home->offline()->offlineBannerTapped();
                                      });
                                  },
                                  tearDown, kSelectorAnsweredMs + 900}};

const Register noticeSheet{Scene{QStringLiteral("home-notice-sheet"),
                                 [] {
                                     signedIn();
                                     Navigator::instance().replaceAll(Route::Dashboard);
                                     QTimer::singleShot(kSelectorAnsweredMs, [] {
                                         if (auto* home = screenshots::findState<HomePageState>())
                                             home->notices()->noticeTapped(0);
                                     });
                                 },
                                 tearDown, kSelectorAnsweredMs + 900}};

const Register updateSheet{Scene{QStringLiteral("update-sheet"),
                                 [] {
                                     signedIn();
                                     Navigator::instance().replaceAll(Route::Dashboard);
                                     QTimer::singleShot(kSelectorAnsweredMs, [] {
                                         auto* state = new UpdateSheetState(
                                             QStringLiteral("0.1.0"), QStringLiteral("0.2.0"),
                                             QStringLiteral("https://download.tovra.test/tovra-setup.exe"));
                                         SheetPresenter::instance().present(Sheet::Update, state);
                                     });
                                 },
                                 tearDown, kSelectorAnsweredMs + 900}};

}  // namespace
