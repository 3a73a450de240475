// The proxy settings page (service installed, LAN on; and a stopped core without the
// service), the uninstall question, the routing-rule and chain-proxy pages with entries and
// the apply banner, their editors, the app picker and the detour picker.
#include "scene.h"
#include "scene_support.h"
#include "services/chain_proxy_store.h"
#include "services/routing_rule_store.h"

#include "platform/native_channel.h"
#include "platform/network_interfaces.h"
#include "screens/dash/settings/proxy/chain_proxy_page.h"
#include "screens/dash/settings/proxy/routing_rules_page.h"
#include "service/service_standin.h"
#include "services/preferences.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "shell/engine_wiring.h"
#include "shell/navigator.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

namespace {

using screenshots::Register;
using screenshots::Scene;

using screenshots::settle;

// Fixed addresses, so the picture does not depend on the network of the machine that takes it.
class OneInterface final : public network_interfaces::Enumerator {
public:
    std::vector<network_interfaces::Interface> list() override {
        // A loopback address and a link-local IPv6 address come before the LAN address
        // 192.168.1.23. Code that took the first entry would show 127.0.0.1.
        return {{"lo", {"127.0.0.1"}}, {"eth0", {"fe80::1c2b", "192.168.1.23"}}};
    }
};

// A core that answers "running", so a saved change waits for the apply step.
class RunningCore final : public engine_links::EngineLinks {
public:
    QCoro::Task<QVariant> channelStart(QVariantMap) override { co_return QVariant(true); }
    QCoro::Task<void> channelStop() override { co_return; }
    // This is the answer that makes a saved change wait. The remaining methods do nothing or
    // return empty values, so no process is started.
    QCoro::Task<QVariant> channelIsRunning() override { co_return QVariant(true); }
    QCoro::Task<void> channelQuitting() override { co_return; }
    QCoro::Task<QString> resolveRunnableBinaryPath() override { co_return QString(); }
    QCoro::Task<void> ensureBinaryFromAssetsIfMissing(bool) override { co_return; }
    // Both lists are empty whatever seedLists has saved.
    QCoro::Task<JsonList> loadRoutingRulesForConfig() override { co_return JsonList{}; }
    QCoro::Task<JsonList> loadChainProxiesForConfig() override { co_return JsonList{}; }
    // The callback is dropped and so never called.
    void startTrafficMonitor(std::function<void()>) override {}
    void stopTrafficMonitor() override {}
};

// Draws a rounded square in the given colour and returns it as base64 text of a PNG, the form in
// which SomeApps puts icons into its answer.
QString iconPng(QColor color) {
    QImage image(48, 48, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the corners and the margin would show garbage
    // without this.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // A margin of 4 px on each side: 4 + 40 + 4 = 48.
    p.drawRoundedRect(QRectF(4, 4, 40, 40), 10, 10);
    // Ends painting before the image is encoded. The painter would otherwise stay active on it
    // until the function returns.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, so the PNG is made in memory without a temporary
    // file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The installed apps of a desktop, for the picker.
class SomeApps final : public native_channel::NativeChannel {
public:
    // Tells calls apart by method name and ignores the arguments. A method it does not know gets
    // an invalid QVariant at the end.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap) override {
        if (method == QLatin1String("getInstalledApps")) {
            QVariantList apps;
            const struct {
                const char* id;
                const char* name;
                QColor color;
            } rows[] = {{"chrome.exe", "Google Chrome", QColor("#4285F4")},
                        {"Telegram.exe", "Telegram", QColor("#2AABEE")},
                        {"steam.exe", "Steam", QColor("#1B2838")},
                        {"Code.exe", "Visual Studio Code", QColor("#0078D4")},
                        {"WeChat.exe", "WeChat", QColor("#07C160")}};
            for (const auto& r : rows)
                apps << QVariantMap{{"packageName", r.id}, {"appName", r.name}, {"icon", iconPng(r.color)}};
            // This entry has no icon key, so the picker also gets an app without a picture.
            apps << QVariantMap{{"packageName", "qbittorrent.exe"}, {"appName", "qBittorrent"}};
            co_return apps;
        }
        if (method == QLatin1String("getLaunchAtLogin")) co_return QVariant(true);
        co_return QVariant();
    }
};

// Owns what the scenes lend to the client. Members are destroyed in reverse order, so the service
// goes before the directory it works in.
struct Seeds {
    OneInterface interfaces;
    RunningCore core;
    std::unique_ptr<QTemporaryDir> programData;
    std::unique_ptr<testbed::ServiceStandIn> service;
    QByteArray savedProgramData;
};
// Created on first use and kept until the program ends, so the plain pointers given to
// setEnumerator and setLinks stay valid between scenes.
Seeds& seeds() {
    static Seeds s;
    return s;
}

// Each save is waited for, so the entries are stored before a page opens and reads them.
void seedLists() {
    const QString none;
    // The editor scenes pick a rule by its position, counted from 0: showEditor(4) means the fifth
    // one, of type package_name. Adding or moving a rule changes what those scenes show.
    QCoro::waitFor(RoutingRuleStore::save({
        RoutingRule{"domain_suffix", "openai.com, chatgpt.com", "AI services", "proxy", true},
        RoutingRule{"ip_cidr", "192.168.0.0/16, 10.0.0.0/8", none, "direct", true},
        RoutingRule{"process_name", "steam.exe", "Games", "direct", false},
        RoutingRule{"domain_keyword", "adservice", none, "block", true},
        RoutingRule{"package_name", "com.example.app, Telegram.exe", "Chat", "proxy", true},
    }));
    // The first entry is the one that showEditor(0) opens in the chain scenes. It has a user name
    // and a password, the second has neither.
    QCoro::waitFor(ChainProxyStore::save({
        ChainProxy{"Office", "socks", "10.8.0.1", 1080, "me", "secret", "日本优选", true},
        ChainProxy{"Home NAS", "http", "nas.example.net", 8118, none, none, "HK 01", false},
    }));
    // The second chain refers to a tag in this list, the first to one that is not in it.
    Preferences::instance().setStringList("cached_node_tags", {"HK 01", "HK 02", "JP Tokyo 01", "US 05"});
}

// Teardown for every scene here, including those that set up only a part, so each step has to be
// harmless when there is nothing to undo.
void clearSeeds() {
    auto& prefs = Preferences::instance();
    for (const char* key : {"custom_routing_rules", "custom_chain_proxies", "cached_node_tags", "allow_lan"})
        prefs.remove(key);
    network_interfaces::setEnumerator(nullptr);
    native_channel::setChannel(nullptr);
    // showEditorPage has put RunningCore into the engine's links, so the real engine is wired up
    // again.
    engine_wiring::install(screenshots::engine());
    auto& s = seeds();
    s.service.reset();
    // Set only if startService ran. Without this check a scene that never saved the variable would
    // overwrite ProgramData with an empty value.
    if (s.programData) {
        qputenv("ProgramData", s.savedProgramData);
        s.programData.reset();
    }
}

// The service answering as an installed one would.
void startService() {
    auto& s = seeds();
    s.savedProgramData = qgetenv("ProgramData");
    s.programData = std::make_unique<QTemporaryDir>();
    qputenv("ProgramData", s.programData->path().toUtf8());
    s.service = std::make_unique<testbed::ServiceStandIn>(s.programData->path() + "/" + SingboxDaemon::serviceName());
    s.service->start();
}

// Everything the page may ask for is in place before it is pushed. The dashboard goes underneath,
// so the settings page is not the only one on the stack.
void showProxySettings() {
    seedLists();
    Preferences::instance().setBool("allow_lan", true);
    network_interfaces::setEnumerator(&seeds().interfaces);
    native_channel::setChannel(std::make_shared<SomeApps>());
    startService();
    Navigator::instance().replaceAll(Route::Dashboard);
    Navigator::instance().push(Route::ProxySettings, new ProxySettingsArgs(QStringLiteral("rule"), [] {}));
}

// Lists, native channel and service stay unset, and no mode is passed. The interfaces are still
// replaced, to keep the machine's own addresses out of the picture.
void showStoppedProxySettings() {
    network_interfaces::setEnumerator(&seeds().interfaces);
    Navigator::instance().replaceAll(Route::Dashboard);
    Navigator::instance().push(Route::ProxySettings, new ProxySettingsArgs(std::nullopt, [] {}));
}

// A page with its entries and the banner of a change that waits for the running core.
template <typename State>
void showEditorPage(Route::Id id) {
    // State has to be the state class of the page that id opens. With another class findState
    // finds nothing, and the scene shows the page without the banner.
    seedLists();
    // Set before the page opens, so that the core already answers "running" when persistAndMark is
    // called.
    engine_links::setLinks(&seeds().core);
    Navigator::instance().replaceAll(Route::Dashboard);
    Navigator::instance().push(id);
    // Lets the event loop run, so the page is built and has its entries before its state is looked
    // up.
    settle(400);
    // Saves the entries as they are. The point is the mark, which brings up the banner without a
    // real edit.
    if (auto* state = screenshots::findState<State>()) state->persistAndMark();
}

const Register proxySettings{Scene{QStringLiteral("proxy-settings"), showProxySettings, clearSeeds, 900}};

const Register proxySettingsStopped{
    Scene{QStringLiteral("proxy-settings-stopped"), showStoppedProxySettings, clearSeeds, 700}};

// The page gets 500 ms to appear before the question opens over it.
const Register uninstallService{Scene{QStringLiteral("proxy-settings-uninstall"),
                                      [] {
                                          showProxySettings();
                                          settle(500);
                                          SheetPresenter::instance().present(Sheet::UninstallService);
                                      },
                                      clearSeeds, 700}};

const Register routingRules{Scene{QStringLiteral("routing-rules"),
                                  [] { showEditorPage<RoutingRulesPageState>(Route::RoutingRules); }, clearSeeds, 700}};

// Seeds nothing and so relies on the lists being absent from the preferences, as clearSeeds leaves
// them after each scene.
const Register routingEmpty{Scene{QStringLiteral("routing-rules-empty"),
                                  [] {
                                      Navigator::instance().replaceAll(Route::Dashboard);
                                      Navigator::instance().push(Route::RoutingRules);
                                  },
                                  clearSeeds, 600}};

// Opens the fifth seeded rule, so the form is filled in. The extra 200 ms let the page take in the
// mark first.
const Register routingEditor{Scene{QStringLiteral("routing-rule-editor"),
                                   [] {
                                       showEditorPage<RoutingRulesPageState>(Route::RoutingRules);
                                       settle(200);
                                       if (auto* state = screenshots::findState<RoutingRulesPageState>())
                                           state->showEditor(4);
                                   },
                                   clearSeeds, 700}};

// -1 is no position in the list, so the form opens for a new rule.
const Register routingEditorNew{Scene{QStringLiteral("routing-rule-editor-new"),
                                      [] {
                                          showEditorPage<RoutingRulesPageState>(Route::RoutingRules);
                                          settle(200);
                                          if (auto* state = screenshots::findState<RoutingRulesPageState>())
                                              state->showEditor(-1);
                                      },
                                      clearSeeds, 700}};

// Three layers: the page, the rule form and the picker on top. Each settle gives one layer time to
// appear before the next step looks for it.
const Register appPicker{Scene{QStringLiteral("app-picker"),
                               [] {
                                   // The channel has to be in place before pickApps asks for the
                                   // installed apps.
                                   native_channel::setChannel(std::make_shared<SomeApps>());
                                   showEditorPage<RoutingRulesPageState>(Route::RoutingRules);
                                   settle(200);
                                   auto* state = screenshots::findState<RoutingRulesPageState>();
                                   if (!state) return;
                                   // Of the two apps in this rule, SomeApps lists one and does not
                                   // know the other.
                                   state->showEditor(4);
                                   settle(300);
                                   // The form is reached through the sheet that holds it. If no
                                   // sheet is open or its state is of another class, the scene
                                   // goes on without the picker.
                                   if (Sheet* sheet = SheetPresenter::instance().topSheet())
                                       if (auto* form = qobject_cast<RoutingRuleForm*>(sheet->state()))
                                           form->pickApps();
                               },
                               clearSeeds, 900}};

const Register chainProxies{Scene{QStringLiteral("chain-proxies"),
                                  [] { showEditorPage<ChainProxyPageState>(Route::ChainProxy); }, clearSeeds, 700}};

// Opens the first seeded chain, the one with a user name and a password.
const Register chainEditor{Scene{QStringLiteral("chain-proxy-editor"),
                                 [] {
                                     showEditorPage<ChainProxyPageState>(Route::ChainProxy);
                                     settle(200);
                                     if (auto* state = screenshots::findState<ChainProxyPageState>())
                                         state->showEditor(0);
                                 },
                                 clearSeeds, 700}};

// Goes the same way as the app picker: page, form, then picker. The cached node tags from
// seedLists are stored before the page opens.
const Register detourPicker{Scene{QStringLiteral("chain-detour-picker"),
                                  [] {
                                      showEditorPage<ChainProxyPageState>(Route::ChainProxy);
                                      settle(200);
                                      auto* state = screenshots::findState<ChainProxyPageState>();
                                      if (!state) return;
                                      state->showEditor(0);
                                      settle(300);
                                      if (Sheet* sheet = SheetPresenter::instance().topSheet())
                                          if (auto* form = qobject_cast<ChainProxyForm*>(sheet->state()))
                                              form->pickDetour();
                                  },
                                  clearSeeds, 800}};

}  // namespace
