#include "config.h"
#include "services/app_logger.h"
#include "services/tray_service.h"
#include "shell/app_setup.h"
#include "shell/direct_http.h"
#include "shell/exit_signals.h"
#include "shell/qt_tray_host.h"
#include "shell/qt_window_manager.h"
#include "shell/web_engine.h"
#include "startup_app.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TovraPlugin)

int main(int argc, char* argv[]) {
    direct_http::install();
    // The support chat's browser engine must exist before the application object.
    web_engine::initialize();
    // Widgets, for the tray's menu.
    QApplication app(argc, argv);
    // The window hides instead of closing; only the exit paths end the client.
    QApplication::setQuitOnLastWindowClosed(false);
    app_setup::prepareProcess(QCoreApplication::arguments());

    app_logger::appLogger().info(QStringLiteral("[App] starting %1 %2")
                                     .arg(StartupApp::appTitle(), QCoreApplication::applicationVersion()));

    QtTrayHost trayHost;
    if (QtTrayHost::available()) {
        TrayService::setHost(&trayHost);
    } else {
        app_logger::appLogger().info(
            QStringLiteral("[App] no tray host on this desktop; closing the window ends the client"));
    }

    QtWindowManager windows;
    // The run script and the start-up benchmark wait for this line.
    QObject::connect(&windows, &QtWindowManager::windowCreated, &windows, [](QQuickWindow* window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            static bool once = false;
            if (once) return;
            once = true;
            app_logger::appLogger().info(QStringLiteral("[App] window shown"));
        });
    });
    QQmlApplicationEngine engine;
    if (!app_setup::loadRoot(engine, windows)) return 1;

    StartupApp startup;
    exit_signals::install([&startup] { startup.cleanupAndExit(); });
    startup.start();
    const int code = app.exec();
    window_manager::setManager(nullptr);
    TrayService::setHost(nullptr);
    return code;
}
