#include "panel/panel_simulator.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

constexpr qsizetype kMaxRequestBytes = 4 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void registerAllRoutes(PanelSimulator& sim) {
    registerGuestRoutes(sim);
    registerUserRoutes(sim);
    registerPassportRoutes(sim);
    registerClientRoutes(sim);
    registerDiscoveryRoutes(sim);
}

QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (auto& c : raw) c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

}  // namespace

std::optional<PanelFlavour> flavourFromName(const QString& name) {
    if (name == QLatin1String("V2Board")) return PanelFlavour::V2Board;
    if (name == QLatin1String("XBoard")) return PanelFlavour::XBoard;
    if (name == QLatin1String("XiaoV2Board")) return PanelFlavour::XiaoV2Board;
    return std::nullopt;
}

QString flavourName(PanelFlavour flavour) {
    switch (flavour) {
    case PanelFlavour::V2Board: return QStringLiteral("V2Board");
    case PanelFlavour::XBoard: return QStringLiteral("XBoard");
    case PanelFlavour::XiaoV2Board: return QStringLiteral("XiaoV2Board");
    }
    return {};
}

// ---- request and reply ----

nlohmann::ordered_json PanelRequest::json() const {
    if (body.trimmed().isEmpty()) return nlohmann::ordered_json::object();
    auto parsed = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    // Form bodies: a=b&c=d.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const QUrlQuery form(QString::fromUtf8(body));
    for (const auto& [k, v] : form.queryItems(QUrl::FullyDecoded)) out[k.toStdString()] = v.toStdString();
    return out;
}

std::optional<QString> PanelRequest::field(const QString& name) const {
    const auto body = json();
    const auto it = body.find(name.toStdString());
    if (it != body.end()) {
        if (it->is_string()) return QString::fromStdString(it->get<std::string>());
        if (!it->is_null()) return QString::fromStdString(it->dump());
    }
    if (query.hasQueryItem(name)) return query.queryItemValue(name, QUrl::FullyDecoded);
    return std::nullopt;
}

PanelReply PanelReply::json(int status, const nlohmann::ordered_json& body) {
    return {status, QByteArray::fromStdString(body.dump()), "application/json", {}};
}

PanelReply PanelReply::text(int status, const QByteArray& body, const QByteArray& contentType) {
    return {status, body, contentType, {}};
}

// ---- state ----

PanelUser* PanelState::userByToken(const QString& authToken) {
    if (authToken.isEmpty()) return nullptr;
    for (auto& u : users) {
        if (u.authToken == authToken) return &u;
    }
    return nullptr;
}

PanelUser* PanelState::userByEmail(const QString& email) {
    for (auto& u : users) {
        if (u.email.compare(email, Qt::CaseInsensitive) == 0) return &u;
    }
    return nullptr;
}

PanelUser* PanelState::userBySubscribeToken(const QString& token) {
    if (token.isEmpty()) return nullptr;
    for (auto& u : users) {
        if (u.subscribeToken == token) return &u;
    }
    return nullptr;
}

const json* PanelState::plan(int id) const {
    for (const auto& p : plans) {
        if (p.value("id", 0) == id) return &p;
    }
    return nullptr;
}

// ---- context ----

PanelState& PanelContext::state() { return m_sim.state(); }
PanelFlavour PanelContext::flavour() const { return m_sim.flavour(); }

PanelUser* PanelContext::user() {
    QString header = QString::fromUtf8(m_request.header("authorization")).trimmed();
    if (flavour() == PanelFlavour::XBoard) {
        if (!header.startsWith(QLatin1String("Bearer "))) return nullptr;
        header = header.mid(7).trimmed();
    }
    return state().userByToken(header);
}

PanelReply PanelContext::ok(const json& data) const {
    if (flavour() == PanelFlavour::XBoard) {
        return PanelReply::json(200, json{{"status", "success"},
                                          {"message", "操作成功"},
                                          {"data", data},
                                          {"error", nullptr}});
    }
    return PanelReply::json(200, json{{"data", data}});
}

PanelReply PanelContext::okList(const json& list, qint64 total) const {
    if (flavour() == PanelFlavour::XBoard) return ok(list);
    return PanelReply::json(200, json{{"data", list}, {"total", total}});
}

PanelReply PanelContext::errorBody(int status, const std::optional<QString>& message,
                                   const json& errors) const {
    json body = json::object();
    if (flavour() == PanelFlavour::XBoard) {
        body["status"] = "fail";
        body["message"] = message ? message->toStdString() : std::string();
        body["data"] = nullptr;
        body["error"] = nullptr;
    } else if (message) {
        body["message"] = message->toStdString();
    }
    if (!errors.is_null()) body["errors"] = errors;
    if (body.empty()) return PanelReply::text(status, QByteArray(), "application/json");
    return PanelReply::json(status, body);
}

PanelReply PanelContext::fail(const QString& message) const {
    return errorBody(flavour() == PanelFlavour::XBoard ? 400 : 500, message, nullptr);
}

PanelReply PanelContext::validation(const QString& message, const json& errors) const {
    // XBoard reports validation failures in its plain failure shape.
    return errorBody(422, message, flavour() == PanelFlavour::XBoard ? json(nullptr) : errors);
}

PanelReply PanelContext::notSignedIn() const {
    return errorBody(403, QString::fromUtf8(PanelSimulator::kNotSignedIn), nullptr);
}

// ---- simulator ----

PanelSimulator::PanelSimulator(PanelFlavour flavour, QObject* parent)
    : QObject(parent), m_flavour(flavour) {
    seed();
    registerAllRoutes(*this);
}

PanelSimulator::~PanelSimulator() { stop(); }

bool PanelSimulator::start(quint16 port) {
    if (m_server && m_server->isListening()) return true;
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &PanelSimulator::onConnection);
    }
    return m_server->listen(QHostAddress::LocalHost, port);
}

void PanelSimulator::stop() {
    if (m_server) m_server->close();
    const auto sockets = m_buffers.keys();
    for (auto* s : sockets) s->abort();
    m_buffers.clear();
}

quint16 PanelSimulator::port() const { return m_server ? m_server->serverPort() : 0; }

QString PanelSimulator::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void PanelSimulator::setApiPrefix(const QString& prefix) {
    // Routes already added under the old prefix move with it.
    const QString oldFull = QLatin1Char('/') + m_apiPrefix;
    QString p = prefix;
    while (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/'))) p.chop(1);
    m_apiPrefix = p.isEmpty() ? QString() : p + QLatin1Char('/');
    std::map<std::pair<QString, QString>, PanelHandler> moved;
    for (auto& [key, handler] : m_routes) {
        QString path = key.second;
        if (path.startsWith(oldFull)) path = fullPath(path.mid(oldFull.size()));
        moved[{key.first, path}] = std::move(handler);
    }
    m_routes = std::move(moved);
}

QString PanelSimulator::fullPath(const QString& path) const {
    if (path.startsWith(QLatin1Char('/'))) return path;
    return QLatin1Char('/') + m_apiPrefix + path;
}

void PanelSimulator::addRoute(const QString& method, const QString& path, PanelHandler handler) {
    m_routes[{method.toUpper(), fullPath(path)}] = std::move(handler);
}

void PanelSimulator::setFault(const QString& path, PanelFault fault) {
    m_faults.insert(fullPath(path), std::move(fault));
}

void PanelSimulator::clearFault(const QString& path) { m_faults.remove(fullPath(path)); }
void PanelSimulator::clearFaults() { m_faults.clear(); }

std::vector<PanelRequest> PanelSimulator::requestsTo(const QString& path) const {
    std::vector<PanelRequest> out;
    const QString full = fullPath(path);
    for (const auto& r : m_log) {
        if (r.path == full) out.push_back(r);
    }
    return out;
}

PanelUser& PanelSimulator::demoUser() { return *m_state.userByEmail(QString::fromLatin1(kDemoEmail)); }

void PanelSimulator::setTxtRecords(const QString& domain, const QStringList& texts) {
    m_state.txtRecords.insert(domain, texts);
}

void PanelSimulator::setFile(const QString& path, const QByteArray& body, const QByteArray& contentType) {
    m_state.files.insert(fullPath(path), {body, contentType});
}

void PanelSimulator::seed() {
    m_state.guestConfig = json{{"tos_url", nullptr},
                               {"is_email_verify", 0},
                               {"is_invite_force", 0},
                               {"email_whitelist_suffix", 0},
                               {"is_recaptcha", 0},
                               {"recaptcha_site_key", nullptr},
                               {"app_description", "Tovra demo panel"},
                               {"app_url", "http://127.0.0.1"},
                               {"logo", nullptr}};
    const qint64 gib = 1024LL * 1024 * 1024;
    m_state.plans.push_back(json{{"id", 1},
                                 {"group_id", 1},
                                 {"transfer_enable", 100},
                                 {"name", "Standard"},
                                 {"speed_limit", nullptr},
                                 {"show", 1},
                                 {"sort", 1},
                                 {"renew", 1},
                                 {"content", "<p>100 GB every month, all regions.</p>"},
                                 {"month_price", 1500},
                                 {"quarter_price", 4200},
                                 {"half_year_price", 8000},
                                 {"year_price", 15000},
                                 {"two_year_price", nullptr},
                                 {"three_year_price", nullptr},
                                 {"onetime_price", nullptr},
                                 {"reset_price", 500},
                                 {"reset_traffic_method", nullptr},
                                 {"capacity_limit", nullptr},
                                 {"created_at", 1700000000},
                                 {"updated_at", 1700000000}});
    PanelUser demo;
    demo.email = QString::fromLatin1(kDemoEmail);
    demo.password = QString::fromLatin1(kDemoPassword);
    demo.authToken = randomHex(16);
    demo.subscribeToken = randomHex(16);
    demo.uuid = QStringLiteral("5f0c2a5e-8d51-4b8e-9e51-3c0f4a6a7b10");
    demo.planId = 1;
    demo.u = 3 * gib;
    demo.d = 17 * gib;
    demo.transferEnable = 100 * gib;
    demo.expiredAt = QDateTime::currentSecsSinceEpoch() + 30LL * 24 * 3600;
    demo.resetDay = 12;
    m_state.users.push_back(demo);
    m_state.appVersion = json{{"windows_version", "0.1.0"},
                              {"windows_download_url", "https://download.tovra.test/tovra-setup.exe"},
                              {"macos_version", "0.1.0"},
                              {"macos_download_url", "https://download.tovra.test/tovra.dmg"},
                              {"android_version", "0.1.0"},
                              {"android_download_url", "https://download.tovra.test/tovra.apk"}};
}

// ---- HTTP ----

void PanelSimulator::onConnection() {
    while (auto* socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void PanelSimulator::onReadable(QTcpSocket* socket) {
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) return;
    QByteArray& buf = *it;
    buf += socket->readAll();
    if (buf.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;

    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    PanelRequest request;
    request.method = QString::fromLatin1(requestLine[0]).toUpper();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buf.size() < headerEnd + 4 + length) return;
    request.body = buf.mid(headerEnd + 4, length);
    buf.clear();

    const QUrl url(QString::fromLatin1(requestLine[1]));
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    dispatch(socket, std::move(request));
}

void PanelSimulator::dispatch(QTcpSocket* socket, PanelRequest request) {
    m_log.push_back(request);
    const QPointer<QTcpSocket> guard(socket);

    std::optional<PanelFault> fault;
    auto fit = m_faults.find(request.path);
    if (fit != m_faults.end()) {
        fault = *fit;
        if (fit->remaining > 0 && --fit->remaining == 0) m_faults.erase(fit);
    }
    if (!fault) {
        send(socket, route(request));
        return;
    }
    PanelContext ctx(*this, request);
    switch (fault->kind) {
    case PanelFault::Kind::delay:
        QTimer::singleShot(fault->delayMs, this, [this, guard, request]() mutable {
            if (guard && guard->state() == QAbstractSocket::ConnectedState) send(guard, route(request));
        });
        return;
    case PanelFault::Kind::refuse:
        socket->abort();
        return;
    case PanelFault::Kind::closeMidReply:
        send(socket, route(request), true);
        return;
    case PanelFault::Kind::nonJson:
        send(socket, PanelReply::text(200, "<html><body>502 Bad Gateway</body></html>", "text/html"));
        return;
    case PanelFault::Kind::status:
        send(socket, ctx.errorBody(fault->status, fault->message, fault->errors));
        return;
    }
}

PanelReply PanelSimulator::route(PanelRequest& request) {
    PanelContext ctx(*this, request);
    auto it = m_routes.find({request.method, request.path});
    if (it != m_routes.end()) return it->second(ctx);
    if (auto file = m_state.files.find(request.path); file != m_state.files.end()) {
        if (request.method == QLatin1String("GET")) return PanelReply::text(200, file->first, file->second);
    }
    for (const auto& [key, handler] : m_routes) {
        if (key.second == request.path) return ctx.errorBody(405, QStringLiteral("Method Not Allowed"), nullptr);
    }
    return ctx.errorBody(404, QStringLiteral("Not Found"), nullptr);
}

void PanelSimulator::send(QTcpSocket* socket, const PanelReply& reply, bool cutHalfway) {
    if (!socket) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (reply.status != 204) {
        out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.status != 204) out += cutHalfway ? reply.body.left(reply.body.size() / 2) : reply.body;
    socket->write(out);
    if (cutHalfway) {
        socket->flush();
        socket->abort();
        return;
    }
    socket->disconnectFromHost();
}

}  // namespace testbed
