// The node card once the selector has answered (the automatic group on a node, its latency,
// the system proxy on) and the node selector sheet over home with region groups, latencies and
// the chosen node. The in-process panel simulator answers the subscription; a scripted engine
// stands in for the core and its Clash API.
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>
#include <memory>

#include "config.h"
#include "connection/connection.h"
#include "connection/connection_engine.h"
#include "connection/singbox_subscription.h"
#include "home_scene_support.h"
#include "models/outbound_tags.h"
#include "panel/panel_simulator.h"
#include "scene.h"
#include "scene_support.h"
#include "screens/dash/home/home_page_state.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_service.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

namespace {

using screenshots::Register;
using screenshots::Scene;
using json = nlohmann::ordered_json;

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString tag(std::string_view t) { return QString::fromUtf8(t.data(), qsizetype(t.size())); }

// Panels often put flag emoji into node names; two of these do, before and after the name.
const QStringList& members() {
    // Built on the first call and then shared. The order here is the order the selector reports.
    // Names are matched as exact text, flag emoji included, so a name changed here must change in
    // groupNow and delay too, or the node loses its latency.
    static const QStringList list{tag(AutoSelectTag),
                                  tag(RegionGroupTable[0].tag),
                                  tag(RegionGroupTable[2].tag),
                                  QStringLiteral("\U0001F1ED\U0001F1F0 香港 01"),
                                  QStringLiteral("香港 02 IPLC"),
                                  QStringLiteral("日本 东京 01 \U0001F1EF\U0001F1F5"),
                                  QStringLiteral("日本 大阪 02"),
                                  QStringLiteral("新加坡 03"),
                                  QStringLiteral("美国 洛杉矶 04")};
    return list;
}

// The quiet engine whose selector answers with the members above.
class NodeSceneEngine final : public home_scenes::QuietEngine {
public:
    // The member the selector reports as chosen. switchNode overwrites it, and showHome puts the
    // automatic group back because the engine outlives a scene.
    QString now = tag(AutoSelectTag);

    // The group name asked for is ignored: any group gets the full member list, where the base
    // engine would list the parsed nodes alone.
    QCoro::Task<std::optional<json>> fetchGroupInfo(QString) override {
        json all = json::array();
        for (const QString& m : members()) all.push_back(m.toStdString());
        co_return json{{"type", "Selector"}, {"now", now.toStdString()}, {"all", all}};
    }
    // Records the name without checking it against members(), so the next fetchGroupInfo reports
    // whatever was passed in.
    QCoro::Task<void> switchNode(QString member) override {
        now = member;
        co_return;
    }
    // Answers at once from the table and ignores the timeout. A name outside the table counts as
    // not measured.
    QCoro::Task<std::optional<int>> measureLatency(QString member, std::chrono::milliseconds) override {
        co_return delay(member);
    }
    // Same table as measureLatency, so a figure does not change when a measurement replaces the
    // cached one.
    QCoro::Task<std::optional<int>> cachedLatency(QString member) override { co_return delay(member); }
    // The node each group currently uses. The picks agree with the table in delay: the first
    // region group answers 142 ms, as its node does, and the automatic group answers 86 ms, as its
    // node does.
    QCoro::Task<std::optional<QString>> groupNow(QString group) override {
        if (group == tag(AutoSelectTag)) co_return QStringLiteral("日本 东京 01 \U0001F1EF\U0001F1F5");
        if (group == tag(RegionGroupTable[0].tag)) co_return QStringLiteral("香港 02 IPLC");
        if (group == tag(RegionGroupTable[2].tag)) co_return QStringLiteral("日本 东京 01 \U0001F1EF\U0001F1F5");
        // A plain node has no current member of its own.
        co_return std::nullopt;
    }
    // QuietEngine does not override these three. Here they finish at once, so a scene neither sets
    // a mode nor installs a service.
    QCoro::Task<void> setClashMode(QString) override { co_return; }
    QCoro::Task<bool> daemonAvailable() override { co_return true; }
    QCoro::Task<void> installDaemon() override { co_return; }

protected:
    // Feeds the base engine's nodes() and fetchNodes(). These two links are separate from
    // members(), which is what the selector shows.
    QString nodeLinks() const override {
        return QStringLiteral(
            "trojan://secret@hk1.tovra.test:443?sni=hk1.tovra.test#%E9%A6%99%E6%B8%AF%2001\n"
            "trojan://secret@jp1.tovra.test:443?sni=jp1.tovra.test#%E6%97%A5%E6%9C%AC%2001");
    }

private:
    static std::optional<int> delay(const QString& member) {
        // The figures run from 86 to 1780 ms, so the sheet shows quick and slow nodes side by
        // side.
        static const QHash<QString, int> delays{{tag(AutoSelectTag), 86},
                                                {tag(RegionGroupTable[0].tag), 142},
                                                {tag(RegionGroupTable[2].tag), 86},
                                                {QStringLiteral("\U0001F1ED\U0001F1F0 香港 01"), 231},
                                                {QStringLiteral("香港 02 IPLC"), 142},
                                                {QStringLiteral("日本 东京 01 \U0001F1EF\U0001F1F5"), 86},
                                                {QStringLiteral("日本 大阪 02"), 640},
                                                {QStringLiteral("新加坡 03"), 1210},
                                                {QStringLiteral("美国 洛杉矶 04"), 1780}};
        // The check comes first because value() returns 0 for a missing key, which would pass for
        // a measured latency.
        if (delays.contains(member)) return delays.value(member);
        return std::nullopt;
    }
};

// Handed to setEngine as a plain pointer, so it has to outlive every scene. What one scene leaves
// in it is still there for the next.
NodeSceneEngine g_engine;
// Filled by showHome and dropped by tearDown. The client's fallback address points at it in
// between.
std::unique_ptr<testbed::PanelSimulator> g_panel;

// The page's state is a plain child of some item of the visual tree.
HomePageState* findHome(QQuickItem* item) {
    if (!item) return nullptr;
    // children() holds the non-visual objects as well, and the state is one of them. An item's own
    // children are tried before the search goes deeper.
    for (QObject* child : item->children())
        if (auto* home = qobject_cast<HomePageState*>(child)) return home;
    // The visual parent of an item can differ from its QObject parent, so this walk reaches items
    // that findChild does not.
    for (QQuickItem* child : item->childItems())
        if (HomePageState* home = findHome(child)) return home;
    return nullptr;
}

// Tries the QObject tree first, then the visual tree. The result is null when there is no window
// or neither tree holds a home page.
HomePageState* homeState() {
    QQuickWindow* w = home_scenes::window();
    if (!w) return nullptr;
    if (auto* home = w->findChild<HomePageState*>()) return home;
    return findHome(w->contentItem());
}

using home_scenes::kSelectorAnsweredMs;

// Account, preference and engine are all in place before the dashboard opens, so the page starts
// from the scene's data and not from what the previous scene left.
void showHome(bool openSelector) {
    g_panel = home_scenes::signedInPanel(testbed::SubscriptionState::active);
    Preferences::instance().remove(QStringLiteral("selected_node"));
    g_engine.running = false;
    g_engine.now = tag(AutoSelectTag);
    connection_engine::setEngine(&g_engine);
    screenshots::engine().setTunMode(false);
    Navigator::instance().replaceAll(Route::Dashboard);
    QTimer::singleShot(300, [] { screenshots::connection().setSystemProxy(true); });
    if (openSelector) {
        // Waits until the selector has answered. For home-node-selector that is 6800 of 8300 ms,
        // which leaves 1500 ms for the choice and the sheet.
        QTimer::singleShot(kSelectorAnsweredMs, [] {
            HomePageState* home = homeState();
            if (!home) return;
            // The user chose the Japanese node earlier; the sheet marks it.
            QCoro::waitFor(home->connection().onNodeSelected(QStringLiteral("日本 东京 01 \U0001F1EF\U0001F1F5")));
            // Comes after waitFor has returned, so the choice is complete before the sheet opens.
            home->selector()->nodeCardTapped();
        });
    }
}

// The sheets and the page go first, while the engine and the panel they use still exist. The
// simulator goes last, after signOut has removed the override with its address.
void tearDown() {
    SheetPresenter::instance().dismissAll();
    Navigator::instance().replaceAll(Route::Loading);
    connection_engine::setEngine(nullptr);
    Preferences::instance().remove(QStringLiteral("selected_node"));
    home_scenes::signOut();
    g_panel.reset();
}

const Register nodeCard{
    Scene{QStringLiteral("home-node-card"), [] { showHome(false); }, tearDown, kSelectorAnsweredMs + 800}};
const Register nodeSelector{
    Scene{QStringLiteral("home-node-selector"), [] { showHome(true); }, tearDown, kSelectorAnsweredMs + 1500}};

// The sheet is opened directly after 1000 ms, which leaves 800 ms to draw it. It does not wait for
// the selector's answer.
const Register installService{Scene{QStringLiteral("home-install-service"),
                                    [] {
                                        showHome(false);
                                        QTimer::singleShot(1000, [] {
                                            // The result is not awaited: nobody answers the sheet
                                            // in a scene, and tearDown dismisses it.
                                            [[maybe_unused]] auto offer =
                                                SheetPresenter::instance().present(Sheet::InstallService);
                                        });
                                    },
                                    tearDown, 1800}};

}  // namespace
