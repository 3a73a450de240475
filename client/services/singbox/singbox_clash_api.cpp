/*
 * Controls the running core over its HTTP interface and receives its traffic counters. The address
 * comes from a callback that must be set before the first request, and requests carry the current
 * secret as a bearer token. Calls use a fresh client without a proxy and wait under separate
 * limits for head and body. Failed object reads end in an empty result and a log entry, while
 * switching node or mode throws, so that a caller does not record a change the core refused.
 * Traffic uses one tracked stream, a WebSocket or an open HTTP reply depending on the build, and a
 * new subscription closes the one before.
 */
#include "services/singbox/singbox_clash_api.h"

#include "models/json_text.h"
#include "platform/http_client.h"

#include "models/json_readers.h"
#include "models/outbound_tags.h"
#include "platform/app_logger.h"
#include "services/off_loop.h"
#include "services/singbox/clash_secret.h"
#include "services/singbox/singbox_config_builder.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {
const app_logger::LogArea kLogClashAPI("ClashAPI");
const app_logger::LogArea kLogSingboxClashApi("SingboxClashApi");
}  // namespace

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Applies to the head and again to the body, so an ordinary call can last about six seconds before
// it is given up.
constexpr auto kHeadLimit = 3s;
// The length is passed explicitly, so the conversion does not rely on a terminating zero.
const QString kSelectorTag = QString::fromUtf8(SelectorTag.data(), qsizetype(SelectorTag.size()));
const QString kLatencyProbeUrl = QString::fromUtf8(LatencyProbeUrl.data(), qsizetype(LatencyProbeUrl.size()));

// Holds a function instead of a fixed text, so the address is asked for anew whenever a URL is
// built and a change reaches the next request.
std::function<QString()>& addressSource() {
    static std::function<QString()> source;
    return source;
}

// The stream opened last, shared by subscribeTraffic() and closeTraffic(). QPointer turns null
// when the object is destroyed, so a deleted stream is not reached through it.
QPointer<TrafficStream>& trafficSocket() {
    static QPointer<TrafficStream> socket;
    return socket;
}

// Reads the secret for each request, so a new one takes effect at once. The WebSocket handshake
// uses this too and so carries the same header.
QNetworkRequest apiRequest(const QString& url) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Authorization", "Bearer " + clash_secret::current().toUtf8());
    return request;
}

// A fresh client per call that never uses a proxy the environment names.
std::unique_ptr<QNetworkAccessManager> directHttpClient() {
    auto client = std::make_unique<QNetworkAccessManager>();
    client->setProxy(QNetworkProxy::NoProxy);
    return client;
}

// Waits for the reply: the response head must arrive within headLimit of sending, and the
// body within as long again once the head is in, so a core that stalls in the middle of a
// reply holds no caller. The body is held to the panel's limit: no answer of the core comes
// near it, and a core (or whatever took its port) that sends without end must not exhaust
// memory before the time is up.
QCoro::Task<void> awaitReply(QNetworkReply* reply, std::chrono::milliseconds headLimit) {
    // Set before the wait, so the limit applies while the body is still arriving.
    http::limitReplySize(reply, http::kDefaultReplyLimit);
    bool headSeen = false;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // The signal can come more than once for a reply. Without this check each repeat would
        // restart the timer and stretch the time allowed for the body.
        if (headSeen) return;
        headSeen = true;
        // Restarting gives the body its own full span: with a limit of 3000 ms and a head after
        // 2500 ms, the body has until 5500 ms.
        timer.start(headLimit);
    });
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        // Set before abort(), which can finish the reply at once; the code after the wait needs
        // the flag to tell a timeout from another failure.
        timedOut = true;
        reply->abort();
    });
    timer.start(headLimit);
    if (!reply->isFinished()) co_await qCoro(reply).waitForFinished();
    timer.stop();
    // The size limit and the timeout are tested before the transport error, because a reply ended
    // by either would otherwise be reported with a less exact message.
    if (http::exceededReplyLimit(reply))
        throw std::runtime_error("reply larger than " + http::sizeText(http::kDefaultReplyLimit).toStdString());
    if (timedOut) {
        throw std::runtime_error((headSeen ? "response not complete within " : "no response within ") +
                                 std::to_string(headLimit.count()) + " ms");
    }
    // An HTTP status means the core answered; only transport failures are errors here.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
        reply->error() != QNetworkReply::NoError) {
        throw std::runtime_error(reply->errorString().toStdString());
    }
}

// One traffic message ({"up": n, "down": n}); anything else is skipped.
std::optional<TrafficRecord> parseTrafficRecord(const std::string& text) {
    const json doc = json_text::parseOrDiscarded(text);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto number = [&doc](const char* key) -> qint64 {
        const auto it = doc.find(key);
        return it != doc.end() && it->is_number() ? json_readers::amount(&*it).value_or(0) : 0;
    };
    // The record takes the download value first, the reverse of the order in the core's message.
    return TrafficRecord{number("down"), number("up")};
}

// Broken JSON throws, so callers log it like a failed request. Valid JSON of another shape, such
// as [], gives nullopt without an error.
std::optional<json> parseMap(const QByteArray& body) {
    json doc = json_text::parseOrDiscarded(body.toStdString());
    if (doc.is_discarded()) throw std::runtime_error("invalid JSON reply");
    if (!doc.is_object()) return std::nullopt;
    return doc;
}

// The body is taken by value and moved into the job, which therefore owns its data and does not
// depend on the caller's buffer.
QCoro::Task<std::optional<json>> parseMapOffLoop(QByteArray body) {
    return off_loop::run(SingboxClashApi::kGroupReadWork, [body = std::move(body)] { return parseMap(body); });
}

QString errorText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

// Sets the flag without calling m_onEnd, and a later end() then does nothing, so a subscriber who
// cancels is not told when the stream closes. The stream itself is not closed here.
void TrafficSubscription::cancel() { m_done = true; }

void TrafficSubscription::end() {
    if (m_done) return;
    // Set before the callback runs, so a nested or later end() cannot report the end a second
    // time.
    m_done = true;
    if (m_onEnd) m_onEnd();
}

void SingboxClashApi::setAddressSource(std::function<QString()> source) { addressSource() = std::move(source); }

QString SingboxClashApi::address() { return addressSource() ? addressSource()() : QString(); }

QString SingboxClashApi::baseUrl() { return QString::fromUtf8("http://") + address(); }

// Leaves letters, digits and the listed marks as they are, the same set as JavaScript's
// encodeURIComponent. "HK 01/a" becomes "HK%2001%2Fa"; with the slash escaped, a node name stays a
// single path segment.
QString SingboxClashApi::encodeComponent(const QString& name) {
    return QString::fromLatin1(QUrl::toPercentEncoding(name, "-_.!~*'()"));
}

// Returns the body whatever the HTTP status, so a 404 with a JSON error object reaches the caller
// as ordinary data. Transport failures, timeouts and oversized replies are logged and rethrown.
// The URL is taken by value so that it lives as long as the suspended coroutine.
QCoro::Task<QByteArray> SingboxClashApi::httpGet(QString url, std::chrono::milliseconds headLimit) {
    auto client = directHttpClient();
    // Declared after the client, so the reply's handle is released first.
    http::LaterPtr<QNetworkReply> reply(client->get(apiRequest(url)));
    try {
        co_await awaitReply(reply.get(), headLimit);
    } catch (const std::exception& e) {
        kLogClashAPI.error(QString::fromUtf8("GET ") + app_logger::redactUrl(url) + QString::fromUtf8(" FAILED: ") +
                           errorText(e));
        throw;
    }
    co_return reply->readAll();
}

// The reader text only names the calling method in the log line.
QCoro::Task<std::optional<SingboxClashApi::Map>> SingboxClashApi::getObject(QString url,
                                                                            std::chrono::milliseconds headLimit,
                                                                            QString reader) {
    try {
        // Parsing stands inside the try, so malformed JSON ends in nullopt just like a failed
        // request.
        co_return parseMap(co_await httpGet(std::move(url), headLimit));
    } catch (const std::exception& e) {
        app_logger::appLogger().debug(reader + QString::fromUtf8(" failed: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Returns the HTTP status, error statuses included, and leaves it to the caller to judge it. It
// throws only when no complete answer came.
QCoro::Task<int> SingboxClashApi::httpSend(QByteArray verb, QString url, Map body) {
    auto client = directHttpClient();
    QNetworkRequest request = apiRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromUtf8("application/json; charset=utf-8"));
    http::LaterPtr<QNetworkReply> reply(
        client->sendCustomRequest(request, verb, QByteArray::fromStdString(json_text::dump(body))));
    try {
        co_await awaitReply(reply.get(), kHeadLimit);
    } catch (const std::exception& e) {
        // Only PUT failures are logged here; for PATCH the exception alone carries the reason to
        // the caller.
        if (verb == "PUT") {
            kLogClashAPI.error(QString::fromUtf8("PUT ") + app_logger::redactUrl(url) + QString::fromUtf8(" FAILED: ") +
                               errorText(e));
        }
        throw;
    }
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The path names the selector group, and the node goes into the JSON body, where its name needs no
// percent-encoding. A normal return means a status below 400.
QCoro::Task<void> SingboxClashApi::switchNode(QString name) {
    kLogSingboxClashApi.debug(QString::fromUtf8("switchNode: \"") + name + QString::fromUtf8("\", clashApi=") +
                              address());
    const QString url = baseUrl() + QString::fromUtf8("/proxies/") + encodeComponent(kSelectorTag);
    json body = json::object();
    body["name"] = name.toStdString();
    const int status = co_await httpSend(QByteArray("PUT"), url, std::move(body));
    // The selector kept its member on an error status; reporting success would show a node
    // the core never took.
    if (status >= 400) {
        const QString message = kLogClashAPI.tagged(QString::fromUtf8("PUT ")) + app_logger::redactUrl(url) +
                                QString::fromUtf8(" FAILED: HTTP ") + QString::number(status);
        app_logger::appLogger().error(message);
        // The same text goes to the log and into the exception, so both can be matched.
        throw std::runtime_error(message.toStdString());
    }
    kLogSingboxClashApi.debug(QString::fromUtf8("switchNode completed"));
}

QCoro::Task<std::optional<int>> SingboxClashApi::measureNodeLatencyViaClashApi(QString name,
                                                                               std::chrono::milliseconds timeout) {
    // The timeout goes to the core in milliseconds. The probe URL is fully escaped, because its
    // own separators would otherwise be read as part of this request's query.
    const QString url = baseUrl() + QString::fromUtf8("/proxies/") + encodeComponent(name) +
                        QString::fromUtf8("/delay?timeout=") + QString::number(timeout.count()) +
                        QString::fromUtf8("&url=") + QString::fromLatin1(QUrl::toPercentEncoding(kLatencyProbeUrl));
    // The core answers only when its test is over, so the head limit must outlast the
    // test's own timeout.
    const auto headLimit = std::max<std::chrono::milliseconds>(kHeadLimit, timeout + 1s);
    const auto reply = co_await getObject(
        url, headLimit, QString::fromUtf8("measureNodeLatencyViaClashApi(") + name + QString::fromUtf8(")"));
    // An error object has no integer "delay" and so ends in nullopt, like a failed request.
    if (reply && reply->contains("delay") && (*reply)["delay"].is_number_integer())
        co_return (*reply)["delay"].get<int>();
    co_return std::nullopt;
}

// Reads the core's stored history and starts no new measurement. Only the newest entry counts:
// with delays 120 and then 0 the result is nullopt, not 120, because 0 is taken as no result.
QCoro::Task<std::optional<int>> SingboxClashApi::fetchNodeCachedLatency(QString name) {
    const auto reply =
        co_await getObject(baseUrl() + QString::fromUtf8("/proxies/") + encodeComponent(name), kHeadLimit,
                           QString::fromUtf8("fetchNodeCachedLatency(") + name + QString::fromUtf8(")"));
    if (reply && reply->contains("history") && (*reply)["history"].is_array() && !(*reply)["history"].empty()) {
        const json& last = (*reply)["history"].back();
        if (last.is_object() && last.contains("delay") && last["delay"].is_number_integer() &&
            last["delay"].get<long long>() > 0) {
            co_return last["delay"].get<int>();
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SingboxClashApi::Map>> SingboxClashApi::fetchGroupInfo(QString group) {
    const QString url = baseUrl() + QString::fromUtf8("/group/") + encodeComponent(group);
    try {
        QByteArray body = co_await httpGet(url, kHeadLimit);
        // Awaited inside the try, so an error thrown while parsing is logged and ends in nullopt,
        // as a failed request does.
        co_return co_await parseMapOffLoop(std::move(body));
    } catch (const std::exception& e) {
        app_logger::appLogger().debug(QString::fromUtf8("fetchGroupInfo(") + group + QString::fromUtf8(") failed: ") +
                                      errorText(e));
    }
    co_return std::nullopt;
}

// Gives nullopt when the request failed or when "now" is missing, null or blank, so a returned
// value has text in it.
QCoro::Task<std::optional<QString>> SingboxClashApi::fetchGroupNow(QString group) {
    const auto info = co_await fetchGroupInfo(group);
    if (!info || !info->contains("now") || info->at("now").is_null()) co_return std::nullopt;
    const json& now = info->at("now");
    // A string is taken directly, because dumping it would add quotes; another type is written as
    // JSON, so the number 7 becomes "7".
    const QString text =
        QString::fromStdString(now.is_string() ? now.get<std::string>() : json_text::dump(now)).trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
}

QCoro::Task<void> SingboxClashApi::setClashMode(QString mode) {
    json body = json::object();
    body["mode"] = mode.toStdString();
    const QString url = baseUrl() + QString::fromUtf8("/configs");
    const int status = co_await httpSend(QByteArray("PATCH"), url, std::move(body));
    // An error status means the core kept its mode; callers keep the new one only on success.
    if (status < 200 || status > 299) {
        const QString message = kLogClashAPI.tagged(QString::fromUtf8("PATCH ")) + app_logger::redactUrl(url) +
                                QString::fromUtf8(" FAILED: HTTP ") + QString::number(status);
        app_logger::appLogger().warning(message);
        throw std::runtime_error(message.toStdString());
    }
}

QCoro::Task<std::optional<SingboxClashApi::Map>> SingboxClashApi::fetchClashConfig() {
    co_return co_await getObject(baseUrl() + QString::fromUtf8("/configs"), kHeadLimit,
                                 QString::fromUtf8("fetchClashConfig"));
}

#if TOVRA_CLASH_STREAMS_OVER_HTTP
std::shared_ptr<TrafficSubscription> SingboxClashApi::subscribeTraffic(std::function<void(TrafficRecord)> onRecord,
                                                                       std::function<void()> onEnd) {
    // Closes the earlier stream before the new one is stored, so that closeTraffic() does not hit
    // the new one.
    closeTraffic();
    auto subscription = std::make_shared<TrafficSubscription>();
    subscription->m_onRecord = std::move(onRecord);
    subscription->m_onEnd = std::move(onEnd);

    // The same endpoint without the upgrade: the core keeps the reply open and writes one
    // JSON record a line.
    auto* client = directHttpClient().release();
    QNetworkReply* reply =
        client->get(apiRequest(QString::fromUtf8("http://") + address() + QString::fromUtf8("/traffic")));
    QObject::connect(reply, &QObject::destroyed, client, &QObject::deleteLater);
    trafficSocket() = reply;
    // Common end for the timeout and the finished signal. It shares ownership of the subscription,
    // which therefore stays alive until the stream is done with it.
    auto finish = [reply, subscription](const QString& error) {
        if (!error.isEmpty()) kLogClashAPI.debug(QString::fromUtf8("traffic ws error: ") + app_logger::redact(error));
        // A stream that was already replaced must not clear the pointer to its successor.
        if (trafficSocket() == reply) trafficSocket() = nullptr;
        reply->deleteLater();
        // Comes last because the callback may subscribe again; by then this stream is no longer
        // the tracked one.
        subscription->end();
    };
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, finish] {
        // Handlers are detached before abort(), whose finished signal would otherwise run finish a
        // second time.
        reply->disconnect();
        reply->abort();
        finish(QString::fromUtf8("connect timed out"));
    });
    // Only the head is timed. The body is meant to stay open, so no limit applies once headers
    // have arrived.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    // Holds the unfinished line between reads; shared because the handler outlives this function.
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, pending, subscription] {
        pending->append(reply->readAll());
        qsizetype end = 0;
        // Network chunks do not follow line ends. If {"up":1,"down":2}, a newline and {"up":3
        // arrive together, the first record is delivered and the rest waits for its newline.
        while ((end = pending->indexOf('\n')) >= 0) {
            const QByteArray line = pending->left(end).trimmed();
            pending->remove(0, end + 1);
            // Lines are still taken out of the buffer after a cancel, so it does not grow while
            // the stream remains open.
            if (!subscription->active() || line.isEmpty()) continue;
            if (const auto record = parseTrafficRecord(line.toStdString())) subscription->m_onRecord(*record);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        // abort() from closeTraffic() shows up as this error; it is an intended close, so no error
        // text is logged for it.
        const bool closedByUs = reply->error() == QNetworkReply::OperationCanceledError;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error;
        if (!closedByUs && reply->error() != QNetworkReply::NoError) error = reply->errorString();
        else if (!closedByUs && status != 0 && (status < 200 || status > 299))
            error = QString::fromUtf8("HTTP ") + QString::number(status);
        reply->disconnect();
        finish(error);
    });
    connectTimer->start(kHeadLimit);
    return subscription;
}

void SingboxClashApi::closeTraffic() {
    QPointer<TrafficStream> stream = trafficSocket();
    // Cleared before abort(), which can run the finished handler at once. If its callback
    // subscribes again, the new stream's pointer is not wiped out afterwards.
    trafficSocket() = nullptr;
    if (stream) stream->abort();
}

#else
// Same contract as the HTTP variant: the earlier stream is closed first, records reach onRecord
// while the subscription is active, and onEnd is called at most once and not after a cancel.
std::shared_ptr<TrafficSubscription> SingboxClashApi::subscribeTraffic(std::function<void(TrafficRecord)> onRecord,
                                                                       std::function<void()> onEnd) {
    closeTraffic();
    auto subscription = std::make_shared<TrafficSubscription>();
    subscription->m_onRecord = std::move(onRecord);
    subscription->m_onEnd = std::move(onEnd);

    auto* socket = new QWebSocket();
    // The socket is not made by directHttpClient(), so the proxy has to be turned off here as
    // well.
    socket->setProxy(QNetworkProxy::NoProxy);
    trafficSocket() = socket;
    auto finish = [socket, subscription](const QString& error) {
        if (!error.isEmpty()) kLogClashAPI.debug(QString::fromUtf8("traffic ws error: ") + app_logger::redact(error));
        // Only the current stream clears the pointer; a late close of an older socket leaves its
        // successor in place.
        if (trafficSocket() == socket) trafficSocket() = nullptr;
        socket->deleteLater();
        subscription->end();
    };
    auto* connectTimer = new QTimer(socket);
    connectTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, socket, [socket, finish] {
        // Covers a timeout that is delivered although the connection has just been made.
        if (socket->state() == QAbstractSocket::ConnectedState) return;
        // Detached first, so signals raised by abort() do not lead to finish again.
        socket->disconnect();
        socket->abort();
        finish(QString::fromUtf8("connect timed out"));
    });
    QObject::connect(socket, &QWebSocket::connected, connectTimer, &QTimer::stop);
    // Each text message is taken as one whole record, so no line buffer is needed here.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [subscription](const QString& text) {
        if (!subscription->active()) return;
        if (const auto record = parseTrafficRecord(text.toStdString())) subscription->m_onRecord(*record);
    });
    // qOverload picks the signal, because error() is also the name of a getter.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [socket, finish](QAbstractSocket::SocketError) {
                         const QString error = socket->errorString();
                         // A disconnected signal may follow an error; detaching keeps the end from
                         // being handled twice.
                         socket->disconnect();
                         finish(error);
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [socket, finish] {
        socket->disconnect();
        // An ordinary close passes an empty text: nothing is logged, but the subscriber still
        // learns of the end.
        finish({});
    });
    connectTimer->start(kHeadLimit);
    socket->open(apiRequest(QString::fromUtf8("ws://") + address() + QString::fromUtf8("/traffic")));
    return subscription;
}

void SingboxClashApi::closeTraffic() {
    QPointer<TrafficStream> socket = trafficSocket();
    trafficSocket() = nullptr;
    // close() ends the connection with the WebSocket closing handshake, and the disconnected
    // handler then does the cleanup. The shared pointer is already cleared, so a new stream can be
    // stored in the meantime.
    if (socket) socket->close();
}

#endif

// Null when no stream is tracked. The stream deletes itself when it ends, so a caller should not
// keep the raw pointer.
TrafficStream* SingboxClashApi::currentTrafficSocket() { return trafficSocket(); }
