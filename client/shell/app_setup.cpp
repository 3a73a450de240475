#include "shell/app_setup.h"

#include "platform/app_logger.h"
#include "platform/graphics_device.h"
#include "services/i18n.h"
#include "services/launch_at_login.h"
#include "services/preferences.h"
#include "services/singbox/singbox_service.h"
#include "services/theme_prefs.h"
#include "services/toast.h"
#include "shell/app_fonts.h"
#include "shell/app_singletons.h"
#include "shell/direct_http.h"
#include "shell/qt_window_manager.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace app_setup {

namespace {
const app_logger::LogArea kLog("App");
}  // namespace

bool drawsInSoftware(bool rendererChosen, const QString& platform, bool graphicsDevice) {
    if (rendererChosen || graphicsDevice) return false;
    // A desktop's own window system; a test's offscreen platform draws as it does anyway.
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

bool rendersOnGuiThread(bool loopChosen, bool graphicsDevice) { return !loopChosen && !graphicsDevice; }

void prepareProcess(const QStringList& arguments) {
    direct_http::install();
    // Before any window: the renderer and its loop are chosen once, with the first.
    const bool chosen = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    const bool device = graphics_device::present();
    if (drawsInSoftware(chosen, QGuiApplication::platformName(), device)) {
        kLog.info(QStringLiteral("no graphics device: the window draws with the software renderer"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    if (rendersOnGuiThread(qEnvironmentVariableIsSet("QSG_RENDER_LOOP"), device)) qputenv("QSG_RENDER_LOOP", "basic");
    // Text as the font's own hinted glyphs, as the software renderer draws it, so both look
    // alike. Distance fields would be made anew for every glyph at each show (the glyph caches
    // go with the window), the larger part of the first frame where OpenGL runs on the
    // processor; they pay off for scaled text, and the pages scale text only while pressed.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    QGuiApplication::setApplicationName(QStringLiteral("tovra"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TOVRA_VERSION));
    app_fonts::ensureFamily(Theme::fontFamilies().constFirst(), app_fonts::shippedDir());
    QFont font = QGuiApplication::font();
    font.setFamilies(Theme::fontFamilies());
    QGuiApplication::setFont(font);
    i18n::restoreLocale();
    QCoro::waitFor(SingboxMacDns::restore());
    QCoro::waitFor(LaunchAtLogin::detect(arguments));
    QCoro::waitFor(ThemePrefs::load());
    Theme::instance().followPreference();
}

QQuickItem* loadRoot(QQmlApplicationEngine& engine, QtWindowManager& windows) {
    app_singletons::attachEngine(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovra/Main.qml")));
    if (engine.rootObjects().isEmpty()) return nullptr;
    auto* root = qobject_cast<QQuickItem*>(engine.rootObjects().constFirst());
    if (!root) return nullptr;
    windows.setContent(root);
    window_manager::setManager(&windows);
    ToastOverlay::attach(root, &app_singletons::toasts());
    // Once the window can show a toast: what went wrong with the settings file, also before.
    Preferences::setTroubleListener([](Preferences::Trouble trouble) {
        AppToast::error(nullptr, i18n::tr(trouble == Preferences::Trouble::notSaved
                                              ? QStringLiteral("app.settings_not_saved")
                                              : QStringLiteral("app.settings_not_recovered")));
    });
    return root;
}

}  // namespace app_setup
