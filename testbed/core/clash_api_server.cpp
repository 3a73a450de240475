/*
 * Answers a small HTTP API over raw TCP sockets, using tables built from a configuration plus
 * scripted delays and traffic records. The constructor fills the proxy table and the mode list;
 * after listen succeeds, bytes from a new socket are gathered until a whole request is there, and
 * handle then routes it by path and method. Ordinary replies go through send, which closes the
 * connection, while the two traffic paths keep the socket and write from a timer. Selector
 * choices, the mode and delay histories are shared by all clients. Delayed work belongs to its
 * socket and ends with it.
 */
#include "core/clash_api_server.h"

#include "models/json_text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace standin_core {

namespace {

using json = nlohmann::ordered_json;

// Maps a configuration type to the name the API reports; a type missing from the table passes
// through unchanged. proxyJson and handle compare against the results "Selector" and "URLTest", so
// those two spellings must stay in step with them.
std::string clashType(const std::string& type) {
    static const std::map<std::string, std::string> names = {{"selector", "Selector"},
                                                             {"urltest", "URLTest"},
                                                             {"direct", "Direct"},
                                                             {"block", "Reject"},
                                                             {"shadowsocks", "Shadowsocks"},
                                                             {"vmess", "VMess"},
                                                             {"vless", "VLESS"},
                                                             {"trojan", "Trojan"},
                                                             {"hysteria2", "Hysteria2"},
                                                             {"hysteria", "Hysteria"},
                                                             {"tuic", "TUIC"},
                                                             {"socks", "Socks"},
                                                             {"http", "HTTP"},
                                                             {"wireguard", "WireGuard"},
                                                             {"anytls", "AnyTLS"}};
    const auto it = names.find(type);
    return it != names.end() ? it->second : type;
}

// A status without a case here still gets a valid status line, with the phrase "Error".
QByteArray statusText(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 504: return "Gateway Timeout";
    default: return "Error";
    }
}

// Builds one unfragmented, unmasked WebSocket frame, as a server sends it: 0x80 marks the final
// fragment and the low bits carry the opcode, so a text frame starts with 0x81.
QByteArray wsFrame(const QByteArray& payload, unsigned char opcode = 0x1) {
    QByteArray frame;
    frame.append(static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(static_cast<char>(payload.size()));
    } else {
        // 126 in the length byte announces a 16-bit length, high byte first. A payload of 300
        // bytes gives 126, then 1 and 44, since 1 * 256 + 44 = 300.
        frame.append(static_cast<char>(126));
        frame.append(static_cast<char>((payload.size() >> 8) & 0xFF));
        frame.append(static_cast<char>(payload.size() & 0xFF));
    }
    return frame + payload;
}

json message(const std::string& text) { return json{{"message", text}}; }

}  // namespace

// Everything needed is copied out of the configuration here, so the caller's document may go away
// afterwards. Fields of the wrong type under clash_api are ignored and leave the secret empty and
// the mode at its default.
ClashApiServer::ClashApiServer(const json& config, ApiControls controls, Journal journal)
    : m_controls(std::move(controls)), m_journal(std::move(journal)) {
    const json clash = config.value("/experimental/clash_api"_json_pointer, json::object());
    if (clash.is_object() && clash.value("secret", json()).is_string()) m_secret = clash["secret"].get<std::string>();
    if (clash.is_object() && clash.value("default_mode", json()).is_string())
        m_mode = clash["default_mode"].get<std::string>();

    const json outbounds = config.value("outbounds", json::array());
    for (const auto& outbound : outbounds) {
        // The tag is the key for all lookups, so an entry without a text tag cannot be served and
        // is skipped.
        if (!outbound.is_object() || !outbound.value("tag", json()).is_string()) continue;
        const std::string tag = outbound["tag"];
        Proxy proxy;
        const std::string type = outbound.value("type", std::string("direct"));
        proxy.type = clashType(type);
        // The test uses the configuration's own type, not the mapped name. Other outbounds keep an
        // empty member list and no current choice.
        if (type == "selector" || type == "urltest") {
            for (const auto& member : outbound.value("outbounds", json::array()))
                if (member.is_string()) proxy.members.push_back(member);
            const json def = outbound.value("default", json());
            // A configured default wins over the first member, and it is taken as written without
            // being looked up among the members.
            proxy.now = def.is_string() ? def.get<std::string>() : (proxy.members.empty() ? "" : proxy.members.front());
        }
        // The map sorts by name, so m_order keeps the configuration's order for the listing. A
        // repeated tag keeps its first position, while its last definition replaces the earlier
        // one.
        if (!m_proxies.count(tag)) m_order.push_back(tag);
        m_proxies[tag] = std::move(proxy);
    }
    // Modes are gathered from the route rules first, then the DNS rules, each once and in order of
    // appearance. Rules nested inside a logical rule are not searched.
    for (const char* section : {"route", "dns"}) {
        const json rules = config.value(section, json::object()).value("rules", json::array());
        for (const auto& rule : rules) {
            if (!rule.is_object() || !rule.value("clash_mode", json()).is_string()) continue;
            const std::string mode = rule["clash_mode"];
            if (std::find(m_modeList.begin(), m_modeList.end(), mode) == m_modeList.end()) m_modeList.push_back(mode);
        }
    }
    // The loop takes connections until none is pending, so several that arrived together are all
    // picked up by one signal.
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) onConnection(socket);
    });
}

// The error text is written only on failure, and error may be null when the caller does not want
// it.
bool ClashApiServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (m_server.listen(address, port)) return true;
    if (error) *error = m_server.errorString();
    return false;
}

// One request may arrive in several pieces, so the buffer is shared with the handler and outlives
// each call. It is released together with the socket's connections.
void ClashApiServer::onConnection(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    // Deleting the socket also removes its child timers and the handlers that use it as context,
    // which is what stops a traffic stream. The deletion is deferred because the signal can come
    // while the socket is still in use further up the stack.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        // Once a stream owns the connection, the bytes must stay unread here: startTraffic
        // installs a second reader, and this one runs first and would drain them.
        if (socket->property("standin.ws").toBool()) return;
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // removes. Header names are lowercased so lookups work for any spelling.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QMap<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = headers.value("content-length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the headers ending at 100 and a length of 20,
        // parsing waits until 124 bytes are there; until then each new piece parses the headers
        // again.
        if (buffer->size() < end + 4 + length) return;
        const QByteArray body = buffer->mid(end + 4, length);
        buffer->clear();
        if (requestLine.size() != 3) return send(socket, {400, json_text::dump(message("bad request"))});
        handle(socket, requestLine[0], requestLine[1], headers, body);
    });
}

// Uses at(), which throws for an unknown name, so callers check that the proxy exists first.
json ClashApiServer::proxyJson(const std::string& name) const {
    const Proxy& proxy = m_proxies.at(name);
    json history = json::array();
    // The history stores delays alone, so the time put beside each one is the moment of this
    // answer.
    for (int delay : proxy.history)
        history.push_back(
            {{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()}, {"delay", delay}});
    json out = {{"type", proxy.type}, {"name", name}, {"udp", true}, {"history", history}};
    if (proxy.type == "Selector" || proxy.type == "URLTest") {
        out["now"] = proxy.now;
        out["all"] = proxy.members;
    }
    return out;
}

// Writes a complete reply and ends the exchange, so it must be the last thing done with a socket.
// The length counts the bytes of the body, not its characters.
void ClashApiServer::send(QTcpSocket* socket, const Reply& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + statusText(reply.status) + "\r\n";
    head += "Content-Type: application/json\r\nConnection: close\r\n";
    head += "Content-Length: " + QByteArray::number(qsizetype(reply.body.size())) + "\r\n\r\n";
    socket->write(head + QByteArray::fromStdString(reply.body));
    // Qt closes the connection only after the queued bytes have been written, so the reply is not
    // cut off.
    socket->disconnectFromHost();
}

// Tests the routes from top to bottom and returns at the first match; whatever falls through gets
// the final 404. Each path must either send a reply, schedule one or hand the socket to a stream,
// otherwise the client waits forever.
void ClashApiServer::handle(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                            const QMap<QByteArray, QByteArray>& headers, const QByteArray& body) {
    const qsizetype q = target.indexOf('?');
    const QByteArray rawPath = q < 0 ? target : target.left(q);
    const QUrlQuery query(QString::fromUtf8(q < 0 ? QByteArray() : target.mid(q + 1)));
    // An empty secret switches the check off. Otherwise the header value must match exactly,
    // including the case of "Bearer".
    const bool authorized = m_secret.empty() || headers.value("authorization") ==
                                                    QByteArray("Bearer ") + QByteArray::fromStdString(m_secret);
    // Recorded before the refusal below, so unauthorized requests show up in the journal too, with
    // their query string.
    if (m_journal) {
        m_journal({{"event", "api"},
                   {"method", method.toStdString()},
                   {"path", target.toStdString()},
                   {"authorized", authorized}});
    }
    if (!authorized) return send(socket, {401, json_text::dump(message("Unauthorized"))});

    std::vector<std::string> segments;
    // The path is split before decoding, so an encoded slash stays inside a name: /proxies/a%2Fb
    // gives "proxies" and "a/b". Empty parts are dropped, which makes a trailing slash harmless.
    for (const QByteArray& part : rawPath.split('/'))
        if (!part.isEmpty()) segments.push_back(QUrl::fromPercentEncoding(part).toStdString());
    const auto proxyExists = [this](const std::string& name) { return m_proxies.count(name) > 0; };

    if (segments.size() == 1 && segments[0] == "traffic" && headers.value("upgrade").toLower() == "websocket") {
        return startTraffic(socket, headers.value("sec-websocket-key"));
    }
    // Without the upgrade the core streams the same records over plain HTTP, one JSON text
    // a line, for as long as the client keeps the reply open.
    if (segments.size() == 1 && segments[0] == "traffic" && method == "GET") return streamTraffic(socket);
    if (segments.size() == 1 && segments[0] == "proxies" && method == "GET") {
        json all = json::object();
        for (const auto& name : m_order) all[name] = proxyJson(name);
        return send(socket, {200, json_text::dump(json{{"proxies", all}})});
    }
    if (segments.size() == 2 && segments[0] == "proxies") {
        const std::string& name = segments[1];
        if (!proxyExists(name)) return send(socket, {404, json_text::dump(message("Resource not found"))});
        if (method == "GET") return send(socket, {200, json_text::dump(proxyJson(name))});
        if (method == "PUT") {
            // The existence check above keeps operator[] from inserting a new entry here.
            Proxy& proxy = m_proxies[name];
            if (proxy.type != "Selector") return send(socket, {400, json_text::dump(message("Must be a Selector"))});
            const json request = json_text::parseOrDiscarded(body.toStdString());
            const json member = request.is_object() ? request.value("name", json()) : json();
            // Only a listed member can be chosen, so a refused request leaves the current choice
            // as it was.
            if (!member.is_string() || std::find(proxy.members.begin(), proxy.members.end(),
                                                 member.get<std::string>()) == proxy.members.end()) {
                return send(socket, {404, json_text::dump(message("Selector update error: not found"))});
            }
            proxy.now = member.get<std::string>();
            return send(socket, {204, {}});
        }
        return send(socket, {405, json_text::dump(message("Method not allowed"))});
    }
    if (segments.size() == 3 && segments[0] == "proxies" && segments[2] == "delay" && method == "GET") {
        // A copy rather than a reference, because the timer callbacks run after segments is gone.
        const std::string name = segments[1];
        if (!proxyExists(name)) return send(socket, {404, json_text::dump(message("Resource not found"))});
        bool ok = false;
        const int timeout = query.queryItemValue(QStringLiteral("timeout")).toInt(&ok);
        // The url must be present but is not fetched; the result comes from the scripted delay
        // alone.
        if (!ok || timeout <= 0 || query.queryItemValue(QStringLiteral("url")).isEmpty())
            return send(socket, {400, json_text::dump(message("Body invalid"))});
        const auto it = m_controls.delays.find(name);
        // A node without a scripted delay answers after 1 ms.
        const int delay = it != m_controls.delays.end() ? it->second : 1;
        QPointer<QTcpSocket> guard(socket);
        // A delay equal to the timeout counts as a timeout. With a delay of 300 and a timeout of
        // 200, the 504 goes out after 200 ms and 0 enters the history; with the values swapped,
        // 200 is reported after 200 ms.
        if (delay >= timeout) {
            QTimer::singleShot(timeout, socket, [this, guard, name] {
                m_proxies[name].history.push_back(0);
                if (guard) send(guard, {504, json_text::dump(message("Timeout"))});
            });
        } else {
            QTimer::singleShot(delay, socket, [this, guard, name, delay] {
                m_proxies[name].history.push_back(delay);
                if (guard) send(guard, {200, json_text::dump(json{{"delay", delay}})});
            });
        }
        return;
    }
    if (segments.size() == 2 && segments[0] == "group" && method == "GET") {
        const auto it = m_proxies.find(segments[1]);
        // The type is tested as well as the members, so a group with no members is still found.
        if (it == m_proxies.end() ||
            (it->second.members.empty() && it->second.type != "Selector" && it->second.type != "URLTest")) {
            return send(socket, {404, json_text::dump(message("Resource not found"))});
        }
        return send(socket, {200, json_text::dump(proxyJson(segments[1]))});
    }
    if (segments.size() == 1 && segments[0] == "configs") {
        if (method == "GET") {
            // "rule" is offered first even when no rule names it. Rules naming "global" and "rule"
            // yield "rule", "global".
            json modes = json::array({"rule"});
            for (const auto& m : m_modeList)
                if (std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
            const Reply answer{
                200,
                json_text::dump(
                    json{{"port", 0}, {"socks-port", 0}, {"mixed-port", 0}, {"mode", m_mode}, {"mode-list", modes}})};
            if (m_controls.configsDelayMs <= 0) return send(socket, answer);
            QPointer<QTcpSocket> later(socket);
            // The answer is captured by value, so a PATCH arriving during the wait does not change
            // what this client receives.
            QTimer::singleShot(m_controls.configsDelayMs, socket, [this, later, answer] {
                if (later) send(later, answer);
            });
            return;
        }
        if (method == "PATCH") {
            const json request = json_text::parseOrDiscarded(body.toStdString());
            if (!request.is_object()) return send(socket, {400, json_text::dump(message("Body invalid"))});
            // A body without a text mode is accepted and changes nothing. The new mode is not
            // compared with the mode list.
            if (request.contains("mode") && request["mode"].is_string()) m_mode = request["mode"];
            return send(socket, {204, {}});
        }
        return send(socket, {405, json_text::dump(message("Method not allowed"))});
    }
    send(socket, {404, json_text::dump(message("Resource not found"))});
}

// Advances the caller's index, so each connection plays the script from its start. Once the script
// is used up, zero records follow for as long as the stream lasts.
QByteArray ClashApiServer::nextTrafficFrame(size_t* next) const {
    json frame = json{{"up", 0}, {"down", 0}};
    if (*next < m_controls.traffic.size()) frame = m_controls.traffic[(*next)++];
    return QByteArray::fromStdString(frame.is_string() ? frame.get<std::string>() : json_text::dump(frame));
}

void ClashApiServer::streamTraffic(QTcpSocket* socket) {
    socket->setProperty("standin.ws", true);  // the connection is the stream's from here on
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    auto next = std::make_shared<size_t>(0);
    auto* timer = new QTimer(socket);
    // A chunk is its size in hexadecimal, the data and a line break. A record of 30 characters
    // plus its newline makes 31 bytes, announced as "1f". The size must include that newline or
    // the client loses its place.
    QObject::connect(timer, &QTimer::timeout, socket, [this, socket, next] {
        const QByteArray line = nextTrafficFrame(next.get()) + '\n';
        socket->write(QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n");
    });
    timer->start(m_controls.trafficIntervalMs);
}

void ClashApiServer::startTraffic(QTcpSocket* socket, const QByteArray& key) {
    if (key.isEmpty()) return send(socket, {400, json_text::dump(message("Bad websocket handshake"))});
    // The handshake proof defined by the WebSocket protocol: the client's key joined to a fixed
    // identifier, hashed with SHA-1 and encoded in Base64. Clients refuse the connection if it
    // differs.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    // Must be set before control returns to the event loop, so that the request reader leaves
    // later bytes to the handler below.
    socket->setProperty("standin.ws", true);
    socket->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n");

    auto next = std::make_shared<size_t>(0);
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket,
                     [this, socket, next] { socket->write(wsFrame(nextTrafficFrame(next.get()))); });
    timer->start(m_controls.trafficIntervalMs);

    // Client frames only matter for the close handshake.
    auto incoming = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, incoming, timer] {
        *incoming += socket->readAll();
        // One read can hold several frames or only part of one. Whole frames are removed in turn,
        // and an incomplete one stays in the buffer until more bytes come.
        while (incoming->size() >= 2) {
            const auto* b = reinterpret_cast<const unsigned char*>(incoming->constData());
            const int opcode = b[0] & 0x0F;
            quint64 length = b[1] & 0x7F;
            qsizetype header = 2;
            if (length == 126) {
                if (incoming->size() < 4) return;
                length = (quint64(b[2]) << 8) | b[3];
                header = 4;
            } else if (length == 127) {
                if (incoming->size() < 10) return;
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
                header = 10;
            }
            // The high bit says that a 4-byte mask follows the length. A second byte of 0x85 means
            // 5 masked bytes, so the frame takes 2 + 4 + 5 = 11 bytes. The payload is discarded,
            // so it is never unmasked.
            if (b[1] & 0x80) header += 4;
            if (quint64(incoming->size()) < header + length) return;
            incoming->remove(0, header + qsizetype(length));
            if (opcode == 0x8) {
                // The timer stops first so that no traffic frame follows the close frame. Its two
                // payload bytes are 0x03E8, status 1000, a normal closure.
                timer->stop();
                socket->write(wsFrame(QByteArray("\x03\xE8", 2), 0x8));
                socket->disconnectFromHost();
                return;
            }
        }
    });
}

}  // namespace standin_core
