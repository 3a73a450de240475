#pragma once
// What the view tests share about the real window: the client's root loaded as the entry
// point loads it, and what they look for in it: the first visible item with an object name,
// the first item a test matches, and a page's state object (a plain child of some item of
// the visual tree).
#include "connection/connection.h"
#include "connection/session.h"
#include "services/singbox/singbox_service.h"
#include "shell/app_singletons.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"
#include "shell/session_routes.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>

namespace view_items {

// Main.qml in `engine`, rendered by the software scene graph, the stack at its loading route,
// its screens working with `core`; nullptr when it did not load.
inline QQuickItem* loadRoot(QQmlApplicationEngine& engine, SingboxService& core) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Navigator::instance().replaceAll(Route::Loading);
    app_singletons::attachEngine(&engine);
    engine_scope::attach(engine, &core);
    // The session and its connection over the engine, gone with the QML engine after its
    // views; the navigation follows the session as the shell's does.
    auto* connection = new Connection(core, &engine);
    auto* session = new Session(*connection, connection);
    new SessionRoutes(*session, session);
    engine_scope::attachConnection(engine, connection);
    engine_scope::attachSession(engine, session);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovra/Main.qml")));
    return engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickItem*>(engine.rootObjects().constFirst());
}

// The first visible item below `root` that `match` accepts; items under an invisible one are
// not looked at.
inline QQuickItem* find(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        if (found || !i->isVisible()) return;
        if (match(i)) found = i;
        for (QQuickItem* c : i->childItems()) walk(c);
    };
    if (root) walk(root);
    return found;
}

inline QQuickItem* named(QQuickItem* root, const QString& name) {
    return find(root, [&](QQuickItem* i) { return i->objectName() == name; });
}

// The first state of that type any item of the tree (shown or not) holds.
template <typename State>
State* state(QQuickItem* root) {
    State* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        if (!found) found = i->findChild<State*>(QString(), Qt::FindDirectChildrenOnly);
        for (QQuickItem* c : i->childItems()) walk(c);
    };
    if (root) walk(root);
    return found;
}

inline QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

}  // namespace view_items
