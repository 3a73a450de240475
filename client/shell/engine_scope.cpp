/*
 * Keeps pointers to the engine, the connection and the session as dynamic properties on a QObject
 * and finds them again from a screen state. Each attach function writes one property; the matching
 * lookup goes through nearest, which climbs the parent chain and throws when nothing turns up.
 */
#include "shell/engine_scope.h"

#include "connection/connection.h"
#include "connection/session.h"
#include "services/singbox/singbox_service.h"

#include <QQmlEngine>

#include <stdexcept>

namespace engine_scope {
namespace {

constexpr char kProperty[] = "tovraEngine";
constexpr char kConnectionProperty[] = "tovraConnection";
constexpr char kSessionProperty[] = "tovraSession";

template <typename T>
T* attached(const QObject* scope, const char* property) {
    // An unset property, a stored null and an object of another type all come out as null here, so
    // the search simply goes on.
    return scope ? qobject_cast<T*>(scope->property(property).value<QObject*>()) : nullptr;
}

// The nearest scope's object: the state itself, its parents, or the QML engine that made one
// of them.
template <typename T>
T& nearest(const QObject* state, const char* property, const char* missing) {
    // At each step the object's own property wins over its QML engine's, and that engine wins over
    // anything on a parent.
    for (const QObject* object = state; object; object = object->parent()) {
        if (T* found = attached<T>(object, property)) return *found;
        if (T* found = attached<T>(qmlEngine(object), property)) return *found;
    }
    throw std::logic_error(missing);
}

}  // namespace

void attach(QObject& scope, SingboxService* engine) {
    // The cast to QObject* gives the stored variant the type that attached reads back.
    scope.setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(engine)));
}

SingboxService& of(const QObject* state) {
    return nearest<SingboxService>(state, kProperty,
                                   "no engine for a screen state: the session attaches one to the QML engine");
}

// Not a coroutine itself: a missing engine throws at the call, before there is a task to await.
QCoro::Task<bool> coreRuns(const QObject* state) { return of(state).isRunning(); }

QCoro::Task<bool> restartCore(const QObject* state) { return of(state).restartCore(); }

void attachConnection(QObject& scope, Connection* connection) {
    scope.setProperty(kConnectionProperty, QVariant::fromValue(static_cast<QObject*>(connection)));
}

Connection& connectionOf(const QObject* state) {
    return nearest<Connection>(state, kConnectionProperty,
                               "no connection for a screen state: the session attaches one to the QML engine");
}

void attachSession(QObject& scope, Session* session) {
    scope.setProperty(kSessionProperty, QVariant::fromValue(static_cast<QObject*>(session)));
}

Session& sessionOf(const QObject* state) {
    return nearest<Session>(state, kSessionProperty,
                            "no session for a screen state: the client attaches one to the QML engine");
}

}  // namespace engine_scope
