#pragma once
// The home screen's state: a view of the session's connection (connection/connection.h), which
// keeps the phase of the core, the subscription, the nodes and the selector, and the frame. One object per
// home page, made by its view. The areas it owns are views too, each with its cards' fields
// and intents: the selector group (home_selector.h), the two routing switches
// (home_switches.h), offline mode (home_offline.h), the notices (home_notices.h) and the
// subscription card (home_subscribe.h). Every change of the connection, and of the frame,
// reaches the cards through changed(); the cards bind to the connection's own properties, to
// the areas' and to the view models beside it (home_layouts.h).
#include "components/property_notifier.h"
#include "connection/connection.h"
#include "models/node_record.h"
#include "models/user_subscribe.h"
#include "screens/dash/home/home_notices.h"
#include "screens/dash/home/home_offline.h"
#include "screens/dash/home/home_selector.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/dash/home/home_switches.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The connection as the home views read it: a type of the engine library, which QML never makes.
struct ConnectionForeign {
    Q_GADGET
    QML_FOREIGN(Connection)
    QML_ANONYMOUS
};

class HomePageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // The session's connection: its phase and areas, which the cards read directly.
    Q_PROPERTY(Connection* connection READ connectionObject CONSTANT)
    Q_PROPERTY(bool checkingPurchase READ checkingPurchase NOTIFY checkingPurchaseChanged)
    Q_PROPERTY(HomeSubscribeCard* subscribeCard READ subscribeCard CONSTANT)
    Q_PROPERTY(HomeSelector* selector READ selector CONSTANT)
    Q_PROPERTY(HomeSwitches* switches READ switches CONSTANT)
    Q_PROPERTY(HomeOffline* offline READ offline CONSTANT)
    Q_PROPERTY(HomeNotices* notices READ notices CONSTANT)

    // ---- frame ----
    // The page's size, written by the view; the layout and its scale follow from it.
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewWidthChanged)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewHeightChanged)
    Q_PROPERTY(Layout layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(qreal layoutScale READ layoutScale NOTIFY layoutScaleChanged)
    // Whether the application window is shown, written by the view.
    Q_PROPERTY(bool windowVisible READ windowVisible WRITE setWindowVisible NOTIFY windowVisibleChanged)

public:
    enum Layout { Portrait, LandscapeTablet, LandscapePhone };
    Q_ENUM(Layout)

    // Made by the view: the connection is the one the session left with the QML engine, taken
    // as the view begins the object.
    explicit HomePageState(QObject* parent = nullptr);
    // Made in C++ (tests), over this connection.
    explicit HomePageState(Connection& connection, QObject* parent = nullptr);
    ~HomePageState() override;

    // Creation (the view completes it; tests call initState): starts the notice fetch. The
    // connection is the session's, opened at the sign-in, not by a page.
    void classBegin() override;
    void componentComplete() override { initState(); }
    void initState();

    // ---- what the dashboard calls ----
    // Fetches again when the last fetch began at least 5 minutes ago.
    Q_INVOKABLE void refresh();

    // ---- card intents ----
    // The node card's retry after a failed start, after a fetch that gave no nodes, or after a
    // selector polling that gave up (it polls again).
    Q_INVOKABLE void retryConnectTapped();

    // ---- reading ----
    Connection& connection() const { return *m_connection; }
    Connection* connectionObject() const { return m_connection; }
    bool checkingPurchase() const { return m_checkingPurchase; }
    HomeSubscribeCard* subscribeCard() const { return m_subscribeCard; }
    HomeSelector* selector() const { return m_selector; }
    HomeSwitches* switches() const { return m_switches; }
    HomeOffline* offline() const { return m_offline; }
    HomeNotices* notices() const { return m_notices; }

    qreal viewWidth() const { return m_viewWidth; }
    qreal viewHeight() const { return m_viewHeight; }
    void setViewWidth(qreal width);
    void setViewHeight(qreal height);
    Layout layout() const;
    qreal layoutScale() const;
    bool windowVisible() const { return m_windowVisible; }
    void setWindowVisible(bool visible);

    // The already-purchased button: fetches while the button shows a spinner.
    QCoro::Task<void> checkPurchase();
    // Some field a card shows has changed.
    void rebuild() {
        if (m_connection) emit changed();
    }

signals:
    // A rebuild: some field a card shows has changed.
    void changed();
    void checkingPurchaseChanged();
    void viewWidthChanged();
    void viewHeightChanged();
    void layoutChanged();
    void layoutScaleChanged();
    void windowVisibleChanged();
    // The subscription card's buy button (the dashboard selects its purchase tab).
    void buyRequested();

private:
    PropertyNotifier m_notifier{this, &HomePageState::changed};

    // The connection this screen shows, and the areas over it.
    void useConnection(Connection& connection);

    // The connection belongs to the session: a page that outlives it (a window torn down
    // after its session) shows nothing more rather than reading a connection that is gone.
    QPointer<Connection> m_connection;
    bool m_checkingPurchase = false;
    HomeSubscribeCard* m_subscribeCard = nullptr;
    HomeSelector* m_selector = nullptr;
    HomeSwitches* m_switches = nullptr;
    HomeOffline* m_offline = nullptr;
    HomeNotices* m_notices = nullptr;

    // ---- frame ----
    qreal m_viewWidth = 400;
    qreal m_viewHeight = 647;
    bool m_windowVisible = true;
    bool m_initialized = false;
};
