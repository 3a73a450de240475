/*
 * Runs the tray icon and its menu over an exchangeable host. init() sets up the host, hands over
 * the first menu and only then listens for clicks; destroy() undoes this, and both do nothing when
 * already in the wanted state. Later menus go through rebuildMenu(), which also keeps the guard
 * period that menuGuarded() reports. Menu texts are translated when the items are built, so a
 * language change needs refreshLabels().
 */
#include "services/tray_service.h"

#include "config.h"
#include "platform/app_logger.h"
#include "platform/clock.h"
#include "platform/window_manager.h"
#include "services/app_exit.h"
#include "services/i18n.h"

namespace {
const app_logger::LogArea kLog("Tray");
}  // namespace

using tray_host::MenuItem;

namespace {

tray_host::TrayHost* g_host = nullptr;
TrayService::MenuSource g_source;

QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

MenuItem label(const QString& key, std::function<void()> action) {
    MenuItem item;
    item.kind = MenuItem::Kind::label;
    item.label = i18n::tr(key);
    item.onClick = std::move(action);
    return item;
}

}  // namespace

tray_host::TrayHost& TrayService::host() {
    // Stands in until setHost gives a real one, so callers need no null check.
    static tray_host::RecordingTrayHost recording;
    return g_host ? *g_host : recording;
}

void TrayService::setHost(tray_host::TrayHost* h) { g_host = h; }

void TrayService::setMenuSource(MenuSource source) { g_source = std::move(source); }

void TrayService::resetForTesting() {
    s_initialized = false;
    s_hostReady = false;
    s_rebuildsRunning = 0;
    s_guardUntil.reset();
}

bool TrayService::visibleToUser() { return s_initialized && host().visibleToUser(); }

bool TrayService::menuGuarded() {
    // Guarded during a hand-over, however long it takes, and then until the time the last one set.
    if (s_rebuildsRunning > 0) return true;
    return s_guardUntil && app_clock::clock().elapsed() < *s_guardUntil;
}

QString TrayService::trayText() { return config::config().value(QStringLiteral("title"), QStringLiteral("Mireth")); }

QCoro::Task<void> TrayService::init() {
    if (s_initialized) co_return;
    // The icon goes with every clean exit, whichever path asks for it.
    app_exit::setTrayRemoval([] { return TrayService::destroy(); });
    co_await pluginInit();
    s_initialized = true;
}

QCoro::Task<void> TrayService::destroy() {
    if (!s_initialized) co_return;
    // If this throws, the flag stays true and a later call tries again.
    co_await pluginDestroy();
    s_initialized = false;
}

QCoro::Task<void> TrayService::refreshLabels() { co_await rebuildMenu(); }

QCoro::Task<void> TrayService::pluginInit() {
    tray_host::TrayHost& h = host();
    const QString text = trayText();
    const QString icon = QStringLiteral(":/assets/tray_icon.ico");
    co_await h.init(icon, text, text);
    s_hostReady = true;
    // Needed before the next line: rebuildMenu returns at once while this is false.
    s_initialized = true;
    co_await rebuildMenu();
    h.onEvent = [](const QString& event) {
        if (event == QLatin1String("click")) {
            showMainWindow();
        } else if (event == QLatin1String("right-click")) {
            if (s_hostReady) host().popUpContextMenu();
        }
    };
}

MenuItem TrayService::showWindowItem() {
    return label(QStringLiteral("tray.show_window"), [] { showMainWindow(); });
}

MenuItem TrayService::quitItem() {
    return label(QStringLiteral("tray.quit"), [] { performQuit(); });
}

std::vector<MenuItem> TrayService::buildMenu() {
    // A source replaces the whole menu, so it has to bring its own show and quit items.
    if (g_source) return g_source();
    return {showWindowItem(), MenuItem::separator(), quitItem()};
}

QCoro::Task<void> TrayService::rebuildMenu() {
    if (!s_initialized) co_return;
    // A count, not a flag: a second rebuild can start while the first awaits the host.
    ++s_rebuildsRunning;
    try {
        std::vector<MenuItem> menu = buildMenu();
        if (s_hostReady) co_await host().setContextMenu(std::move(menu));
    } catch (...) {
        // Without this a failed hand-over would leave the menu guarded for good.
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

QCoro::Task<void> TrayService::showMainWindow() {
    // The click handler and the menu item drop the returned task, so a failure is logged here or
    // nobody would see it.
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
    // Awaited first, because the process ends below and anything still pending would be lost.
    co_await app_exit::cleanUp();
    window_manager::WindowManager& w = window_manager::manager();
    w.setPreventClose(false);
    w.destroy();
    app_exit::endProcess(0);
}
