// Renders every registered scene into PNG files and prints their paths. Runs on a real
// display (scripts/screenshots.sh starts Xvfb) with a private application-support folder,
// so nothing of the user's is read or written.
#include "scene.h"
#include "scene_support.h"

#include "connection/connection.h"
#include "connection/session.h"
#include "connection/update_checker.h"
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "screens/update/update_sheet.h"
#include "services/i18n.h"
#include "services/singbox/singbox_service.h"
#include "shell/app_setup.h"
#include "shell/client_session.h"
#include "shell/engine_scope.h"
#include "shell/engine_wiring.h"
#include "shell/navigator.h"
#include "shell/qt_window_manager.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"
#include "shell/theme.h"
#include "shell/web_engine.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

// The screens' QML module is linked in as a static plugin, and nothing else refers to it by
// symbol. Without this import its types would not be registered when the root is loaded.
Q_IMPORT_QML_PLUGIN(TovraPlugin)

namespace screenshots {

// A function-local static, because the Register objects in the scene files run before main() in an
// unspecified order; the list is created by whichever of them comes first.
std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}

Register::Register(Scene scene) { scenes().push_back(std::move(scene)); }

}  // namespace screenshots

namespace {

using screenshots::settle;

// Brings the client back to one loading route between pictures. The wait covers the sheets' exit
// animation plus 80 ms, so a sheet still sliding out cannot show up in the next picture.
void resetStack() {
    SheetPresenter::instance().dismissAll();
    Navigator::instance().replaceAll(Route::Loading, new LoadingArgs());
    settle(SheetPresenter::kExitMs + 80);
}

}  // namespace

int main(int argc, char* argv[]) {
    web_engine::initialize();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Set before the logger, the core and the engine are touched, so none of them sees another
    // folder. It is declared ahead of them and therefore removed only after they are destroyed.
    QTemporaryDir home;
    app_paths::setAppSupportDir(home.path());
    app_logger::appLogger().setConsoleEnabled(false);
    SingboxService core;
    screenshots::setEngine(&core);
    engine_wiring::install(core);
    app_setup::prepareProcess({});
    UpdateChecker::setSheetPresenter(&UpdateSheetState::present);

    QString outDir = QDir::current().absoluteFilePath(QStringLiteral("build/native/screenshots"));
    QStringList filters;
    const QStringList args = QCoreApplication::arguments().mid(1);
    // `--out shots login` sets outDir to "shots" and leaves "login" as a filter.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size()) outDir = args[++i];
        else filters << args[i];
    }
    QDir().mkpath(outDir);

    QtWindowManager windows;
    QQmlApplicationEngine engine;
    Navigator::instance().replaceAll(Route::Loading, new LoadingArgs());
    engine_scope::attach(engine, &core);
    // The session's connection over the engine, which the home screens show. Scenes show the
    // dashboard as a sign-in leaves it: the connection opens under it and closes with it.
    Connection connection(core);
    connection.setInstallOffer(&ClientSession::offerServiceInstall);
    screenshots::setConnection(&connection);
    engine_scope::attachConnection(engine, &connection);
    Session session(connection);
    engine_scope::attachSession(engine, &session);
    // The bottom route decides, not the top one: a page pushed over the dashboard keeps the
    // connection open. The isOpen() checks make repeated signals harmless.
    QObject::connect(&Navigator::instance(), &Navigator::topChanged, &connection, [&connection] {
        const QList<Route::Id> ids = Navigator::instance().ids();
        const bool dashboard = !ids.isEmpty() && ids.first() == Route::Dashboard;
        if (dashboard && !connection.isOpen()) connection.open();
        if (!dashboard && connection.isOpen()) connection.close();
    });
    if (!app_setup::loadRoot(engine, windows)) return 1;
    QQuickWindow* window = windows.ensureWindow();
    window->setTitle(QStringLiteral("tovra screenshots"));
    window->show();
    settle(300);

    auto& all = screenshots::scenes();
    // Registration order varies with the link, so sorting by name keeps the output order stable.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    QTextStream out(stdout);
    int written = 0;
    for (const auto& scene : all) {
        // Filters are case-sensitive substrings and one match is enough: "order" picks "orders",
        // "orders-empty", "order-pending" and "order-completed".
        if (!filters.isEmpty() &&
            std::none_of(filters.begin(), filters.end(), [&](const QString& f) { return scene.name.contains(f); }))
            continue;
        // Four pictures per scene, with setup and teardown run for each, so a setup must be
        // repeatable within one process.
        for (const bool dark : {false, true}) {
            for (const QString& locale : {QStringLiteral("zh-CN"), QStringLiteral("en")}) {
                resetStack();
                Theme::instance().setDarkImmediately(dark);
                i18n::Translator::instance().setLocale(locale);
                if (scene.setup) scene.setup();
                // Counted from the end of setup, on top of any settle() inside it.
                settle(scene.settleMs);
                const QImage image = window->grabWindow();
                const QString file = QDir(outDir).filePath(
                    QStringLiteral("%1-%2-%3.png")
                        .arg(scene.name, dark ? QStringLiteral("dark") : QStringLiteral("light"), locale));
                if (image.isNull() || !image.save(file)) {
                    std::fprintf(stderr, "failed to save %s\n", qPrintable(file));
                    return 1;
                }
                if (scene.teardown) scene.teardown();
                // Qt::endl flushes, so each path is printed as soon as its file exists.
                out << file << Qt::endl;
                ++written;
            }
        }
    }
    // Takes the last scene's views down while the engine and the connection still exist.
    resetStack();
    if (written == 0) {
        std::fprintf(stderr, "no scene matched\n");
        return 1;
    }
    return 0;
}
