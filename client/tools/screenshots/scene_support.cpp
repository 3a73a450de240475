/*
 * Lets scene code, which runs outside any event loop, drive the client step by step. The engine
 * and connection pointers are set by main before the first scene and are not owned here; their
 * accessors dereference them unchecked. Waiting is done by settle() or QCoro::waitFor(), both of
 * which keep events flowing, so a view or page state should be looked up only after one of them
 * has run.
 */
#include "scene_support.h"

#include "panel/panel_simulator.h"
#include "screens/dash/dashboard.h"
#include "services/request.h"
#include "services/request_seams.h"
#include "shell/navigator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <QCoro/QCoroTask>

namespace screenshots {

namespace {
SingboxService* g_engine = nullptr;
}  // namespace

SingboxService& engine() { return *g_engine; }

void setEngine(SingboxService* engine) { g_engine = engine; }

namespace {
Connection* g_connection = nullptr;
}  // namespace

Connection& connection() { return *g_connection; }

void setConnection(Connection* connection) { g_connection = connection; }

// Each pass is capped at 20 ms so that the deadline and the deferred deletions get their turn.
// settle(0) processes nothing.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // No event loop runs here, so deletions that views asked for are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void signInTo(testbed::PanelSimulator& panel) {
    request::seams::reset();
    request::seams::setSettings(config::ConfigMap({
        {QStringLiteral("dns_api_list"), QString()},
        {QStringLiteral("oss_api_list"), QString()},
        {QStringLiteral("fallback_api"), panel.baseUrl()},
        {QStringLiteral("ua"), QStringLiteral("TovraClient")},
        {QStringLiteral("api_secret"), QString()},
        {QStringLiteral("update_url"), QString()},
        {QStringLiteral("api_prefix"), QStringLiteral("api/v1/")},
        {QStringLiteral("api_encrypt"), QStringLiteral("false")},
    }));
    // Blocks until the address lookup ends, while events keep running so the in-process panel can
    // answer. The token is saved only after that.
    QCoro::waitFor(request::initApi());
    const QString token = panel.demoUser().authToken;
    // For a token "abc", XBoard flavours store "Bearer abc" and the others plain "abc".
    const QString credential = testbed::isXBoard(panel.flavour()) ? QStringLiteral("Bearer ") + token : token;
    QCoro::waitFor(request::saveAuthToken(credential));
}

void signOut() {
    request::seams::reset();
    request::seams::setSettings(std::nullopt);
}

namespace {

// Depth-first over visual children. A prefix is compared because QML appends a generated suffix to
// class names, as in "DashboardScreen_QMLTYPE_7".
QQuickItem* findIn(QQuickItem* item, const QString& typeName) {
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(typeName)) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, typeName)) return found;
    }
    return nullptr;
}

// Parents come before children. An item whose object parent sits elsewhere in the tree can be
// reached twice, so `visit` must tolerate repeats.
void visitUnder(QObject* object, const std::function<void(QObject*)>& visit) {
    visit(object);
    for (QObject* child : object->children()) visitUnder(child, visit);
    // Items whose visual parent is not their object parent (a Loader's, a Repeater's).
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() != item) visitUnder(child, visit);
        }
    }
}

}  // namespace

void forEachObject(const std::function<void(QObject*)>& visit) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(w)) visitUnder(quick->contentItem(), visit);
    }
}

QQuickItem* findItem(const QString& typeName) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(w)) {
            if (QQuickItem* found = findIn(quick->contentItem(), typeName)) return found;
        }
    }
    return nullptr;
}

void showDashboardTab(int index) {
    Navigator::instance().replaceAll(Route::Dashboard);
    // The view of the route is made on the loop.
    QElapsedTimer t;
    // Polls in 20 ms steps for up to two seconds; if the screen has not appeared by then, no tab
    // is selected.
    t.start();
    QQuickItem* dashboard = nullptr;
    while (!(dashboard = findItem(QStringLiteral("DashboardScreen"))) && t.elapsed() < 2000) settle(20);
    // Chosen as a tab tap would choose it, so the pages hear of the switch.
    auto* tabs = dashboard ? dashboard->findChild<DashboardScreenState*>() : nullptr;
    if (tabs) tabs->selectTab(index);
}

}  // namespace screenshots
