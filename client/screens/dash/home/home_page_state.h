#pragma once
// The home screen's state: a view of the session's connection (connection/connection.h), which
// keeps the subscription, the nodes, the core and its selector, and the frame. One object per
// home page, made by its view. The areas it owns are views too, each with its cards' fields
// and intents: the selector group (home_selector.h), the two routing switches
// (home_switches.h), offline mode (home_offline.h), the notices (home_notices.h) and the
// subscription card (home_subscribe.h). Every change of the connection, and of the frame,
// reaches the cards through changed(); the cards bind to the properties below, to the areas'
// and to the view models beside it (home_layouts.h), each through its own signal, which
// follows changed() only when that value changed.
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
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class HomePageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // ---- subscription and core ----
    // The first subscription load runs (no subscription shown yet).
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasSubscribe READ hasSubscribe NOTIFY changed)
    // A subscription is shown and has a plan.
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    // The core is known to run.
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    // A start or reload of the core runs now (the cards say "preparing" only then).
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    // Why the core did not start, in the engine's translated words, until the next start.
    Q_PROPERTY(bool hasEngineFailure READ hasEngineFailure NOTIFY hasEngineFailureChanged)
    Q_PROPERTY(QString engineFailure READ engineFailureText NOTIFY changed)
    // Not connected with a plan, and nothing under way: a failed start or no nodes to start.
    Q_PROPERTY(bool canRetryConnect READ canRetryConnect NOTIFY changed)
    // Traffic is routed into the core (system proxy or enhanced mode on, a core running or
    // starting): the hero's word.
    Q_PROPERTY(bool connectedNow READ connectedNow NOTIFY connectedNowChanged)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY changed)
    Q_PROPERTY(bool refreshSpinning READ refreshSpinning NOTIFY refreshSpinningChanged)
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

    // Creation (the view completes it; tests call initState): opens the connection (the saved
    // node, the subscription fetch, the creation check) and starts the notice fetch.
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
    bool loading() const { return m_connection->loading(); }
    bool hasError() const { return m_connection->hasError(); }
    QString errorText() const { return m_connection->errorText(); }
    bool hasSubscribe() const { return m_connection->hasSubscribe(); }
    bool hasPlan() const { return m_connection->hasPlan(); }
    bool connected() const { return m_connection->connected(); }
    bool starting() const { return m_connection->starting(); }
    bool hasEngineFailure() const { return m_connection->hasEngineFailure(); }
    QString engineFailureText() const { return m_connection->engineFailureText(); }
    bool canRetryConnect() const { return m_connection->canRetryConnect(); }
    bool connectedNow() const { return m_connection->connectedNow(); }
    int nodeCount() const { return m_connection->nodeCount(); }
    bool refreshSpinning() const { return m_connection->refreshSpinning(); }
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
    void rebuild() { emit changed(); }

signals:
    // A rebuild: some field a card shows has changed.
    void changed();
    void loadingChanged();
    void hasErrorChanged();
    void errorChanged();
    void connectedChanged();
    void hasEngineFailureChanged();
    void connectedNowChanged();
    void refreshSpinningChanged();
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

    Connection* m_connection = nullptr;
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
