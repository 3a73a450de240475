#include "platform/http_client.h"

#include "models/json_text.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

namespace http {

namespace {

QString kindText(FailureKind kind) {
    switch (kind) {
    case FailureKind::connectionTimeout: return QStringLiteral("connection timeout");
    case FailureKind::sendTimeout: return QStringLiteral("send timeout");
    case FailureKind::receiveTimeout: return QStringLiteral("receive timeout");
    case FailureKind::badCertificate: return QStringLiteral("bad certificate");
    case FailureKind::badResponse: return QStringLiteral("bad response");
    case FailureKind::cancel: return QStringLiteral("cancelled");
    case FailureKind::connectionError: return QStringLiteral("connection error");
    case FailureKind::replyTooLarge: return QStringLiteral("reply too large");
    case FailureKind::unknown: return QStringLiteral("request failed");
    }
    return {};
}

FailureKind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::TimeoutError: return FailureKind::connectionTimeout;
    case QNetworkReply::OperationCanceledError: return FailureKind::cancel;
    case QNetworkReply::SslHandshakeFailedError: return FailureKind::badCertificate;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return FailureKind::unknown;
    default: break;
    }
    if (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError) {
        return FailureKind::connectionError;
    }
    if (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError) {
        return FailureKind::connectionError;
    }
    return FailureKind::unknown;
}

nlohmann::ordered_json decodeBody(const QByteArray& raw, ResponseType type) {
    if (type == ResponseType::bytes) return nullptr;
    if (type == ResponseType::plain) return raw.toStdString();
    if (raw.isEmpty()) return nullptr;
    auto parsed = json_text::parseOrDiscarded(std::string_view(raw.constData(), raw.size()));
    if (parsed.is_discarded()) return raw.toStdString();
    return parsed;
}

}  // namespace

namespace {
const char kTooLargeProperty[] = "tovraReplyTooLarge";
// The bytes a caller has already read out of the reply as it arrived.
const char kTakenProperty[] = "tovraReplyTaken";

qint64 takenOf(const QNetworkReply* reply) { return reply->property(kTakenProperty).toLongLong(); }

// Up to this size a reply body is made ready on the event loop; a larger one is decoded (and
// given to the reply steps) on a thread of the pool while the window goes on answering.
constexpr qsizetype kDecodeOnLoopBytes = 256 * 1024;

seams::BodyObserver& bodyObserver() {
    static seams::BodyObserver observer;
    return observer;
}

void observeBody(const char* what, qint64 bytes) {
    if (const seams::BodyObserver& o = bodyObserver()) o(what, bytes);
}

// One copy into pages never touched before: for a large body, never on the event loop.
QByteArray joined(std::vector<QByteArray> pieces) {
    if (pieces.size() == 1) return std::move(pieces.front());
    qsizetype total = 0;
    for (const QByteArray& piece : pieces) total += piece.size();
    observeBody("join", total);
    QByteArray out;
    out.reserve(total);
    for (QByteArray& piece : pieces) {
        out.append(piece);
        piece = QByteArray();
    }
    return out;
}

struct Decoded {
    Response response;
    std::exception_ptr error;
};

// The reply steps are pure functions of the reply (the envelope's opening above all), so they
// may run off the event loop with it.
Decoded decodeAndStep(Response response, ResponseType type, const std::vector<Client::ResponseStep>& steps) {
    Decoded out;
    try {
        response.body = decodeBody(response.raw, type);
        for (const auto& step : steps) step(response);
    } catch (...) {
        out.error = std::current_exception();
    }
    out.response = std::move(response);
    return out;
}
}  // namespace

void limitReplySize(QNetworkReply* reply, qint64 limit) {
    if (limit <= 0) return;
    // The mark lives on the reply itself, so no caller's frame has to outlive it.
    const auto check = [reply, limit] {
        if (exceededReplyLimit(reply)) return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // The bytes waiting in the reply are the decoded body, so a compressed body is judged
        // by what it unpacks to.
        if ((announced.isValid() && announced.toLongLong() > limit) ||
            takenOf(reply) + reply->bytesAvailable() > limit) {
            reply->setProperty(kTooLargeProperty, true);
            // Not from inside the reply's own signal: the abort finishes the reply at once, and
            // its awaiting caller may free it while the signal is still being delivered.
            QMetaObject::invokeMethod(
                reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

void seams::setBodyObserver(BodyObserver observer) { bodyObserver() = std::move(observer); }

bool exceededReplyLimit(const QNetworkReply* reply) { return reply->property(kTooLargeProperty).toBool(); }

QString sizeText(qint64 bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
    if (bytes >= 1024 && bytes % 1024 == 0) return QString::number(bytes / 1024) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

void Request::setHeader(const QByteArray& name, const QByteArray& value) {
    removeHeader(name);
    headers.append({name, value});
}

QByteArray Request::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return {};
}

void Request::removeHeader(const QByteArray& name) {
    headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

HttpError::HttpError(FailureKind kind, const QString& message, std::optional<Response> response)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_response(std::move(response)) {}

Client::Client(ClientOptions options)
    : m_options(std::move(options)), m_nam(std::make_unique<QNetworkAccessManager>()) {
    // Panel traffic never goes through the process-wide proxy (that is the core's own port).
    m_nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

Client::~Client() = default;

QUrl Client::resolve(const QString& path, const QUrlQuery& query) const {
    QUrl url(path);
    if (url.scheme().isEmpty() && !m_options.baseUrl.isEmpty()) {
        QString base = m_options.baseUrl;
        QString rel = path;
        if (base.endsWith(QLatin1Char('/')) && rel.startsWith(QLatin1Char('/'))) rel.remove(0, 1);
        else if (!base.endsWith(QLatin1Char('/')) && !rel.startsWith(QLatin1Char('/')) && !rel.isEmpty())
            base += QLatin1Char('/');
        url = QUrl(base + rel);
    }
    if (!query.isEmpty()) {
        QUrlQuery merged(url);
        for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) merged.addQueryItem(k, v);
        url.setQuery(merged);
    }
    return url;
}

QCoro::Task<Response> Client::get(const QString& path, const QUrlQuery& query, const Headers& headers) {
    Request request;
    request.method = QStringLiteral("GET");
    request.url = resolve(path, query);
    request.headers = headers;
    co_return co_await send(std::move(request));
}

QCoro::Task<Response> Client::post(const QString& path, const nlohmann::ordered_json& body, const Headers& headers) {
    Request request;
    request.method = QStringLiteral("POST");
    request.url = resolve(path);
    request.headers = headers;
    request.body = body;
    co_return co_await send(std::move(request));
}

QCoro::Task<Response> Client::send(Request request) {
    // Fixed headers first, so a call's own headers and the steps can override them.
    Headers merged = m_options.headers;
    for (const auto& [k, v] : request.headers) {
        merged.removeIf([&](const auto& h) { return h.first.compare(k, Qt::CaseInsensitive) == 0; });
        merged.append({k, v});
    }
    request.headers = merged;
    for (const auto& step : m_requestSteps) step(request);

    if (!request.url.isValid() || request.url.scheme().isEmpty()) {
        throw HttpError(FailureKind::unknown, QStringLiteral("invalid URL: ") + request.url.toString());
    }

    QNetworkRequest req(request.url);
    for (const auto& [k, v] : request.headers) req.setRawHeader(k, v);
    QByteArray payload;
    if (request.body) {
        payload = request.body->is_string() ? QByteArray::fromStdString(request.body->get<std::string>())
                                            : QByteArray::fromStdString(json_text::dump(*request.body));
        req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    }

    LaterPtr<QNetworkReply> reply(request.method == QLatin1String("GET") && !request.body
                                      ? m_nam->get(req)
                                      : m_nam->sendCustomRequest(req, request.method.toLatin1(), payload));

    // Time limits over the whole exchange, never restarted by progress: connect (and send,
    // for a body) until the request is out, then receive until the reply has ended. A server
    // that drips its reply a byte at a time gets no more time than one that sends nothing.
    const int firstLimit = m_options.connectTimeoutMs + (payload.isEmpty() ? 0 : m_options.sendTimeoutMs);
    bool sent = false;
    std::optional<FailureKind> timedOut;
    QTimer timer;
    timer.setSingleShot(true);
    auto arm = [&timer](int ms) {
        if (ms > 0) timer.start(ms);
        else timer.stop();
    };
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&] {
        timedOut = sent ? FailureKind::receiveTimeout
                        : (m_options.connectTimeoutMs > 0 || payload.isEmpty() ? FailureKind::connectionTimeout
                                                                               : FailureKind::sendTimeout);
        reply->abort();
    });
    // Once only: a redirect sends again, but within the same limit.
    const auto startReceiving = [&] {
        if (sent) return;
        sent = true;
        arm(m_options.receiveTimeoutMs);
    };
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), startReceiving);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), startReceiving);
    arm(firstLimit);
    limitReplySize(reply.get(), m_options.maxReplyBytes);
    // The body is taken as it arrives, one bounded piece an event, and kept as those pieces.
    // Every copy of a large body lands in pages never touched before, and the loop waits
    // while the system hands those over (on some machines tens of microseconds a page): the
    // reply read out whole after filling up between two events, or one buffer grown by
    // appending, is a copy of megabytes in one event. The pieces are joined once, off the
    // loop when large. The reply is asked to hold back no more than a piece, which it keeps
    // only roughly (an unpacked body not at all), so the piece is also what is read.
    reply->setReadBufferSize(kBodyPieceBytes);
    std::vector<QByteArray> pieces;
    qint64 taken = 0;
    const auto take = [&pieces, &taken](QNetworkReply* r) {
        QByteArray piece = r->read(kBodyPieceBytes);
        if (piece.isEmpty()) return;
        observeBody("piece", piece.size());
        taken += piece.size();
        pieces.push_back(std::move(piece));
        r->setProperty(kTakenProperty, taken);
    };
    const QMetaObject::Connection taking =
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&take, r = reply.get()] {
            if (!exceededReplyLimit(r)) take(r);
        });

    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    timer.stop();
    QObject::disconnect(taking);

    const auto error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString where = request.url.toString();
    if (exceededReplyLimit(reply.get()) ||
        (m_options.maxReplyBytes > 0 && taken + reply->bytesAvailable() > m_options.maxReplyBytes)) {
        throw HttpError(FailureKind::replyTooLarge, QStringLiteral("reply larger than ") +
                                                        sizeText(m_options.maxReplyBytes) + QStringLiteral(" (") +
                                                        where + QLatin1Char(')'));
    }
    if (timedOut) {
        throw HttpError(*timedOut, kindText(*timedOut) + QStringLiteral(" (") + where + QLatin1Char(')'));
    }
    if (error != QNetworkReply::NoError) {
        const FailureKind kind = kindOf(error);
        // An error status still carries a reply worth reading; anything else (refused, reset,
        // cut off half-way, TLS failure) has none.
        const bool statusOnly = statusAttr.isValid() && kind == FailureKind::unknown;
        if (!statusOnly) {
            throw HttpError(kind, kindText(kind) + QStringLiteral(": ") + reply->errorString());
        }
    }

    Response response;
    response.status = statusAttr.toInt();
    // What is left, a piece an event.
    for (take(reply.get()); reply->bytesAvailable() > 0; take(reply.get()))
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    response.url = reply->url();
    if (taken <= kDecodeOnLoopBytes) {
        response.raw = joined(std::move(pieces));
        response.body = decodeBody(response.raw, m_options.responseType);
        for (const auto& step : m_responseSteps) step(response);
    } else {
        // The steps are copied: the client may be gone before the work ends.
        auto work = [response = std::move(response), pieces = std::move(pieces), type = m_options.responseType,
                     steps = m_responseSteps]() mutable {
            response.raw = joined(std::move(pieces));
            return std::make_shared<Decoded>(decodeAndStep(std::move(response), type, steps));
        };
        QFuture<std::shared_ptr<Decoded>> future = QtConcurrent::run(std::move(work));
        const std::shared_ptr<Decoded> decoded = co_await future;
        if (decoded->error) std::rethrow_exception(decoded->error);
        response = std::move(decoded->response);
    }

    if (response.status < 200 || response.status > 299) {
        for (const auto& step : m_failureSteps) {
            QCoro::Task<void> held = step(request, response);
            co_await held;
        }
        const int status = response.status;
        throw HttpError(FailureKind::badResponse, QStringLiteral("status %1 from %2").arg(status).arg(where),
                        std::move(response));
    }
    co_return response;
}

}  // namespace http
