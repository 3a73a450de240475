#pragma once
// What the home scenes share: an engine that starts and stops nothing (the core "runs" as
// soon as it is asked to) and whose selector answers with its nodes, the in-process panel
// simulator with the demo account signed in, and the application window.
#include "config.h"
#include "connection/connection_engine.h"
#include "connection/singbox_subscription.h"
#include "models/outbound_tags.h"
#include "panel/panel_simulator.h"
#include "services/request.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>

namespace home_scenes {

// The selector polling starts 3 s after the core and its latency pass takes up to 3 s more.
inline constexpr int kSelectorAnsweredMs = 6800;

class QuietEngine : public connection_engine::Engine {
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
        co_return SingboxSubscription::parseNodesFromSubscriptionText(nodeLinks());
    }
    QCoro::Task<void> saveOfflineCache(NodeList, nlohmann::ordered_json) override { co_return; }
    QCoro::Task<void> clearOfflineCache() override { co_return; }
    QCoro::Task<std::optional<OfflineSnapshot>> loadOfflineCache() override { co_return std::nullopt; }
    QCoro::Task<void> checkForUpdate(QPointer<QObject>, QString) override { co_return; }
    QCoro::Task<void> updateRuleSets(int) override { co_return; }

    // The selector: the automatic group on the first node, every node measured. The home
    // screen asks it 3 s after the core has started and measures for up to 3 s more; a scene
    // that shows the node card as a user sees it waits for that (kSelectorAnsweredMs).
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchGroupInfo(QString) override {
        nlohmann::ordered_json all = nlohmann::ordered_json::array({std::string(AutoSelectTag)});
        for (const NodeRecord& n : nodes()) all.push_back(n.name.str());
        co_return nlohmann::ordered_json{{"type", "Selector"}, {"now", std::string(AutoSelectTag)}, {"all", all}};
    }
    QCoro::Task<std::optional<int>> measureLatency(QString, std::chrono::milliseconds) override { co_return 86; }
    QCoro::Task<std::optional<int>> cachedLatency(QString) override { co_return 86; }
    QCoro::Task<std::optional<QString>> groupNow(QString group) override {
        const NodeList list = nodes();
        if (group == QString::fromUtf8(AutoSelectTag.data(), qsizetype(AutoSelectTag.size())) && !list.empty())
            co_return QString::fromStdString(list.front().name.str());
        co_return std::nullopt;
    }

    NodeList nodes() const { return SingboxSubscription::parseNodesFromSubscriptionText(nodeLinks()); }

protected:
    virtual QString nodeLinks() const {
        return QStringLiteral(
            "trojan://secret@sg3.tovra.test:443?sni=sg3.tovra.test#%E6%96%B0%E5%8A%A0%E5%9D%A1%2003\n"
            "trojan://secret@jp1.tovra.test:443?sni=jp1.tovra.test#%E6%97%A5%E6%9C%AC%2001");
    }
};

// A V2Board simulator whose demo account is in `state`, with the client signed in to it.
inline std::unique_ptr<testbed::PanelSimulator> signedInPanel(testbed::SubscriptionState state) {
    auto panel = std::make_unique<testbed::PanelSimulator>(testbed::PanelFlavour::V2Board);
    panel->start();
    testbed::PanelUser& demo = panel->state().users.front();
    testbed::applySubscriptionState(panel->state(), demo, state, QDateTime::currentSecsSinceEpoch());
    config::detail::setConfigOverrides({{QStringLiteral("fallback_api"), panel->baseUrl()},
                                        {QStringLiteral("dns_api_list"), QString()},
                                        {QStringLiteral("oss_api_list"), QString()}});
    QCoro::waitFor(request::initApi());
    QCoro::waitFor(request::saveAuthToken(demo.authToken));
    return panel;
}

// Undoes signedInPanel (the caller drops the simulator).
inline void signOut() {
    QCoro::waitFor(request::clearAuthToken());
    config::detail::setConfigOverrides({});
}

inline QQuickWindow* window() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* q = qobject_cast<QQuickWindow*>(w)) return q;
    return nullptr;
}

}  // namespace home_scenes
