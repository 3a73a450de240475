// Loads the real window offscreen and shows every route and every sheet kind in turn, in
// both themes; any QML warning (a broken binding, a missing view, a type error) fails it.
#include "connection/connection.h"
#include "platform/app_logger.h"
#include "screens/auth/register.h"
#include "screens/dash/purchase/buy_sheet.h"
#include "screens/error/error_screen.h"
#include "screens/update/update_sheet.h"
#include "services/singbox/singbox_service.h"
#include "shell/app_singletons.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/qt_window_manager.h"
#include "shell/route_args.h"
#include "shell/sheet_presenter.h"
#include "shell/theme.h"
#include "support/manual_clock.h"

#include <QMetaEnum>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The QML module is linked in statically; without this reference the linker may drop its plugin,
// and the engine would not find the module's types.
Q_IMPORT_QML_PLUGIN(TovraPlugin)

namespace {

// A message handler is a plain function and can't capture, so the list is shared between collect()
// and the fixture through this function.
QStringList& warnings() {
    static QStringList list;
    return list;
}

// The handler that was installed before SetUp(). collect() passes every message on to it, and
// TearDown() puts it back.
QtMessageHandler g_previous = nullptr;

// What QML and its bindings report (file positions of views, the qml and js categories).
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    // Either sign is enough: a .qml file named in the text, or the category. A message in
    // "qt.qml.binding" matches by its prefix, even if it names no file.
    const bool fromQml = message.contains(QLatin1String(".qml")) || category == QLatin1String("qml") ||
                         category == QLatin1String("js") || category.startsWith(QLatin1String("qt.qml"));
    // Debug and info output from QML is let through uncounted, so a console.log() in a view
    // doesn't fail the test.
    if (fromQml && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)) warnings() << message;
    if (g_previous) g_previous(type, context, message);
}

// Gives the routes that carry arguments plausible ones, and the rest null. The objects have no
// parent, so they go with the route they are pushed with. A new route whose view reads arguments
// needs a case here.
QObject* argsFor(Route::Id id) {
    switch (id) {
    case Route::Loading: return new LoadingArgs();
    case Route::Error:
        return new ErrorArgs(
            QStringLiteral("unreachable"), [] {}, [] {}, QDateTime::currentDateTime());
    case Route::OrderDetail: return new OrderDetailArgs(QStringLiteral("2026010512345678901234567"));
    case Route::TicketDetail: return new TicketDetailArgs(7);
    case Route::ProxySettings: return new ProxySettingsArgs(QStringLiteral("rule"), [] {});
    case Route::CrispChat: return new CrispChatArgs(QStringLiteral("site"), std::nullopt);
    default: return nullptr;
    }
}

// The same for sheets: a kind whose content reads a state object needs a case here, or its view is
// shown with null.
QObject* stateFor(Sheet::Kind kind) {
    switch (kind) {
    case Sheet::OfflineConfirm: return new OfflineConfirmArgs(QStringLiteral("2026-01-05 21:05"));
    case Sheet::Update:
        return new UpdateSheetState(QStringLiteral("1.0.0"), QStringLiteral("1.1.0"),
                                    QStringLiteral("https://x.test/"));
    case Sheet::EmailSuffixPicker:
        return new EmailSuffixArgs({QStringLiteral("tovra.test"), QStringLiteral("mail.tovra.test")},
                                   QStringLiteral("tovra.test"));
    case Sheet::Buy: {
        PlanData plan;
        plan.name = QStringLiteral("Standard");
        plan.monthPrice = 1990;
        plan.yearPrice = 19900;
        return new BuySheetState(plan, 1990, QStringLiteral("month_price"), false);
    }
    default: return nullptr;
    }
}

class QmlSmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        // Emptied before the handler goes in, so the test counts only what is reported from then
        // on.
        warnings().clear();
        g_previous = qInstallMessageHandler(collect);
    }
    void TearDown() override {
        // Collecting stops first, so nothing reported during the clean-up below reaches the list.
        qInstallMessageHandler(g_previous);
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
    }
    // Work done in one pass can post more for the next, so several passes are run before the
    // warnings are looked at.
    static void settle() {
        for (int i = 0; i < 10; ++i) ManualClock::settle();
    }
};

TEST_F(QmlSmokeTest, EveryRouteAndSheetLoads) {
    // Qt takes this choice only before the first QQuickWindow exists. The software renderer needs
    // no graphics device.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Set before the QML loads, so the first route the window shows already has its arguments.
    Navigator::instance().replaceAll(Route::Loading, new LoadingArgs());
    // Declared before the engine, so it is destroyed after it: the engine and the Connection it
    // owns both refer to this object.
    SingboxService core;
    QQmlApplicationEngine engine;
    app_singletons::attachEngine(&engine);
    engine_scope::attach(engine, &core);
    engine_scope::attachConnection(engine, new Connection(core, &engine));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovra/Main.qml")));
    // load() returns nothing; an empty list of root objects is how a failure shows.
    ASSERT_FALSE(engine.rootObjects().isEmpty()) << warnings().join('\n').toStdString();
    // The root of Main.qml is an item and not a window, so QtWindowManager provides the window it
    // is drawn in.
    auto* root = qobject_cast<QQuickItem*>(engine.rootObjects().constFirst());
    ASSERT_NE(root, nullptr);
    QtWindowManager windows;
    windows.setContent(root);
    QQuickWindow* window = windows.ensureWindow();
    window->show();
    settle();

    // Both loops read the enums through the meta-object, so a newly added route or sheet kind is
    // covered without a change to the loops.
    const QMetaEnum routes = QMetaEnum::fromType<Route::Id>();
    const QMetaEnum kinds = QMetaEnum::fromType<Sheet::Kind>();
    for (const bool dark : {false, true}) {
        Theme::instance().setDarkImmediately(dark);
        for (int i = 0; i < routes.keyCount(); ++i) {
            const auto id = static_cast<Route::Id>(routes.value(i));
            Navigator::instance().replaceAll(Route::Dashboard);
            // Pushed over another page, so its back action has somewhere to go.
            Navigator::instance().push(id, argsFor(id));
            settle();
            window->grabWindow();  // paints every item of the view once
            EXPECT_TRUE(warnings().isEmpty()) << routes.key(i) << ":\n" << warnings().join('\n').toStdString();
            // Cleared for each key, so that a failure names the view at fault. What the pop below
            // reports comes after this check and is counted under the next key.
            warnings().clear();
            Navigator::instance().pop();
            settle();
        }
        for (int i = 0; i < kinds.keyCount(); ++i) {
            const auto kind = static_cast<Sheet::Kind>(kinds.value(i));
            // Nobody awaits the result, so the task is dropped. The sheet opens over Dashboard,
            // which the route loop leaves on the stack.
            SheetPresenter::instance().present(kind, stateFor(kind));
            settle();
            window->grabWindow();
            SheetPresenter::instance().dismissAll();
            settle();
            // Checked after the dismissal, unlike for the routes, so warnings from closing count
            // for the same kind.
            EXPECT_TRUE(warnings().isEmpty()) << kinds.key(i) << ":\n" << warnings().join('\n').toStdString();
            warnings().clear();
        }
    }
    // The theme is a singleton; without this, later tests in the process would start dark.
    Theme::instance().setDarkImmediately(false);
}

}  // namespace
