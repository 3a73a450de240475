#include "services/tray_service.h"

#include "config.h"
#include "platform/app_logger.h"
#include "platform/clock.h"
#include "platform/window_manager.h"
#include "services/app_exit.h"
#include "services/i18n.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
const app_logger::LogArea kLog("Tray");
}  // namespace

using tray_host::MenuItem;

namespace {

tray_host::TrayHost* g_host = nullptr;

QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

MenuItem label(const QString& key, bool enabled, std::function<void()> action) {
    MenuItem item;
    item.kind = MenuItem::Kind::label;
    item.label = i18n::tr(key);
    item.enabled = enabled;
    item.onClick = std::move(action);
    return item;
}

MenuItem check(QString text, bool checked, std::function<void()> action) {
    MenuItem item;
    item.kind = MenuItem::Kind::check;
    item.label = std::move(text);
    item.checked = checked;
    item.onClick = std::move(action);
    return item;
}

}  // namespace

tray_host::TrayHost& TrayService::host() {
    static tray_host::RecordingTrayHost recording;
    return g_host ? *g_host : recording;
}

void TrayService::setHost(tray_host::TrayHost* h) { g_host = h; }

void TrayService::setEngine(SingboxService* engine) { s_engine = engine; }

void TrayService::resetForTesting() {
    s_initialized = false;
    s_hostReady = false;
    s_allNodes.clear();
    s_connected = false;
    s_systemProxyOn = false;
    s_enhancedModeOn = false;
    s_selectedNode.reset();
    s_rebuildsRunning = 0;
    s_guardUntil.reset();
}

bool TrayService::visibleToUser() { return s_initialized && host().visibleToUser(); }

bool TrayService::menuGuarded() {
    if (s_rebuildsRunning > 0) return true;
    return s_guardUntil && app_clock::clock().elapsed() < *s_guardUntil;
}

QString TrayService::trayText() { return config::config().value(QStringLiteral("title"), QStringLiteral("Mireth")); }

TrayEvents& TrayService::events() {
    static TrayEvents news;
    return news;
}

QCoro::Task<void> TrayService::init() {
    if (s_initialized) co_return;
    // The icon goes with every clean exit, whichever path asks for it.
    app_exit::setTrayRemoval([] { return TrayService::destroy(); });
    co_await pluginInit();
    s_initialized = true;
}

QCoro::Task<void> TrayService::destroy() {
    if (!s_initialized) co_return;
    co_await pluginDestroy();
    s_initialized = false;
}

QCoro::Task<void> TrayService::updateState(QStringList nodes, bool connected, std::optional<QString> selectedNode,
                                           bool systemProxy, bool enhancedMode) {
    if (!s_initialized) co_return;
    s_allNodes = std::move(nodes);
    s_connected = connected;
    s_selectedNode = std::move(selectedNode);
    s_systemProxyOn = systemProxy;
    s_enhancedModeOn = enhancedMode;
    co_await pluginRebuildMenu();
}

QCoro::Task<void> TrayService::refreshLabels() {
    if (!s_initialized) co_return;
    co_await pluginRebuildMenu();
}

QCoro::Task<void> TrayService::pluginInit() {
    tray_host::TrayHost& h = host();
    const QString text = trayText();
    const QString icon = QStringLiteral(":/assets/tray_icon.ico");
    co_await h.init(icon, text, text);
    s_hostReady = true;
    co_await pluginRebuildMenu();
    h.onEvent = [](const QString& event) {
        if (event == QLatin1String("click")) {
            showMainWindow();
        } else if (event == QLatin1String("right-click")) {
            if (s_hostReady) host().popUpContextMenu();
        }
    };
}

std::vector<MenuItem> TrayService::buildMenu() {
    std::vector<MenuItem> menu;
    menu.push_back(label(QStringLiteral("tray.show_window"), true, [] { showMainWindow(); }));
    menu.push_back(MenuItem::separator());
    if (s_connected) {
        menu.push_back(check(i18n::tr(QStringLiteral("tray.system_proxy")), s_systemProxyOn, [] {
            if (menuGuarded()) return;
            toggleSystemProxy();
        }));
        menu.push_back(check(i18n::tr(QStringLiteral("tray.enhanced_mode")), s_enhancedModeOn, [] {
            if (menuGuarded()) return;
            toggleEnhancedMode();
        }));
        menu.push_back(MenuItem::separator());
    }
    if (!s_allNodes.isEmpty()) {
        MenuItem nodes;
        nodes.kind = MenuItem::Kind::submenu;
        nodes.label = i18n::tr(QStringLiteral("tray.node_submenu"));
        for (const QString& name : std::as_const(s_allNodes)) {
            nodes.children.push_back(check(name, s_selectedNode == name, [name] { switchNode(name); }));
        }
        menu.push_back(std::move(nodes));
        menu.push_back(MenuItem::separator());
    }
    menu.push_back(copyItem(QStringLiteral("tray.copy_export_cmd"), &TrayService::cmdProxyCommand));
    menu.push_back(copyItem(QStringLiteral("tray.copy_export_powershell"), &TrayService::powerShellProxyCommand));
    menu.push_back(MenuItem::separator());
    menu.push_back(label(QStringLiteral("tray.quit"), true, [] { performQuit(); }));
    return menu;
}

MenuItem TrayService::copyItem(const QString& labelKey, std::function<QString()> producer) {
    return label(labelKey, s_connected, [producer = std::move(producer)] {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(producer());
    });
}

QCoro::Task<void> TrayService::pluginRebuildMenu() {
    ++s_rebuildsRunning;
    try {
        std::vector<MenuItem> menu = buildMenu();
        if (s_hostReady) co_await host().setContextMenu(std::move(menu));
    } catch (...) {
        --s_rebuildsRunning;
        throw;
    }
    --s_rebuildsRunning;
    // The guard runs from the last hand-over; a later rebuild moves it, an earlier one
    // cannot cut it short.
    s_guardUntil = app_clock::clock().elapsed() + kMenuGuard;
}

QCoro::Task<void> TrayService::pluginDestroy() {
    if (s_hostReady) co_await host().destroy();
    s_hostReady = false;
    host().onEvent = nullptr;
}

QCoro::Task<void> TrayService::toggleSystemProxy() {
    try {
        QPointer<SingboxService> engine = s_engine;
        if (!engine) throw std::logic_error("no engine");
        if (s_systemProxyOn) {
            co_await engine->clearSystemProxy();
            s_systemProxyOn = false;
        } else {
            co_await engine->setSystemProxy();
            s_systemProxyOn = true;
        }
        co_await pluginRebuildMenu();
        emit events().systemProxyToggled(s_systemProxyOn);
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("toggle system proxy failed: ") + errorText(e));
    }
}

void TrayService::toggleEnhancedMode() { emit events().enhancedModeToggleRequested(!s_enhancedModeOn); }

QCoro::Task<void> TrayService::switchNode(QString name) {
    try {
        co_await SingboxClashApi::switchNode(name);
        s_selectedNode = name;
        co_await pluginRebuildMenu();
        emit events().nodeSwitched(name);
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("switch node failed: ") + errorText(e));
    }
}

QCoro::Task<void> TrayService::showMainWindow() {
    try {
        window_manager::WindowManager& w = window_manager::manager();
        w.setSkipTaskbar(false);
        w.show();
        w.focus();
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("show window failed: ") + errorText(e));
    }
    co_return;
}

QCoro::Task<void> TrayService::performQuit() {
    co_await app_exit::cleanUp();
    window_manager::WindowManager& w = window_manager::manager();
    w.setPreventClose(false);
    w.destroy();
    app_exit::endProcess(0);
}

QList<QPair<QString, QString>> TrayService::proxyEnv() {
    if (!s_engine) return {};
    const QString port = QString::number(s_engine->inboundPort());
    return {
        {QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:") + port},
        {QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:") + port},
        {QStringLiteral("all_proxy"), QStringLiteral("socks5://127.0.0.1:") + port},
        {QStringLiteral("no_proxy"), QStringLiteral("localhost,127.0.0.1")},
    };
}

QString TrayService::cmdProxyCommand() {
    QStringList parts;
    for (const auto& [name, value] : proxyEnv()) parts << QStringLiteral("set \"%1=%2\"").arg(name, value);
    return parts.join(QStringLiteral(" && "));
}

QString TrayService::powerShellProxyCommand() {
    QStringList parts;
    for (const auto& [name, value] : proxyEnv()) parts << QStringLiteral("$env:%1=\"%2\"").arg(name, value);
    return parts.join(QStringLiteral("; "));
}
