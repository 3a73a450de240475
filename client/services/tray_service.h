#pragma once
// The tray icon and its context menu. The menu's items come from a source the shell installs
// (its tray menu, a view of the connection); this side creates and removes the icon, hands
// each new menu to the desktop, keeps the switch items from taking a click just after a new
// menu was handed over, and holds the items every menu ends with: the window and quit.
#include "platform/tray_host.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class TrayService {
public:
    // The switch items ignore clicks for this long after a menu was handed to the tray.
    static constexpr std::chrono::milliseconds kMenuGuard{200};
    // The whole menu for the current state, labels translated now.
    using MenuSource = std::function<std::vector<tray_host::MenuItem>()>;

    // Creates the icon once per process; later calls do nothing.
    static QCoro::Task<void> init();
    // Removes the icon (both clean exits and the error screen's close).
    static QCoro::Task<void> destroy();
    // The menu from now on (nothing: the window and quit only); the caller rebuilds.
    static void setMenuSource(MenuSource source);
    // Builds the menu anew and hands it to the tray; before init nothing is built.
    static QCoro::Task<void> rebuildMenu();
    // Rebuilds the menu with labels in the current locale.
    static QCoro::Task<void> refreshLabels();

    // The tray's quit item: hides the window, removes the icon, gives the engine at most
    // 6 s to clean up, then closes the window, which ends the process.
    static QCoro::Task<void> performQuit();
    static QCoro::Task<void> showMainWindow();

    // The menu as it now stands, labels translated now.
    static std::vector<tray_host::MenuItem> buildMenu();
    // The first and last items of every menu.
    static tray_host::MenuItem showWindowItem();
    static tray_host::MenuItem quitItem();

    static bool initialized() { return s_initialized; }
    // A tray exists and the user can see it; without one the window is the only way in.
    static bool visibleToUser();
    // True while a rebuild runs and for 200 ms after the last menu was handed over.
    static bool menuGuarded();

    // The host in use: a recording one unless the application installed the desktop's.
    static tray_host::TrayHost& host();
    static void setHost(tray_host::TrayHost* host);
    // Forgets the icon and the guard, for a fresh start in tests.
    static void resetForTesting();

private:
    static QCoro::Task<void> pluginInit();
    static QCoro::Task<void> pluginDestroy();
    static QString trayText();

    static inline bool s_initialized = false;
    static inline bool s_hostReady = false;  // the host's icon exists
    static inline int s_rebuildsRunning = 0;
    static inline std::optional<std::chrono::milliseconds> s_guardUntil;
};
