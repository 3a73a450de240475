#pragma once
// The route stack of the client. Every full page is a route: the start-up's first screen
// sits at the bottom, pages are pushed over it and closed by popping. The views follow the
// stack (Main.qml maps each route to its view), so C++ decides what is shown and tests read
// the stack without a window.
#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class Route : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Routes are made by the navigator")
    Q_PROPERTY(Id routeId READ routeId CONSTANT)
    // The route's typed arguments (an ...Args object below), or null for routes without.
    Q_PROPERTY(QObject* args READ args CONSTANT)
    Q_PROPERTY(bool active READ isActive NOTIFY closed)

public:
    // Every full page of the client.
    enum Id {
        Loading,  // start-up status (LoadingArgs)
        Error,    // start-up failure (ErrorArgs)
        Login,
        Register,
        ForgotPassword,
        Dashboard,  // home, purchase and settings tabs
        Orders,
        OrderDetail,  // OrderDetailArgs
        Invite,
        TrafficLog,
        Tickets,
        TicketDetail,  // TicketDetailArgs
        Language,
        ProxySettings,  // ProxySettingsArgs
        RoutingRules,
        ChainProxy,
        DebugLog,
        CrispChat,  // CrispChatArgs
    };
    Q_ENUM(Id)

    Route(Id id, QObject* args, QObject* parent = nullptr);

    Id routeId() const { return m_id; }
    QObject* args() const { return m_args; }
    // On the stack; false once it was popped or replaced.
    bool isActive() const { return m_active; }

    // The name of a route id ("Login"), for logs and file names.
    static QString nameOf(Id id);

    static constexpr int kReleaseGraceMs = 5000;

signals:
    // Once, on the event-loop turn after the route left the stack.
    void closed();

private:
    friend class Navigator;
    void close();

    Id m_id;
    QPointer<QObject> m_args;
    bool m_active = true;
};

class Navigator : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(Route* top READ top NOTIFY topChanged)

public:
    enum Role { RouteRole = Qt::UserRole + 1, RouteIdRole };

    explicit Navigator(QObject* parent = nullptr);
    ~Navigator() override;

    // The application's navigator.
    static Navigator& instance();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Pushes a route on top and completes once that route has been closed (popped, or
    // removed by a replace). Callers that do not wait simply drop the task. Arguments
    // without a parent become the route's own and go with it.
    QCoro::Task<void> push(Route::Id id, QObject* args = nullptr);
    // Closes the top route; the last route is never popped.
    Q_INVOKABLE void pop();
    // Pops the given route when it is the top one (a page's own back action).
    Q_INVOKABLE void popRoute(Route* route);
    // The desktop's back keys on a sub-page: the top route's view runs what its back arrow
    // runs (backRequested). Nothing on the bottom route.
    void requestBack();
    // Back down to the dashboard with its plans shown (an empty order list's way on).
    Q_INVOKABLE void showPlans();
    // Pushes a route without arguments from a view (the login screen's links).
    Q_INVOKABLE void pushRoute(Route::Id id);
    // The view made for a route: a closed route goes only after this view has gone.
    Q_INVOKABLE void tieView(Route* route, QObject* view);
    // The view of a closed route is going: the route goes with it (at once when it has none).
    Q_INVOKABLE void release(Route* route);
    // The whole stack becomes this one route (start-up outcome, sign-out, expired sign-in).
    void replaceAll(Route::Id id, QObject* args = nullptr);
    // The top route is replaced by this one (login success opens the dashboard).
    void replaceCurrent(Route::Id id, QObject* args = nullptr);

    int depth() const { return static_cast<int>(m_routes.size()); }
    Route* top() const { return m_routes.isEmpty() ? nullptr : m_routes.constLast(); }
    // The top route's id; Loading on an empty stack.
    Route::Id topId() const;
    const QList<Route*>& routes() const { return m_routes; }
    // The ids from bottom to top.
    QList<Route::Id> ids() const;
    Q_INVOKABLE bool canPop() const { return depth() > 1; }

signals:
    void depthChanged();
    void topChanged();
    // The view of `route` goes back as its back arrow does (a page's guard may keep it).
    void backRequested(Route* route);
    // The dashboard shows its purchase tab.
    void plansRequested();

private:
    Route* make(Route::Id id, QObject* args);
    void append(Route* route);
    void removeFrom(int row);

    QList<Route*> m_routes;
};
