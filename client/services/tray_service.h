#pragma once
// The tray icon and its context menu: the window, the two traffic switches, the node
// choice, the proxy environment for terminals, and quit. The home screen hands it the
// connection state and listens to what the user did in it.
#include "platform/tray_host.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class SingboxService;

// What the user did in the tray's menu.
class TrayEvents : public QObject {
    Q_OBJECT

signals:
    // The tray has set or cleared the system proxy itself.
    void systemProxyToggled(bool on);
    // The enhanced-mode item asks for this state (the home screen restarts the core for it).
    void enhancedModeToggleRequested(bool wanted);
    // The tray has switched the core's selector to this member itself.
    void nodeSwitched(const QString& member);
};

class TrayService {
public:
    // The switch items ignore clicks for this long after a menu was handed to the tray.
    static constexpr std::chrono::milliseconds kMenuGuard{200};

    // Creates the icon once per process; later calls do nothing.
    static QCoro::Task<void> init();
    // Removes the icon (both clean exits and the error screen's close).
    static QCoro::Task<void> destroy();
    // Stores the state and rebuilds the menu; before init nothing is stored.
    static QCoro::Task<void> updateState(QStringList nodes, bool connected, std::optional<QString> selectedNode,
                                         bool systemProxy, bool enhancedMode);
    // Rebuilds the menu with labels in the current locale.
    static QCoro::Task<void> refreshLabels();

    // The tray's quit item: hides the window, removes the icon, gives the engine at most
    // 6 s to clean up, then closes the window, which ends the process.
    static QCoro::Task<void> performQuit();
    static QCoro::Task<void> showMainWindow();

    // The four proxy variables for a terminal, with the current inbound port.
    static QList<QPair<QString, QString>> proxyEnv();
    static QString cmdProxyCommand();
    static QString powerShellProxyCommand();

    // The menu for the current state, labels translated now.
    static std::vector<tray_host::MenuItem> buildMenu();

    static TrayEvents& events();

    static bool initialized() { return s_initialized; }
    // A tray exists and the user can see it; without one the window is the only way in.
    static bool visibleToUser();
    // True while a rebuild runs and for 200 ms after the last menu was handed over.
    static bool menuGuarded();

    // The host in use: a recording one unless the application installed the desktop's.
    static tray_host::TrayHost& host();
    static void setHost(tray_host::TrayHost* host);
    // The engine the switch items and the proxy commands act on, the session's (the caller
    // keeps it alive; nullptr: none, the switches do nothing and the commands are empty).
    static void setEngine(SingboxService* engine);
    // Forgets the state, for a fresh start in tests.
    static void resetForTesting();

private:
    static QCoro::Task<void> pluginInit();
    static QCoro::Task<void> pluginRebuildMenu();
    static QCoro::Task<void> pluginDestroy();
    static QCoro::Task<void> toggleSystemProxy();
    static void toggleEnhancedMode();
    static QCoro::Task<void> switchNode(QString name);
    static tray_host::MenuItem copyItem(const QString& labelKey, std::function<QString()> producer);
    static QString trayText();

    static inline bool s_initialized = false;
    static inline bool s_hostReady = false;  // the host's icon exists
    static inline QStringList s_allNodes;
    static inline bool s_connected = false;
    static inline bool s_systemProxyOn = false;
    static inline bool s_enhancedModeOn = false;
    static inline std::optional<QString> s_selectedNode;
    static inline int s_rebuildsRunning = 0;
    static inline std::optional<std::chrono::milliseconds> s_guardUntil;
    static inline QPointer<SingboxService> s_engine;
};
