#include "shell/engine_scope.h"

#include "connection/connection.h"
#include "services/singbox/singbox_service.h"

#include <QQmlEngine>

#include <stdexcept>

namespace engine_scope {
namespace {

constexpr char kProperty[] = "tovraEngine";
constexpr char kConnectionProperty[] = "tovraConnection";

SingboxService* attached(const QObject* scope) {
    return scope ? qobject_cast<SingboxService*>(scope->property(kProperty).value<QObject*>()) : nullptr;
}

Connection* attachedConnection(const QObject* scope) {
    return scope ? qobject_cast<Connection*>(scope->property(kConnectionProperty).value<QObject*>()) : nullptr;
}

}  // namespace

void attach(QObject& scope, SingboxService* engine) {
    scope.setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(engine)));
}

SingboxService& of(const QObject* state) {
    for (const QObject* object = state; object; object = object->parent()) {
        if (SingboxService* engine = attached(object)) return *engine;
        if (SingboxService* engine = attached(qmlEngine(object))) return *engine;
    }
    throw std::logic_error("no engine for a screen state: the session attaches one to the QML engine");
}

QCoro::Task<bool> coreRuns(const QObject* state) { return of(state).isRunning(); }

QCoro::Task<bool> restartCore(const QObject* state) { return of(state).restartCore(); }

QCoro::Task<void> clearSystemProxy(QPointer<SingboxService> engine) {
    if (!engine) throw std::logic_error("no engine");
    return engine->clearSystemProxy();
}

QCoro::Task<void> stopCore(QPointer<SingboxService> engine) {
    if (!engine) throw std::logic_error("no engine");
    const bool sweepElevated = false;
    return engine->stop(sweepElevated);
}

void attachConnection(QObject& scope, Connection* connection) {
    scope.setProperty(kConnectionProperty, QVariant::fromValue(static_cast<QObject*>(connection)));
}

Connection& connectionOf(const QObject* state) {
    for (const QObject* object = state; object; object = object->parent()) {
        if (Connection* connection = attachedConnection(object)) return *connection;
        if (Connection* connection = attachedConnection(qmlEngine(object))) return *connection;
    }
    throw std::logic_error("no connection for a screen state: the session attaches one to the QML engine");
}

}  // namespace engine_scope
