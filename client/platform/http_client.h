#pragma once
// The HTTP client every panel and update call goes through: a base URL, fixed headers,
// connect/send/receive time limits, request and reply steps, no proxy, and redirects that
// stay on the same origin (so a credential header never follows a redirect to another host).
// A reply outside 200..299 arrives as an HttpError carrying the reply.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

namespace http {

// A reply must not be freed inside its own signals, and an awaited reply resumes its coroutine
// from inside finished(), so whatever ends with that frame (the reply, its manager) is freed
// once control is back in the event loop.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};
template <class T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

using Headers = QList<QPair<QByteArray, QByteArray>>;

// How reply bodies are handed to the caller.
enum class ResponseType {
    json,   // decoded as JSON when it is JSON, else kept as text
    plain,  // always text
    bytes,  // only in Response::raw; the body stays null (a download read as bytes)
};

enum class FailureKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,  // the server answered with a status outside 200..299
    cancel,
    connectionError,  // refused, reset, closed early, host not found
    replyTooLarge,    // the body went past the client's limit; reading stopped there
    unknown,
};

// What a panel reply or a subscription may hold: far above any real one, far below what
// would exhaust memory.
constexpr qint64 kDefaultReplyLimit = 16 * 1024 * 1024;

// Stops `reply` once its body goes past `limit` bytes (0: no limit): at its head when the
// announced length is larger, else as soon as more than that has arrived. The reply then
// ends as aborted, and `exceededReplyLimit` tells it apart from any other abort.
void limitReplySize(QNetworkReply* reply, qint64 limit);
bool exceededReplyLimit(const QNetworkReply* reply);

// The most of a reply body the event loop takes in one event. The reply holds no more than
// this for its caller between two reads, so no event copies more than that into fresh pages.
constexpr qint64 kBodyPieceBytes = 256 * 1024;

namespace seams {
// Tests see each piece of a body taken as it arrives ("piece") and the joining of a body that
// came in more than one ("join"), each with its bytes, on the thread it happens on.
using BodyObserver = std::function<void(const char* what, qint64 bytes)>;
// Set while no request runs; nullptr stops it.
void setBodyObserver(BodyObserver observer);
}  // namespace seams

// "16 MB", "64 KB": the limit as the error texts name it.
QString sizeText(qint64 bytes);

struct Response {
    int status = 0;
    // A JSON value, or a JSON string holding the body's text; null for an empty JSON body and
    // for a bytes reply.
    nlohmann::ordered_json body;
    QByteArray raw;
    QUrl url;
};

struct Request {
    QString method = QStringLiteral("GET");
    QUrl url;
    Headers headers;
    // Text bodies are JSON strings; others are sent as their JSON encoding.
    std::optional<nlohmann::ordered_json> body;
    QByteArray contentType = "application/json";

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
    void removeHeader(const QByteArray& name);
};

class HttpError : public std::runtime_error {
public:
    HttpError(FailureKind kind, const QString& message, std::optional<Response> response = std::nullopt);
    FailureKind kind() const { return m_kind; }
    const std::optional<Response>& response() const { return m_response; }
    std::optional<Response>& response() { return m_response; }
    QString message() const { return QString::fromUtf8(what()); }
    bool isTimeout() const {
        return m_kind == FailureKind::connectionTimeout || m_kind == FailureKind::sendTimeout ||
               m_kind == FailureKind::receiveTimeout;
    }

private:
    FailureKind m_kind;
    std::optional<Response> m_response;
};

struct ClientOptions {
    QString baseUrl;  // relative paths are appended to it; empty: every path is a full URL
    Headers headers;
    // Each bounds its whole phase: connecting (and sending a body) until the request is out,
    // then receiving until the last byte, so no request lasts longer than their sum.
    int connectTimeoutMs = 0;  // 0: no limit
    int sendTimeoutMs = 0;
    int receiveTimeoutMs = 0;
    ResponseType responseType = ResponseType::json;
    qint64 maxReplyBytes = kDefaultReplyLimit;  // 0: no limit
};

class Client {
public:
    // May change the request, or throw (an HttpError) to reject it before any connection.
    using RequestStep = std::function<void(Request&)>;
    // Runs on every reply that arrived, successful or not, before the status is judged; for a
    // large reply on a thread of the pool, so a step reads and changes nothing but the reply.
    using ResponseStep = std::function<void(Response&)>;
    // Runs on a reply outside 200..299 before its failure reaches the caller, and may hold the
    // caller until it is done.
    using FailureStep = std::function<QCoro::Task<void>(const Request&, const Response&)>;

    explicit Client(ClientOptions options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void addRequestStep(RequestStep step) { m_requestSteps.push_back(std::move(step)); }
    void addResponseStep(ResponseStep step) { m_responseSteps.push_back(std::move(step)); }
    void addFailureStep(FailureStep step) { m_failureSteps.push_back(std::move(step)); }
    const ClientOptions& options() const { return m_options; }

    QCoro::Task<Response> get(const QString& path, const QUrlQuery& query = {}, const Headers& headers = {});
    QCoro::Task<Response> post(const QString& path, const nlohmann::ordered_json& body, const Headers& headers = {});
    QCoro::Task<Response> send(Request request);
    QUrl resolve(const QString& path, const QUrlQuery& query = {}) const;

private:
    ClientOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::vector<RequestStep> m_requestSteps;
    std::vector<ResponseStep> m_responseSteps;
    std::vector<FailureStep> m_failureSteps;
};

}  // namespace http
