#include "config.h"
#include "services/app_logger.h"
#include "services/i18n.h"
#include "services/theme_prefs.h"
#include "services/toast.h"
#include "startup_app.h"

#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tovra"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TOVRA_VERSION));

    // Every connection of the client is direct unless a caller names a proxy itself.
    QNetworkProxyFactory::setUseSystemConfiguration(false);

    app_logger::appLogger().info(QStringLiteral("[App] starting %1 %2")
                                     .arg(config::config().value(QStringLiteral("title"), QString()),
                                          QGuiApplication::applicationVersion()));

    QCoro::waitFor(ThemePrefs::load());

    StartupApp startup;
    ToastOverlay toasts;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("startup"), QVariant::fromValue(&startup)},
                                 {QStringLiteral("toasts"), QVariant::fromValue(&toasts)},
                                 {QStringLiteral("theme"), QVariant::fromValue(&ThemePrefs::themeNotifier())}});
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Tovra/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        ToastOverlay::attach(window, &toasts);
        // The run script waits for this line before it takes a screenshot.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            static bool once = false;
            if (once) return;
            once = true;
            app_logger::appLogger().info(QStringLiteral("[App] window shown"));
        });
    }
    return app.exec();
}
