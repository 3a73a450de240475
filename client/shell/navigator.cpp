/*
 * Holds the open pages as a list model and turns each change of the stack into row signals for the
 * views and a closed signal for whoever awaits the page. New routes enter through append and leave
 * through removeFrom, which closes them once the model is consistent again. A closed route is then
 * left to view_tie, which ties its end to that of its view.
 */
#include "shell/navigator.h"

#include "platform/app_logger.h"
#include "shell/view_tie.h"

#include <QMetaEnum>
#include <QCoro/QCoroSignal>

namespace {
const app_logger::LogArea kLog("Navigator");
}  // namespace

Route::Route(Id id, QObject* args, QObject* parent) : QObject(parent), m_id(id), m_args(args) {
    // Arguments that already have a parent stay with that owner; should it delete them first, the
    // QPointer makes args() read null.
    if (args && !args->parent()) args->setParent(this);
}

QString Route::nameOf(Id id) { return QString::fromLatin1(QMetaEnum::fromType<Id>().valueToKey(id)); }

void Route::close() {
    // Closing twice does nothing, so closed is queued once and the release is scheduled once.
    if (!m_active) return;
    m_active = false;
    // Waiters resume on the next turn of the loop, when the stack has settled.
    QMetaObject::invokeMethod(
        this, [this] { emit closed(); }, Qt::QueuedConnection);
    // The route goes once its view has gone, so a view never sees its route vanish under
    // it; a route that no view took goes after a grace period.
    view_tie::releaseAfter(this, kReleaseGraceMs);
}

Navigator::Navigator(QObject* parent) : QAbstractListModel(parent) {}

Navigator::~Navigator() {
    for (Route* r : std::as_const(m_routes)) r->deleteLater();
}

Navigator& Navigator::instance() {
    // Made on first use and never deleted, so it takes no part in the teardown of static objects
    // at exit.
    static Navigator* navigator = new Navigator();
    return *navigator;
}

int Navigator::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : depth(); }

QVariant Navigator::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= depth()) return {};
    Route* r = m_routes.at(index.row());
    switch (role) {
    case RouteRole: return QVariant::fromValue(r);
    case RouteIdRole: return static_cast<int>(r->routeId());
    default: return {};
    }
}

QHash<int, QByteArray> Navigator::roleNames() const { return {{RouteRole, "route"}, {RouteIdRole, "routeId"}}; }

Route::Id Navigator::topId() const { return m_routes.isEmpty() ? Route::Loading : m_routes.constLast()->routeId(); }

QList<Route::Id> Navigator::ids() const {
    QList<Route::Id> out;
    for (Route* r : m_routes) out << r->routeId();
    return out;
}

Route* Navigator::make(Route::Id id, QObject* args) { return new Route(id, args, this); }

void Navigator::append(Route* route) {
    const int row = depth();
    // The last row is inclusive: on a stack of two, the new route is announced as rows 2 to 2.
    beginInsertRows({}, row, row);
    m_routes.append(route);
    endInsertRows();
    emit depthChanged();
    emit topChanged();
}

void Navigator::removeFrom(int row) {
    // Covers replaceAll on an empty stack, where the range below would end before it starts.
    if (row >= depth()) return;
    beginRemoveRows({}, row, depth() - 1);
    // Copied out first, because the routes are closed only after the rows are gone. With four
    // routes and row 1, rows 1 to 3 go and one stays. The depth and top signals are left to the
    // caller.
    const QList<Route*> gone = m_routes.mid(row);
    m_routes.resize(row);
    endRemoveRows();
    for (Route* r : gone) r->close();
}

QCoro::Task<void> Navigator::push(Route::Id id, QObject* args) {
    Route* route = make(id, args);
    kLog.debug(QStringLiteral("push ") + Route::nameOf(id));
    append(route);
    // The wait cannot miss a close made during append, since close queues its signal for a later
    // turn.
    co_await qCoro(route, &Route::closed);
}

void Navigator::pushRoute(Route::Id id) { push(id); }

void Navigator::pop() {
    if (!canPop()) return;
    kLog.debug(QStringLiteral("pop ") + Route::nameOf(topId()));
    removeFrom(depth() - 1);
    emit depthChanged();
    emit topChanged();
}

void Navigator::requestBack() {
    if (!canPop()) return;
    kLog.debug(QStringLiteral("back key on ") + Route::nameOf(topId()));
    emit backRequested(top());
}

void Navigator::showPlans() {
    // Looks for the lowest dashboard; without one nothing happens. With Dashboard, Orders,
    // OrderDetail it stops at 0 and rows 1 and 2 are removed.
    qsizetype at = 0;
    while (at < m_routes.size() && m_routes[at]->routeId() != Route::Dashboard) ++at;
    if (at == m_routes.size()) return;
    kLog.debug(QStringLiteral("back to the plans"));
    if (at + 1 < depth()) {
        removeFrom(static_cast<int>(at) + 1);
        emit depthChanged();
        emit topChanged();
    }
    emit plansRequested();
}

void Navigator::tieView(Route* route, QObject* view) { view_tie::tie(route, view); }

void Navigator::release(Route* route) {
    // A route still on the stack is left alone even when its view goes.
    if (route && !route->isActive()) view_tie::release(route);
}

void Navigator::popRoute(Route* route) {
    // A late or repeated back action from a page no longer on top must not close another page.
    if (route && route == top()) pop();
}

void Navigator::replaceAll(Route::Id id, QObject* args) {
    kLog.debug(QStringLiteral("replace all with ") + Route::nameOf(id));
    Route* route = make(id, args);
    // Only append emits depthChanged and topChanged, so their listeners hear of the finished
    // stack, not of the empty one in between.
    removeFrom(0);
    append(route);
}

void Navigator::replaceCurrent(Route::Id id, QObject* args) {
    kLog.debug(QStringLiteral("replace top with ") + Route::nameOf(id));
    Route* route = make(id, args);
    // On an empty stack this amounts to a push.
    if (depth() > 0) removeFrom(depth() - 1);
    append(route);
}
