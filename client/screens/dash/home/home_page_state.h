#pragma once
// The home screen's state: the subscription, the node list and the core behind it, and the
// frame. One object per home page, made by its view. The other areas are objects it owns, each
// with its own state and flows: the selector group (home_selector.h), the two routing switches
// (home_switches.h), offline mode (home_offline.h), the notices (home_notices.h) and the
// subscription card (home_subscribe.h). Its own flows:
//   home_page_state.cpp             creation and disposal, the tray and core callback slots,
//                                   the frame's inputs (size, window visibility)
//   home_page_state_connection.cpp  subscription fetch, the offline snapshot, node application
//                                   with the node-set fingerprint, the creation check, the
//                                   refresh rule
// Every field a card shows changes through rebuild(), which emits changed(); the cards bind to
// the properties below, to the areas' and to the view models beside it (home_layouts.h), each
// through its own signal, which follows changed() only when that value changed.
#include "components/property_notifier.h"
#include "models/node_record.h"
#include "models/user_subscribe.h"
#include "platform/clock.h"
#include "screens/dash/home/home_engine.h"
#include "screens/dash/home/home_notices.h"
#include "screens/dash/home/home_offline.h"
#include "screens/dash/home/home_selector.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/dash/home/home_switches.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

class HomeApplyGate;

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

    // Made by the view: the engine is the one the session left with the QML engine, taken as
    // the view begins the object.
    explicit HomePageState(QObject* parent = nullptr);
    // Made in C++ (tests), over this engine.
    explicit HomePageState(SingboxService& core, QObject* parent = nullptr);
    // Disposal: the timers and the connections to the tray and the engine go with the object.
    ~HomePageState() override;

    // Creation (the view completes it; tests call initState): reads the saved node, starts the
    // subscription fetch, the notice fetch and the creation check, and connects the tray and the
    // engine.
    void classBegin() override;
    void componentComplete() override { initState(); }
    void initState();

    // ---- what the dashboard calls ----
    // Fetches again when the last fetch began at least 5 minutes ago.
    Q_INVOKABLE void refresh();

    // ---- card intents ----
    // The node card's retry after a failed start, or after a fetch that gave no nodes.
    Q_INVOKABLE void retryConnectTapped();

    // ---- reading ----
    bool loading() const { return m_loading; }
    bool hasError() const { return m_error.has_value(); }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<QString>& error() const { return m_error; }
    bool hasSubscribe() const { return m_subscribe.has_value(); }
    bool hasPlan() const { return m_subscribe && m_subscribe->planId; }
    const std::optional<SubscribeData>& subscribe() const { return m_subscribe; }
    const NodeList& nodes() const { return m_nodes; }
    const std::optional<QString>& appliedFingerprint() const { return m_appliedFingerprint; }
    bool connected() const { return m_connected; }
    bool starting() const { return m_starting; }
    bool hasEngineFailure() const { return m_engineFailure.has_value(); }
    QString engineFailureText() const { return m_engineFailure.value_or(QString()); }
    const std::optional<QString>& engineFailure() const { return m_engineFailure; }
    bool canRetryConnect() const;
    // Only while a core runs or is on its way: a switch left on over a dead core routes nothing.
    bool connectedNow() const {
        return (m_connected || m_starting) && (m_switches->systemProxy() || m_switches->tunEnabled());
    }
    int nodeCount() const { return int(m_nodes.size()); }
    bool refreshSpinning() const { return m_refreshSpinning; }
    bool checkingPurchase() const { return m_checkingPurchase; }
    HomeSubscribeCard* subscribeCard() const { return m_subscribeCard; }
    HomeSelector* selector() const { return m_selector; }
    HomeSwitches* switches() const { return m_switches; }
    HomeOffline* offline() const { return m_offline; }
    HomeNotices* notices() const { return m_notices; }
    // The client's engine: its core, ports and mode.
    SingboxService& core() const { return *m_core; }
    // What the home flows ask of the engine and the services beside it: a test's replacement,
    // else the real services over core(). A flow holds it while it runs, so a probe still
    // under way when the screen goes finds it in place.
    std::shared_ptr<home_engine::HomeEngine> services() const;
    const std::optional<QDateTime>& lastFetchAt() const { return m_lastFetchAt; }

    qreal viewWidth() const { return m_viewWidth; }
    qreal viewHeight() const { return m_viewHeight; }
    void setViewWidth(qreal width);
    void setViewHeight(qreal height);
    Layout layout() const;
    qreal layoutScale() const;
    bool windowVisible() const { return m_windowVisible; }
    void setWindowVisible(bool visible);

    // ---- the flows ----
    // The intents above start them without waiting; tests await them.

    // Subscription fetch: the subscription, its nodes, the offline snapshot, the update check
    // and the core. Only the newest of overlapping fetches applies its reply.
    QCoro::Task<void> fetchSubscribe();
    // Keeps, reloads or connects the core for a node list (one application at a time).
    QCoro::Task<void> applyNodes(NodeList nodes, SubscribeData subscribe);
    // Every field that goes into a node's outbound, order-insensitive; names left out.
    static QString fingerprintOf(const NodeList& nodes);
    // The subscription URL with the build's suffix: a suffix that starts a further query
    // parameter ("&flag=...") opens the query with "?" on a URL that has none.
    static QString withSuffix(const QString& url, const QString& suffix);
    // Adopts a core that already runs when the screen opens.
    QCoro::Task<void> syncConnectionStatus();
    // The already-purchased button: fetches while the button shows a spinner.
    QCoro::Task<void> checkPurchase();
    // The retry: the known nodes applied again, or a fetch when there are none.
    QCoro::Task<void> retryConnect();
    // The core is not running, for this reason (already translated): shown with the retry.
    void showEngineFailure(const QString& reason);
    // The engine lost the core that ran (it ended by itself): not connected, with the reason.
    void onCoreLost(const QString& reason);

    // The offline snapshot in place of the fetch: its subscription and nodes, the reconnect
    // attempts.
    QCoro::Task<void> applyOfflineSnapshot();
    // After a failed start or reload: asks whether a core runs and follows it (not connected, no proxy on a dead port).
    QCoro::Task<void> followCoreAfterFailure();
    // The same when nothing was asked of the core (a check found it gone): with its reason.
    QCoro::Task<void> followCoreGone();
    // The core runs: whatever kept it from starting before is past.
    void markConnected() {
        m_connected = true;
        m_engineFailure.reset();
    }
    // The core now runs these nodes (a restart for another mode).
    void markApplied(const NodeList& nodes) { m_appliedFingerprint = fingerprintOf(nodes); }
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
    friend struct HomeStateProbe;  // tests set the state a case starts from

    // Whether a fetch begun with this generation has been overtaken by a newer one.
    bool superseded(int fetchGeneration) const { return fetchGeneration != m_fetchGeneration; }
    // The tray's news and the engine's restarts reach the areas they change.
    void connectTrayAndEngine();
    // The engine this screen works with, and its news of a lost core.
    void useCore(SingboxService& core);
    // A node application on behalf of a fetch: dropped when a newer fetch overtook it while it
    // waited for an earlier application (0: not on behalf of a fetch).
    QCoro::Task<void> applyNodesFor(NodeList nodes, SubscribeData subscribe, int fetchGeneration);
    void scheduleUpdateCheck(const QString& subscribeToken);
    void scheduleRuleSetUpdate();
    void storeOfflineSnapshot(const NodeList& nodes, const SubscribeData& subscribe,
                              const nlohmann::ordered_json& data);

    // ---- subscription and core ----
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<SubscribeData> m_subscribe;
    NodeList m_nodes;
    std::optional<QString> m_appliedFingerprint;
    bool m_connected = false;
    bool m_starting = false;
    std::optional<QString> m_engineFailure;
    std::optional<QDateTime> m_lastFetchAt;
    bool m_refreshSpinning = false;
    bool m_checkingPurchase = false;
    int m_fetchGeneration = 0;
    // One node application at a time: a second one waits for the gate.
    bool m_applying = false;
    HomeApplyGate* m_applyGate = nullptr;
    HomeSubscribeCard* m_subscribeCard = nullptr;
    HomeSelector* m_selector = nullptr;
    HomeSwitches* m_switches = nullptr;
    HomeOffline* m_offline = nullptr;
    HomeNotices* m_notices = nullptr;
    SingboxService* m_core = nullptr;
    std::shared_ptr<home_engine::ServiceEngine> m_realServices;

    // ---- frame ----
    qreal m_viewWidth = 400;
    qreal m_viewHeight = 647;
    bool m_windowVisible = true;
    bool m_initialized = false;
};
