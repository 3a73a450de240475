#pragma once
// A stand-in for the subscription panel on loopback. It answers the panel API the way one
// panel flavour really does (envelopes, status codes, field types, framework errors),
// keeps its accounts in memory, serves the discovery sources (DNS-over-HTTPS JSON answers,
// candidate-list files) and can be told to misbehave on any path. Tests start it in-process
// on a free port; bin/tovra-panel runs it for the run command.
#include "panel/panel_reply.h"
#include "panel/panel_state.h"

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
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace testbed {

// One request as it reached the simulator.
struct PanelRequest {
    QString method;
    QString path;  // the URL path, e.g. "/api/v1/user/info"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QHash<QString, QString> routeParams;  // "{token}" segments of the matched route

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The body read as JSON (or as form fields); an empty object when it is neither.
    nlohmann::ordered_json json() const;
    // A field from the JSON body, the form body or the query, in that order, as sent.
    std::optional<QString> field(const QString& name) const;
    // The field as the panel's framework hands it to the code: trimmed (passwords excepted),
    // and an empty text counts as absent.
    std::optional<QString> input(const QString& name) const;
};

// Misbehaviour staged on one path.
struct PanelFault {
    enum class Kind {
        delay,          // wait, then answer normally (past the client's time limit if long enough)
        refuse,         // read the request, then reset the connection without a reply
        closeMidReply,  // send the headers and half of the body, then close
        nonJson,        // answer 200 with a body that is not JSON
        status,         // answer with the status, "message" and "errors" given, in the flavour's error shape
        reply,          // answer with exactly the reply given
        drip,           // answer normally, but one byte every delayMs, head included
    };
    Kind kind = Kind::status;
    int delayMs = 0;
    int status = 500;
    std::optional<QString> message;
    nlohmann::ordered_json errors;  // null: no "errors" member
    PanelReply staged;
    int remaining = -1;  // how many requests it applies to; -1: all of them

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
    static PanelFault drip(int everyMs = 1000) {
        PanelFault f = of(Kind::drip);
        f.delayMs = everyMs;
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
    static PanelFault withReply(PanelReply reply) {
        PanelFault f = of(Kind::reply);
        f.staged = std::move(reply);
        return f;
    }
    PanelFault times(int n) && {
        remaining = n;
        return std::move(*this);
    }
};

class PanelSimulator;
class PanelValidator;

// What a route handler sees and answers with, in the reply style of the flavour.
class PanelContext {
public:
    PanelContext(PanelSimulator& sim, const PanelRequest& request) : m_sim(sim), m_request(request) {}
    const PanelRequest& request() const { return m_request; }
    PanelState& state();
    const PanelState& state() const;
    PanelFlavour flavour() const;
    bool xboard() const { return isXBoard(flavour()); }
    PanelSimulator& simulator() { return m_sim; }
    const PanelSimulator& simulator() const { return m_sim; }

    // The field as the code reads it (see PanelRequest::input).
    std::optional<QString> input(const QString& name) const { return m_request.input(name); }

    // The signed-in user as the flavour's "user" guard reads the credential: V2Board takes
    // the raw token from "auth_data" (which wins) or the Authorization header; XBoard only
    // "Authorization: Bearer <token>".
    PanelUser* user();
    // The credential that guard reads, as sent ("" when there is none).
    QString credential() const;
    // The user of the "client" guard: the subscription token from the query or body (XBoard
    // also from a "{token}" route segment).
    PanelUser* clientUser();

    // ---- success ----
    // V2Board {"data":...}; XBoard {"status":"success","message":"操作成功","data":...,"error":null}.
    PanelReply ok(const nlohmann::ordered_json& data) const;
    // The paged lists that both flavours send without an envelope: {"data":[...],"total":n}.
    PanelReply page(const nlohmann::ordered_json& list, qint64 total) const;
    // A body that both flavours send as it stands (server/fetch, order/checkout, ...).
    PanelReply raw(const nlohmann::ordered_json& body, int status = 200) const;
    // A model column that XBoard casts to a boolean; V2Board sends 0/1.
    nlohmann::ordered_json flag(bool value) const;
    nlohmann::ordered_json flag(const std::optional<bool>& value) const;

    // ---- failures ----
    // A business error: V2Board 500 {"message"}; XBoard 400 (or the status given, the
    // first digits of its code: 422, 429, 500) in the fail envelope.
    PanelReply fail(const QString& message, int xboardStatus = 400) const;
    // Validation failures, 422 {"message","errors"} without envelope in both flavours. Prefer
    // PanelValidator, which builds the errors map.
    PanelReply validation(const nlohmann::ordered_json& errors) const;
    // The guards' refusal: 403 "未登录或登陆已过期" (user) or "token is null"/"token is error" (client).
    PanelReply notSignedIn() const;
    PanelReply clientTokenRefused(bool tokenMissing) const;
    // The framework's own replies, plain {"message"} in both flavours.
    PanelReply notFound() const;
    PanelReply methodNotAllowed(const QStringList& allowed) const;
    PanelReply uncaught() const;  // 500 "遇到了些问题，我们正在进行处理"
    // A staged status in the flavour's error shape: with "errors", the validation shape;
    // otherwise V2Board {"message"} and XBoard's fail envelope.
    PanelReply errorBody(int status, const std::optional<QString>& message, const nlohmann::ordered_json& errors) const;

    // A message the panel wraps for translation: the zh-CN text, or the English key itself
    // when the request asks for "Content-Language: en-US". Literal Chinese messages of the
    // panels are passed as they are, never through here.
    QString tr(const char* englishKey, const QList<QPair<QString, QString>>& args = {}) const;

    // The panel's own address: the site URL the framework's url() gives.
    QString siteUrl() const;

private:
    PanelSimulator& m_sim;
    const PanelRequest& m_request;
};

// The framework's input validation: rules per field, checked in order; a field that fails
// "required" is not checked further, other rules let an absent field pass. A rule without a
// message reports the framework's raw key ("validation.in"), as the panels do.
class PanelValidator {
public:
    class Field {
    public:
        Field& required(const QString& message = QStringLiteral("validation.required"));
        Field& email(const QString& message = QStringLiteral("validation.email"));
        Field& minLength(int n, const QString& message = QStringLiteral("validation.min.string"));
        Field& maxLength(int n, const QString& message = QStringLiteral("validation.max.string"));
        Field& integer(const QString& message = QStringLiteral("validation.integer"));
        Field& minValue(qint64 n, const QString& message = QStringLiteral("validation.min.numeric"));
        Field& oneOf(const QStringList& values, const QString& message = QStringLiteral("validation.in"));
        // Any check of the caller's own: it fails when `passes` is false for a present value.
        Field& rule(const std::function<bool(const QString&)>& passes, const QString& message);

    private:
        friend class PanelValidator;
        Field(PanelValidator& v, QString name) : m_v(v), m_name(std::move(name)) {}
        void failWith(const QString& message);
        PanelValidator& m_v;
        QString m_name;
        std::optional<QString> m_value;
        bool m_stopped = false;
    };

    explicit PanelValidator(const PanelContext& ctx) : m_ctx(ctx) {}
    Field& field(const QString& name);
    // 422 in the flavour's shape when any rule failed.
    std::optional<PanelReply> failure() const;

private:
    const PanelContext& m_ctx;
    std::vector<std::unique_ptr<Field>> m_fields;
    nlohmann::ordered_json m_errors = nlohmann::ordered_json::object();
};

using PanelHandler = std::function<PanelReply(PanelContext&)>;
using PanelUserHandler = std::function<PanelReply(PanelContext&, PanelUser&)>;

class PanelSimulator : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kDemoEmail = testbed::kDemoEmail;
    static constexpr const char* kDemoPassword = testbed::kDemoPassword;
    static constexpr const char* kNotSignedIn = "未登录或登陆已过期";

    explicit PanelSimulator(PanelFlavour flavour = PanelFlavour::V2Board, QObject* parent = nullptr);
    ~PanelSimulator() override;

    // 0 picks a free port. Listens on 127.0.0.1 only.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    // "http://127.0.0.1:<port>": what the client takes as an API base.
    QString baseUrl() const;

    // An unreachable panel keeps its port but resets every connection as soon as it is
    // accepted, before a request is read (nothing is logged); open connections are cut.
    // Reachable again, it answers the next connection as before.
    void setReachable(bool reachable);
    bool reachable() const { return m_reachable; }

    PanelFlavour flavour() const { return m_flavour; }
    QString apiPrefix() const { return m_apiPrefix; }
    void setApiPrefix(const QString& prefix);

    // Routes: a path without a leading "/" is under the API prefix ("user/info"); one with
    // it is taken as it stands ("/dns-query"). A segment "{name}" matches any one segment and
    // is handed over in PanelRequest::routeParams. Only GET and POST routes exist on the
    // panels; a GET route also answers HEAD.
    void addRoute(const QString& method, const QString& path, PanelHandler handler);
    // Behind the "user" guard: without a valid credential, 403 in the flavour's shape.
    void addUserRoute(const QString& method, const QString& path, PanelUserHandler handler);
    // Behind the "client" guard (subscription token): 403 "token is null" / "token is error".
    void addClientRoute(const QString& method, const QString& path, PanelUserHandler handler);
    QString fullPath(const QString& path) const;

    void setFault(const QString& path, PanelFault fault);
    void clearFault(const QString& path);
    void clearFaults();

    // Every request in arrival order, faulted ones included.
    std::vector<PanelRequest> requests() const { return m_log; }
    std::vector<PanelRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_log.clear(); }

    PanelState& state() { return m_state; }
    const PanelState& state() const { return m_state; }
    PanelUser& demoUser();
    // Back to the seeded state of the flavour (faults and the request log stay).
    void reseed();

    // Discovery sources.
    void setTxtRecords(const QString& domain, const QStringList& texts);
    void setFile(const QString& path, const QByteArray& body,
                 const QByteArray& contentType = "text/plain; charset=utf-8");

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, PanelRequest request);
    void send(QTcpSocket* socket, const PanelReply& reply, bool cutHalfway = false, bool headOnly = false);
    PanelReply route(PanelRequest& request);
    const PanelHandler* match(const QString& method, const QString& path, QHash<QString, QString>* params) const;

    PanelFlavour m_flavour;
    QString m_apiPrefix = QStringLiteral("api/v1/");
    QTcpServer* m_server = nullptr;
    // Keyed by method and full path.
    std::map<std::pair<QString, QString>, PanelHandler> m_routes;
    QHash<QString, PanelFault> m_faults;
    std::vector<PanelRequest> m_log;
    PanelState m_state;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    bool m_reachable = true;
};

// The route groups, one routes_*.cpp file each, listed once in panel_routes.def.
#define TOVRA_PANEL_ROUTE_GROUP(fn) void fn(PanelSimulator& sim);
#include "panel/panel_routes.def"
#undef TOVRA_PANEL_ROUTE_GROUP

}  // namespace testbed
