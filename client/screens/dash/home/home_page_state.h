#pragma once
// The home screen's state: the subscription, the node list and the core behind it, the two
// routing switches, the selector group, the notices and offline mode. One object per home page,
// made by its view; its flows live in one source file per area:
//   home_page_state.cpp  creation and disposal, the tray and core callback slots, the frame's
//                        inputs (size, window visibility), the card intents
//   home_connection.cpp  subscription fetch, node application with the node-set fingerprint,
//                        the creation check, the refresh rule
//   home_selector.cpp    selector polling, node choice, latencies, tray sync, node selector
//   home_switches.cpp    system-proxy and enhanced-mode switches, the service offer
//   home_offline.cpp     offline snapshot, reconnect attempts and timer, expired sign-in
//   home_notices.cpp     notice fetch, carousel timer, popups, notice sheet
// Every field a card shows changes through rebuild(), which emits changed(); the cards bind to
// the properties below and to the view models beside it (home_subscribe.h, home_layouts.h).
#include "models/user_subscribe.h"
#include "platform/clock.h"
#include "screens/dash/home/home_subscribe.h"
#include "models/node_record.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class HomeApplyGate;

class HomePageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // ---- subscription and core ----
    // The first subscription load runs (no subscription shown yet).
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasSubscribe READ hasSubscribe NOTIFY changed)
    // A subscription is shown and has a plan.
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    // The core is known to run.
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    // A start or reload of the core runs now (the cards say "preparing" only then).
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    // Why the core did not start, in the engine's translated words, until the next start.
    Q_PROPERTY(bool hasEngineFailure READ hasEngineFailure NOTIFY changed)
    Q_PROPERTY(QString engineFailure READ engineFailureText NOTIFY changed)
    // Not connected with a plan, and nothing under way: a failed start or no nodes to start.
    Q_PROPERTY(bool canRetryConnect READ canRetryConnect NOTIFY changed)
    Q_PROPERTY(bool systemProxy READ systemProxy NOTIFY changed)
    // Enhanced (TUN) mode wanted for the current and the next core.
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY changed)
    // Traffic is routed into the core (system proxy or enhanced mode on, a core running or
    // starting): the hero's word.
    Q_PROPERTY(bool connectedNow READ connectedNow NOTIFY changed)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY changed)
    Q_PROPERTY(bool refreshSpinning READ refreshSpinning NOTIFY changed)
    Q_PROPERTY(bool checkingPurchase READ checkingPurchase NOTIFY changed)
    Q_PROPERTY(HomeSubscribeCard* subscribeCard READ subscribeCard CONSTANT)

    // ---- selector (node card, node selector) ----
    Q_PROPERTY(bool hasSelectedNode READ hasSelectedNode NOTIFY changed)
    Q_PROPERTY(QString selectedNode READ selectedNodeText NOTIFY changed)
    Q_PROPERTY(QStringList selectorMembers READ selectorMembers NOTIFY changed)
    Q_PROPERTY(bool latencyLoading READ latencyLoading NOTIFY changed)
    // The selector polling after a start still runs (it gives up after its attempts).
    Q_PROPERTY(bool selectorPolling READ selectorPolling NOTIFY changed)
    Q_PROPERTY(bool tunToggling READ tunToggling NOTIFY changed)

    // ---- offline mode ----
    Q_PROPERTY(bool offlineMode READ offlineMode NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
    // The saved-at time of the snapshot in use, or an em dash.
    Q_PROPERTY(QString offlineCachedAtText READ offlineCachedAtText NOTIFY changed)

    // ---- notices ----
    Q_PROPERTY(int noticeCount READ noticeCount NOTIFY changed)
    Q_PROPERTY(QStringList noticeTitles READ noticeTitles NOTIFY changed)
    // The carousel's page; the view writes it when the user swipes.
    Q_PROPERTY(int noticeIndex READ noticeIndex WRITE setNoticeIndex NOTIFY changed)
    Q_PROPERTY(bool carouselPaused READ carouselPaused NOTIFY changed)

    // ---- frame ----
    // The page's size, written by the view; the layout and its scale follow from it.
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY changed)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY changed)
    Q_PROPERTY(Layout layout READ layout NOTIFY changed)
    Q_PROPERTY(qreal layoutScale READ layoutScale NOTIFY changed)
    // Whether the application window is shown, written by the view.
    Q_PROPERTY(bool windowVisible READ windowVisible WRITE setWindowVisible NOTIFY changed)

public:
    enum Layout { Portrait, LandscapeTablet, LandscapePhone };
    Q_ENUM(Layout)

    explicit HomePageState(QObject* parent = nullptr);
    // Disposal: the callback slots are emptied, the timers go with the object.
    ~HomePageState() override;

    // Creation (the view completes it; tests call initState): reads the saved node, starts the
    // subscription fetch, the notice fetch and the creation check, and fills the callback slots.
    void classBegin() override {}
    void componentComplete() override { initState(); }
    void initState();

    // ---- what the dashboard calls ----
    // Fetches again when the last fetch began at least 5 minutes ago.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void resumeCarousel();
    Q_INVOKABLE void pauseCarousel();

    // ---- card intents ----
    Q_INVOKABLE void systemProxyTapped();
    Q_INVOKABLE void enhancedModeTapped();
    Q_INVOKABLE void nodeCardTapped();
    Q_INVOKABLE void offlineBannerTapped();
    Q_INVOKABLE void reconnectTapped();
    // The node card's retry after a failed start, or after a fetch that gave no nodes.
    Q_INVOKABLE void retryConnectTapped();
    Q_INVOKABLE void noticeTapped(int index);
    // A pointer on the carousel (pressed or hovering) holds it; leaving lets it go 3 s later.
    Q_INVOKABLE void carouselHeld();
    Q_INVOKABLE void carouselReleased();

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
    bool systemProxy() const { return m_systemProxy; }
    bool tunEnabled() const;
    // Only while a core runs or is on its way: a switch left on over a dead core routes nothing.
    bool connectedNow() const { return (m_connected || m_starting) && (m_systemProxy || tunEnabled()); }
    int nodeCount() const { return int(m_nodes.size()); }
    bool refreshSpinning() const { return m_refreshSpinning; }
    bool checkingPurchase() const { return m_checkingPurchase; }
    HomeSubscribeCard* subscribeCard() const { return m_subscribeCard; }
    const std::optional<QDateTime>& lastFetchAt() const { return m_lastFetchAt; }

    int selectorEpoch() const { return m_selectorEpoch; }
    const std::optional<QString>& selectedNode() const { return m_selectedNode; }
    bool hasSelectedNode() const { return m_selectedNode.has_value(); }
    QString selectedNodeText() const { return m_selectedNode.value_or(QString()); }
    QStringList selectorMembers() const { return m_selectorMembers; }
    const QHash<QString, std::optional<int>>& latencies() const { return m_latencies; }
    const QHash<QString, QString>& groupNows() const { return m_groupNows; }
    bool latencyLoading() const { return m_latencyLoading; }
    bool selectorPolling() const { return m_pollingEpoch != 0; }
    bool tunToggling() const { return m_tunToggling; }
    // The last known delay of a member in ms; -1 when not measured or unreachable.
    Q_INVOKABLE int latencyOf(const QString& member) const;
    // The member a group currently uses; empty when unknown.
    Q_INVOKABLE QString groupNowOf(const QString& member) const { return m_groupNows.value(member); }

    bool offlineMode() const;
    bool reconnecting() const { return m_reconnecting; }
    const std::optional<QDateTime>& offlineCachedAt() const { return m_offlineCachedAt; }
    QString offlineCachedAtText() const;
    bool hasReconnectTimer() const { return m_reconnectTimer != nullptr; }

    int noticeCount() const { return int(m_notices.size()); }
    QStringList noticeTitles() const;
    const std::vector<nlohmann::ordered_json>& notices() const { return m_notices; }
    int noticeIndex() const { return m_noticeIndex; }
    void setNoticeIndex(int index);
    bool carouselPaused() const { return m_carouselPaused; }
    bool showingPopups() const { return m_showingPopups; }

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

    // Selector polling after every start, node choice, latencies, the tray.
    QCoro::Task<void> fetchSelectorInfo();
    QCoro::Task<void> fetchCachedLatencies(QStringList members, int epoch);
    QCoro::Task<void> fetchGroupNows(int epoch);
    static bool isGroupTag(const QString& member);
    QCoro::Task<void> onNodeSelected(QString member);
    void syncTrayState();
    QCoro::Task<void> showNodeSelector();

    // The two switches.
    QCoro::Task<void> toggleHttpProxy();
    QCoro::Task<void> toggleTunMode();
    QCoro::Task<bool> promptInstallDaemonIfNeeded();
    // The toast of a failed enhanced-mode switch, chosen from the error's shown text.
    static QString tunFailureMessage(const QString& error);

    // Offline mode.
    QCoro::Task<void> applyOfflineSnapshot();
    QCoro::Task<void> tryReconnect(bool manual = false);
    void startReconnectTimer();
    void stopReconnectTimer();
    QCoro::Task<void> onSessionExpired();
    QCoro::Task<void> showOfflineSheet();

    // Notices.
    QCoro::Task<void> fetchNotices();
    QCoro::Task<void> maybeShowPopupNotices(std::vector<nlohmann::ordered_json> notices);
    QCoro::Task<void> showNoticeDetail(nlohmann::ordered_json notice);

signals:
    // A rebuild: some field a card shows has changed.
    void changed();
    // The subscription card's buy button (the dashboard selects its purchase tab).
    void buyRequested();
    // The carousel should turn to this page (the 4 s timer, a dot tap).
    void noticePageRequested(int index, int durationMs);

private:
    friend struct HomeStateProbe;  // tests set the state a case starts from
    friend class NodeSelectorState;  // the node selector's speed test writes the home latencies

    void rebuild() { emit changed(); }
    // The core runs: whatever kept it from starting before is past.
    void markConnected() {
        m_connected = true;
        m_engineFailure.reset();
    }
    // Whether a fetch begun with this generation has been overtaken by a newer one.
    bool superseded(int fetchGeneration) const { return fetchGeneration != m_fetchGeneration; }
    void fillCallbackSlots();
    void onTrayNodeSwitched(const QString& member);
    // After a failed start or reload: asks whether a core runs and follows it (not connected, no proxy on a dead port).
    QCoro::Task<void> followCoreAfterFailure();
    // The same when nothing was asked of the core (a check found it gone): with its reason.
    QCoro::Task<void> followCoreGone();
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
    bool m_systemProxy = false;
    std::optional<QDateTime> m_lastFetchAt;
    bool m_refreshSpinning = false;
    bool m_checkingPurchase = false;
    int m_fetchGeneration = 0;
    // One node application at a time: a second one waits for the gate.
    bool m_applying = false;
    HomeApplyGate* m_applyGate = nullptr;
    HomeSubscribeCard* m_subscribeCard = nullptr;

    // ---- selector ----
    int m_selectorEpoch = 0;
    std::optional<QString> m_selectedNode;
    QStringList m_selectorMembers;
    QHash<QString, std::optional<int>> m_latencies;
    QHash<QString, QString> m_groupNows;
    bool m_latencyLoading = false;
    // The epoch of the selector polling that runs, 0 when none does.
    int m_pollingEpoch = 0;
    bool m_tunToggling = false;
    int m_latencyPass = 0;
    bool m_proxyBusy = false;

    // ---- offline ----
    bool m_reconnecting = false;
    app_clock::Timer* m_reconnectTimer = nullptr;
    std::optional<QDateTime> m_offlineCachedAt;

    // ---- notices ----
    std::vector<nlohmann::ordered_json> m_notices;
    int m_noticeIndex = 0;
    app_clock::Timer* m_noticeTimer = nullptr;
    bool m_carouselPaused = false;
    bool m_showingPopups = false;

    // ---- frame ----
    qreal m_viewWidth = 400;
    qreal m_viewHeight = 647;
    bool m_windowVisible = true;
    bool m_initialized = false;
};
