#pragma once
// The real client in the test process: the program's own session (QML module, window
// layer, start-up, engine wiring) offscreen, against the panel simulator, the core stand-in
// as the core program it imports, and the service stand-in, all on loopback. The desktop's
// proxy setting is the real Linux layer over the real gsettings (a recording wrapper in front,
// a store of the run's own behind), links go to a recording
// opener. Tests act on the screens' state objects found in the live QML tree, as the views'
// buttons would, and read what the views show and what the peers saw.
#include "panel/panel_simulator.h"
#include "platform/tray_host.h"
#include "service/service_standin.h"
#include "shell/client_session.h"
#include "shell/navigator.h"
#include "support/port_slot.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

class HomePageState;

namespace functional {

// Spins the event loop until pred holds or the time is up.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Every object in the QML tree below root, items and their non-visual children alike.
QList<QObject*> treeOf(QObject* root);

// The folders and files of one run; the child client of the restart test gets the same.
struct RunDirs {
    explicit RunDirs(const QString& base);
    QString base;
    QString appData() const;      // the client's application-support folder
    QString install() const;      // the working folder with the shipped assets
    QString programData() const;  // the service's configuration folder
    QString bin() const;          // the recording gsettings wrapper
    QString coreJournal() const;
    QString proxyJournal() const;
    QString desktopSettings() const;  // the desktop settings' store (gsettings' key file under it)
    QString coreControl() const;
};

// The entry of a tray menu with that label, submenus included.
const tray_host::MenuItem* menuItemIn(const std::vector<tray_host::MenuItem>& menu, const QString& label);

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The panel the simulator plays.
    virtual testbed::PanelFlavour flavour() const { return testbed::PanelFlavour::V2Board; }

    // Starts the client as main does; it shows the loading route at once.
    void startClient();
    // The tray's quit: the clean exit and the end of the process, recorded, not done.
    void quitClient();
    // The session goes as at the end of main.
    void dropClient();

    bool waitForRoute(Route::Id id, int timeoutMs = 20000);
    // The state object of the shown screens, of that type.
    template <typename T>
    T* find() const {
        if (!m_client || !m_client->root()) return nullptr;
        for (QObject* o : treeOf(m_client->root()))
            if (auto* t = qobject_cast<T*>(o)) return t;
        return nullptr;
    }
    template <typename T>
    T* waitFind(int timeoutMs = 10000) {
        T* found = nullptr;
        waitUntil([&] { return (found = find<T>()) != nullptr; }, timeoutMs);
        return found;
    }
    // The texts of the text items a user can see now: visible, and opaque up to the root.
    QStringList shownTexts() const;
    bool shows(const QString& text) const { return shownTexts().contains(text); }
    // The texts of the toasts shown since the last clear.
    QStringList toasts() const { return m_toasts; }
    void clearToasts() { m_toasts.clear(); }
    // "set 127.0.0.1:<port>" and "clear" as the desktop setting saw them.
    QStringList proxyCalls() const;
    // The last of them, or nothing before the first (the journal trails the client's state).
    QString lastProxyCall() const;
    // The desktop's proxy as the user sets it: a manual proxy at host:port for HTTP and HTTPS.
    void setDesktopProxy(const QString& host, int port) const;
    // One key as gsettings takes it: schema "http", "socks"... or "" for the proxy's own keys.
    void setDesktopKey(const QString& schema, const QString& key, const QString& value) const;
    // What the desktop names now: "none", or "manual <http host:port> <https host:port>".
    QString desktopProxy() const;
    // Every key of the desktop's proxy setting as gsettings prints it.
    QString desktopSetting() const;
    std::vector<nlohmann::ordered_json> coreJournal() const;
    // Core journal events of this kind ("start", "stop", "exit", "api").
    int coreEvents(const char* kind) const;
    // Control of the core stand-in for its next starts (the journal is always added).
    void setCoreControls(nlohmann::ordered_json controls) const;
    QStringList logLines(const QString& part) const;
    QString logText() const;
    // Everything the client printed to its console since the fixture began.
    QByteArray consoleText() const;

    // The login screen with the demo account, to the dashboard.
    void signInWithDemo();
    // The home tab's state once its core runs.
    HomePageState* waitConnected(int timeoutMs = 30000);
    // The settings tab's logout, confirmed in its sheet (the login screen is not waited for).
    void logOutFromSettings();
    // The home card's system-proxy switch, turned on; waits for the desktop setting.
    void turnSystemProxyOn();
    // Sends one HTTP request through the core's mixed inbound to the panel; the status line.
    QByteArray requestThroughInbound(int port, const QString& path) const;
    // Every file under the client's folders holds none of the account's secrets in the clear.
    void expectNoSecretsInFiles(const QByteArray& alsoLog = {}) const;
    // The secrets of the demo account as the panel issued them.
    QList<QByteArray> secrets() const;

    QTemporaryDir m_tmp;
    std::unique_ptr<RunDirs> m_dirs;
    std::unique_ptr<testbed::PanelSimulator> m_panel;
    std::unique_ptr<testbed::ServiceStandIn> m_service;
    std::unique_ptr<ClientSession> m_client;
    // The running client's engine.
    SingboxService& clientEngine() { return m_client->singbox(); }
    // Where the client's engine searches its inbound's ports in this process.
    int inboundBase() const;
    QList<QUrl> m_opened;
    std::optional<int> m_exitCode;
    QStringList m_toasts;
    // Secrets the test typed in itself (a chain proxy's password).
    QList<QByteArray> m_extraSecrets;

private:
    void stopCore();
    void forgetProcessState();
    std::unique_ptr<test_support::PortSlot> m_ports;
    // The console, where the client prints every log line, goes to a file for the test.
    int m_savedStdout = -1;
    QString m_consolePath;
    QString m_savedCwd;
    QString m_savedLocale;
    QByteArray m_savedPath;
    QByteArray m_savedProgramData;
    QMetaObject::Connection m_toastWatch;
};

// The client with the tray's menu recorded, as the desktop would show it.
class ClientWithTrayFixture : public ClientFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The entry of the tray's menu with that label, submenus included.
    const tray_host::MenuItem* trayItem(const QString& label) const { return menuItemIn(m_tray.menu(), label); }
    // Clicks it once the menu takes clicks again (it ignores them just after a rebuild).
    bool clickTray(const QString& label);

    tray_host::RecordingTrayHost m_tray;
};

// The environment a child client needs for the same folders and peers.
QProcessEnvironment childEnvironment(const RunDirs& dirs, const QString& panelBase);
// The child mode of this program: the client on those folders until it is killed.
int runChildClient(int argc, char** argv);

}  // namespace functional
