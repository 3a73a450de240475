#pragma once
// Talks to the running core's Clash-compatible API: node switching, latency tests, group
// state, the routing mode and the traffic stream. Every request goes direct (never through a
// proxy the environment names) and carries the per-start secret.
#include <QPointer>
#include <QString>
#if TOVRA_CLASH_STREAMS_OVER_HTTP
#include <QNetworkReply>
#else
#include <QWebSocket>
#endif

#include <QCoro/QCoroTask>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct TrafficRecord {
    qint64 down = 0;
    qint64 up = 0;
};

// One listener of the traffic stream; cancel() ends it without further callbacks.
class TrafficSubscription {
public:
    void cancel();
    bool active() const { return !m_done; }

private:
    friend class SingboxClashApi;
    std::function<void(TrafficRecord)> m_onRecord;
    std::function<void()> m_onEnd;
    bool m_done = false;
    void end();
};

// The traffic stream: a WebSocket, or where Qt WebSockets is not built (Windows) the
// streamed HTTP form of the same endpoint, which the core serves as well.
#if TOVRA_CLASH_STREAMS_OVER_HTTP
using TrafficStream = QNetworkReply;
#else
using TrafficStream = QWebSocket;
#endif

class SingboxClashApi {
public:
    using Map = nlohmann::ordered_json;

    // Where the API listens ("127.0.0.1:port"), read afresh at the start of every call; the
    // lifecycle installs its own address here.
    static void setAddressSource(std::function<QString()> source);
    static QString address();

    static QCoro::Task<void> switchNode(QString name);
    static QCoro::Task<std::optional<int>> measureNodeLatencyViaClashApi(QString name,
                                                                         std::chrono::milliseconds timeout);
    static QCoro::Task<std::optional<int>> fetchNodeCachedLatency(QString name);
    // A group's reply (the selector's lists every node) is parsed off the event loop.
    static QCoro::Task<std::optional<Map>> fetchGroupInfo(QString group);
    static constexpr char kGroupReadWork[] = "group reply parsed";
    static QCoro::Task<std::optional<QString>> fetchGroupNow(QString group);
    // Fails on a connection failure, a time-out and an answer outside 200..299.
    static QCoro::Task<void> setClashMode(QString mode);
    static QCoro::Task<std::optional<Map>> fetchClashConfig();

    // Opens the traffic socket (closing any current one) and feeds the listener until the
    // socket ends or the listener cancels; failures only end the stream.
    static std::shared_ptr<TrafficSubscription> subscribeTraffic(std::function<void(TrafficRecord)> onRecord,
                                                                 std::function<void()> onEnd = {});
    static void closeTraffic();
    // The current traffic stream, if one is open or opening.
    static TrafficStream* currentTrafficSocket();

    // One URI component, percent-encoded as the API paths need it.
    static QString encodeComponent(const QString& name);

private:
    static QString baseUrl();
    static QCoro::Task<QByteArray> httpGet(QString url, std::chrono::milliseconds headLimit);
    // The GET's reply as a JSON object: none when it is another value, or when the request or
    // the parse failed (logged at debug level as "<reader> failed: <error>").
    static QCoro::Task<std::optional<Map>> getObject(QString url, std::chrono::milliseconds headLimit, QString reader);
    static QCoro::Task<int> httpSend(QByteArray verb, QString url, Map body);
};
