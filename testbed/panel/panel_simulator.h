#pragma once
// A stand-in for the subscription panel on loopback. It answers the panel API in the
// reply style of one panel flavour per instance, keeps its accounts in memory, serves the
// discovery sources (DNS-over-HTTPS JSON answers, candidate-list files) and can be told to
// misbehave on any path. Tests start it in-process on a free port; bin/tovra-panel runs it
// for the run command.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace testbed {

enum class PanelFlavour { V2Board, XBoard, XiaoV2Board };

std::optional<PanelFlavour> flavourFromName(const QString& name);
QString flavourName(PanelFlavour flavour);

// One request as it reached the simulator.
struct PanelRequest {
    QString method;
    QString path;                       // the URL path, e.g. "/api/v1/user/info"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The body read as JSON (or as form fields); an empty object when it is neither.
    nlohmann::ordered_json json() const;
    // A field from the JSON body, the form body or the query, in that order.
    std::optional<QString> field(const QString& name) const;
};

struct PanelReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;  // extra headers, e.g. Location

    static PanelReply json(int status, const nlohmann::ordered_json& body);
    static PanelReply text(int status, const QByteArray& body,
                           const QByteArray& contentType = "text/plain; charset=utf-8");
};

// Misbehaviour staged on one path.
struct PanelFault {
    enum class Kind {
        delay,          // wait, then answer normally (past the client's time limit if long enough)
        refuse,         // read the request, then reset the connection without a reply
        closeMidReply,  // send the headers and half of the body, then close
        nonJson,        // answer 200 with a body that is not JSON
        status,         // answer with the status, "message" and "errors" given
    };
    Kind kind = Kind::status;
    int delayMs = 0;
    int status = 500;
    std::optional<QString> message;
    nlohmann::ordered_json errors;  // null: no "errors" member
    int remaining = -1;             // how many requests it applies to; -1: all of them

    static PanelFault of(Kind kind) {
        PanelFault f;
        f.kind = kind;
        return f;
    }
    static PanelFault delay(int ms) {
        PanelFault f = of(Kind::delay);
        f.delayMs = ms;
        return f;
    }
    static PanelFault refuse() { return of(Kind::refuse); }
    static PanelFault closeMidReply() { return of(Kind::closeMidReply); }
    static PanelFault nonJson() { return of(Kind::nonJson); }
    static PanelFault withStatus(int status, std::optional<QString> message = std::nullopt,
                                 nlohmann::ordered_json errors = nullptr) {
        PanelFault f = of(Kind::status);
        f.status = status;
        f.message = std::move(message);
        f.errors = std::move(errors);
        return f;
    }
};

struct PanelUser {
    QString email;
    QString password;
    QString authToken;       // what the client sends back (raw; XBoard adds "Bearer ")
    QString subscribeToken;  // the subscription credential ("token" of user/getSubscribe)
    QString uuid;
    int planId = 0;
    qint64 u = 0;
    qint64 d = 0;
    qint64 transferEnable = 0;
    std::optional<qint64> expiredAt;
    int resetDay = 0;
};

// Everything the panel keeps; plain data so later routes can add to it.
struct PanelState {
    nlohmann::ordered_json guestConfig;             // "data" of guest/comm/config
    std::vector<nlohmann::ordered_json> plans;      // plan maps as the panel lists them
    std::vector<PanelUser> users;
    nlohmann::ordered_json appVersion;              // "data" of client/app/getVersion
    QHash<QString, QString> emailCodes;             // e-mail -> last code sent
    QHash<QString, QStringList> txtRecords;         // domain -> TXT record texts (unquoted)
    QHash<QString, QPair<QByteArray, QByteArray>> files;  // path -> (body, content type)
    // "data" of user/server/fetch; nothing: one server of every protocol in the flavour's layout.
    std::optional<nlohmann::ordered_json> servers;
    // The subscription download: Base64 of the link lines, or the lines as they are.
    bool subscriptionPlain = false;
    // Replaces the seeded link lines of the subscription download when set.
    std::optional<QByteArray> subscriptionLinks;

    PanelUser* userByToken(const QString& authToken);
    PanelUser* userByEmail(const QString& email);
    PanelUser* userBySubscribeToken(const QString& token);
    const nlohmann::ordered_json* plan(int id) const;
};

class PanelSimulator;

// What a route handler sees and answers with, in the reply style of the flavour.
class PanelContext {
public:
    PanelContext(PanelSimulator& sim, const PanelRequest& request) : m_sim(sim), m_request(request) {}
    const PanelRequest& request() const { return m_request; }
    PanelState& state();
    PanelFlavour flavour() const;
    PanelSimulator& simulator() { return m_sim; }

    // The signed-in user named by the Authorization header, as the flavour reads it.
    PanelUser* user();

    PanelReply ok(const nlohmann::ordered_json& data) const;
    // A list that pages: V2Board adds "total".
    PanelReply okList(const nlohmann::ordered_json& list, qint64 total) const;
    PanelReply fail(const QString& message) const;  // business error
    PanelReply validation(const QString& message, const nlohmann::ordered_json& errors) const;
    PanelReply notSignedIn() const;
    PanelReply errorBody(int status, const std::optional<QString>& message,
                         const nlohmann::ordered_json& errors) const;

private:
    PanelSimulator& m_sim;
    const PanelRequest& m_request;
};

using PanelHandler = std::function<PanelReply(PanelContext&)>;

class PanelSimulator : public QObject {
    Q_OBJECT

public:
    // The demo account every instance is seeded with.
    static constexpr const char* kDemoEmail = "demo@tovra.test";
    static constexpr const char* kDemoPassword = "demo123456";
    static constexpr const char* kNotSignedIn = "未登录或登陆已过期";

    explicit PanelSimulator(PanelFlavour flavour = PanelFlavour::V2Board, QObject* parent = nullptr);
    ~PanelSimulator() override;

    // 0 picks a free port. Listens on 127.0.0.1 only.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    // "http://127.0.0.1:<port>": what the client takes as an API base.
    QString baseUrl() const;

    PanelFlavour flavour() const { return m_flavour; }
    QString apiPrefix() const { return m_apiPrefix; }
    void setApiPrefix(const QString& prefix);

    // Routes: a path without a leading "/" is under the API prefix ("user/info"); one with
    // it is taken as it stands ("/dns-query").
    void addRoute(const QString& method, const QString& path, PanelHandler handler);
    QString fullPath(const QString& path) const;

    void setFault(const QString& path, PanelFault fault);
    void clearFault(const QString& path);
    void clearFaults();

    std::vector<PanelRequest> requests() const { return m_log; }
    std::vector<PanelRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_log.clear(); }

    PanelState& state() { return m_state; }
    PanelUser& demoUser();

    // Discovery sources.
    void setTxtRecords(const QString& domain, const QStringList& texts);
    void setFile(const QString& path, const QByteArray& body,
                 const QByteArray& contentType = "text/plain; charset=utf-8");

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, PanelRequest request);
    void send(QTcpSocket* socket, const PanelReply& reply, bool cutHalfway = false);
    PanelReply route(PanelRequest& request);
    void seed();

    PanelFlavour m_flavour;
    QString m_apiPrefix = QStringLiteral("api/v1/");
    QTcpServer* m_server = nullptr;
    // Keyed by method and full path.
    std::map<std::pair<QString, QString>, PanelHandler> m_routes;
    QHash<QString, PanelFault> m_faults;
    std::vector<PanelRequest> m_log;
    PanelState m_state;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The route groups; each routes_*.cpp file adds one. New groups are listed in
// registerAllRoutes (panel_simulator.cpp).
void registerGuestRoutes(PanelSimulator& sim);
void registerUserRoutes(PanelSimulator& sim);
void registerPassportRoutes(PanelSimulator& sim);
void registerClientRoutes(PanelSimulator& sim);
void registerDiscoveryRoutes(PanelSimulator& sim);
void registerServerRoutes(PanelSimulator& sim);

// The seeded node list of user/server/fetch and the subscription's link lines.
nlohmann::ordered_json seededServers(PanelFlavour flavour);
QByteArray seededSubscriptionLinks(const QString& uuid);

}  // namespace testbed
