#pragma once
// The running client as the entry point builds it, after the application object exists:
// the process preparation, the tray host where the desktop has one, the window layer, the
// QML root and the start-up. The functional tests build the same object, so what they drive
// is the program itself. It owns the engine and the connection over it (the subscription, the
// nodes, the core's state and the tray's requests), and hands them to the tray, the exit, the
// start-up and the screens; and the signed-in session over the connection, whose state the
// navigation follows, with the tray's menu as a view of the connection.
#include "connection/connection.h"
#include "connection/session.h"
#include "services/singbox/singbox_service.h"
#include "shell/qt_tray_host.h"
#include "shell/qt_window_manager.h"
#include "shell/session_routes.h"
#include "shell/single_instance.h"
#include "shell/startup_app.h"
#include "shell/tray_menu.h"

#include <QQmlApplicationEngine>
#include <QStringList>

#include <memory>
#include <optional>

class QQuickItem;

class ClientSession {
public:
    // The engine is made with these options (tests give it ports of their own).
    explicit ClientSession(SingboxService::Options engineOptions = {});
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Prepares the process, loads the window's root and starts the start-up sequence;
    // false when the root did not load or another client runs on the data folder.
    bool start(const QStringList& arguments);
    // Another client runs on the data folder and took this start's command line.
    bool handedOver() const { return m_handedOver; }
    // Why the start was refused, for the user (another client that does not answer, a data
    // folder that cannot be written); empty when it was not.
    QString refusal() const { return m_instance.refusal(); }

    StartupApp& startup() { return *m_startup; }
    // The client's one engine (the core, its ports, the system proxy it set).
    SingboxService& singbox() { return *m_singbox; }
    // The connection the home screen shows and the tray drives.
    Connection& connection() { return *m_connection; }
    // Whether a user is signed in; it alone signs in and out.
    Session& session() { return *m_session; }
    QQmlApplicationEngine& engine() { return m_engine; }
    QtWindowManager& windows() { return m_windows; }
    QQuickItem* root() const { return m_root; }

    // The offer to install the privileged service, as a sheet above whatever screen shows.
    static QCoro::Task<std::optional<bool>> offerServiceInstall();

private:
    // Held until the very end, so no later start runs beside the engine's last steps.
    single_instance::Guard m_instance;
    bool m_handedOver = false;
    // First made, last gone: everything below may refer to it. Shared, so that a step of the
    // engine still under way when the session ends keeps it alive until the step ends.
    std::shared_ptr<SingboxService> m_singbox;
    // Made after the engine and gone before it; the screens that show it go before it.
    std::unique_ptr<Connection> m_connection = std::make_unique<Connection>(*m_singbox);
    std::unique_ptr<Session> m_session = std::make_unique<Session>(*m_connection);
    SessionRoutes m_routes{*m_session};
    std::unique_ptr<TrayMenu> m_trayMenu;
    QtTrayHost m_trayHost;
    QtWindowManager m_windows;
    QQmlApplicationEngine m_engine;
    std::unique_ptr<StartupApp> m_startup;
    QQuickItem* m_root = nullptr;
};
