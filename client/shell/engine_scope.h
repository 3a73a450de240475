#pragma once
// The engine, the connection and the session for the screen states the views make: QML builds them with no constructor
// arguments, so the session leaves its engine with the QML engine that loads the views, and a
// state finds it through the QML engine that made it or one of its parents. A scope may also
// be any object a state sits below (tests make their pages below one).
#include <QPointer>

#include <QCoro/QCoroTask>

class Connection;
class QObject;
class Session;
class SingboxService;

namespace engine_scope {

// The engine of every state made by scope (a QML engine) or below it (nullptr forgets it).
void attach(QObject& scope, SingboxService* engine);
// The engine of the nearest scope of state: the state itself, its parents, or the QML engine
// that made one of them; throws std::logic_error when there is none.
SingboxService& of(const QObject* state);

// The engine's steps the settings screens take, so that a screen needing nothing else of the
// engine reaches it without the engine's header. The running test and the restart of the
// engine of state's scope (the engine's own, errors included):
QCoro::Task<bool> coreRuns(const QObject* state);
QCoro::Task<bool> restartCore(const QObject* state);

// The same for the session's connection (the subscription, the nodes and the core's state),
// which the home screen's states show.
void attachConnection(QObject& scope, Connection* connection);
Connection& connectionOf(const QObject* state);

// The same for the signed-in session, which the sign-in screens and the logout ask.
void attachSession(QObject& scope, Session* session);
Session& sessionOf(const QObject* state);

}  // namespace engine_scope
