#include "panel/panel_simulator.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

constexpr qsizetype kMaxRequestBytes = 4 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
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
#define TOVRA_PANEL_ROUTE_GROUP(fn) fn(sim);
#include "panel/panel_routes.def"
#undef TOVRA_PANEL_ROUTE_GROUP
}

// zh-CN texts of the English message keys the panels translate. Keys without an entry are
// shown as they stand, as the framework does.
const QHash<QString, QString>& zhCn() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("Incorrect email or password"), QStringLiteral("邮箱或密码错误")},
        {QStringLiteral("Your account has been suspended"), QStringLiteral("该账户已被停止使用")},
        {QStringLiteral("Email can not be empty"), QStringLiteral("邮箱不能为空")},
        {QStringLiteral("Email format is incorrect"), QStringLiteral("邮箱格式不正确")},
        {QStringLiteral("Password can not be empty"), QStringLiteral("密码不能为空")},
        {QStringLiteral("Password must be greater than 8 digits"), QStringLiteral("密码必须大于 8 个字符")},
        {QStringLiteral("Email verification code cannot be empty"), QStringLiteral("邮箱验证码不能为空")},
        {QStringLiteral("Incorrect email verification code"), QStringLiteral("邮箱验证码有误")},
        {QStringLiteral("Email already exists"), QStringLiteral("邮箱已在系统中存在")},
        {QStringLiteral("Invalid code is incorrect"), QStringLiteral("验证码有误")},
        {QStringLiteral("Email verification code has been sent, please request again later"),
         QStringLiteral("验证码已发送，请过一会儿再请求")},
        {QStringLiteral("This email is not registered in the system"), QStringLiteral("该邮箱不存在系统中")},
        {QStringLiteral("The user does not exist"), QStringLiteral("该用户不存在")},
        {QStringLiteral("Subscription plan does not exist"), QStringLiteral("订阅计划不存在")},
        {QStringLiteral("Order does not exist"), QStringLiteral("订单不存在")},
        {QStringLiteral("Order does not exist or has been paid"), QStringLiteral("订单不存在或已支付")},
        {QStringLiteral("Invalid parameter"), QStringLiteral("参数错误")},
        {QStringLiteral("Ticket does not exist"), QStringLiteral("工单不存在")},
        {QStringLiteral("Invalid coupon"), QStringLiteral("优惠券无效")},
        {QStringLiteral("There are too many password errors, please try again after :minute minutes."),
         QStringLiteral("密码错误次数过多，请 :minute 分钟后再试")},
        {QStringLiteral("Email suffix is not in whitelist"), QStringLiteral("邮箱后缀不在白名单中")},
    };
    return table;
}

bool isEmailStrict(const QString& email) {
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                       "@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    return re.match(email).hasMatch();
}

QStringList segments(const QString& path) { return path.split(QLatin1Char('/')); }

bool patternMatches(const QString& pattern, const QString& path, QHash<QString, QString>* params) {
    const QStringList want = segments(pattern), got = segments(path);
    if (want.size() != got.size()) return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < want.size(); ++i) {
        const QString& w = want[i];
        if (w.startsWith(QLatin1Char('{')) && w.endsWith(QLatin1Char('}'))) {
            if (got[i].isEmpty()) return false;
            found.insert(w.mid(1, w.size() - 2), got[i]);
        } else if (w != got[i]) {
            return false;
        }
    }
    if (params) *params = std::move(found);
    return true;
}

}  // namespace

// ---- request and reply ----

nlohmann::ordered_json PanelRequest::json() const {
    if (body.trimmed().isEmpty()) return nlohmann::ordered_json::object();
    auto parsed = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    // Form bodies: a=b&c=d.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    QString form = QString::fromUtf8(body);
    form.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery fields(form);
    for (const auto& [k, v] : fields.queryItems(QUrl::FullyDecoded)) out[k.toStdString()] = v.toStdString();
    return out;
}

std::optional<QString> PanelRequest::field(const QString& name) const {
    const auto fields = json();
    const auto it = fields.find(name.toStdString());
    if (it != fields.end()) {
        if (it->is_string()) return QString::fromStdString(it->get<std::string>());
        if (!it->is_null()) return QString::fromStdString(it->dump());
    }
    if (query.hasQueryItem(name)) return query.queryItemValue(name, QUrl::FullyDecoded);
    return std::nullopt;
}

std::optional<QString> PanelRequest::input(const QString& name) const {
    auto v = field(name);
    if (!v) return std::nullopt;
    // The framework trims every field but the passwords.
    if (name != QLatin1String("password") && name != QLatin1String("password_confirmation")) *v = v->trimmed();
    if (v->isEmpty()) return std::nullopt;
    return v;
}

PanelReply PanelReply::php(int status, const nlohmann::ordered_json& body) {
    // No "/" can stand outside a string in JSON, so every one of them is escaped.
    QByteArray out =
        QByteArray::fromStdString(body.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
    out.replace("/", "\\/");
    return {status, out, "application/json", {}};
}

PanelReply PanelReply::json(int status, const nlohmann::ordered_json& body) {
    return {status,
            QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)),
            "application/json",
            {}};
}

PanelReply PanelReply::text(int status, const QByteArray& body, const QByteArray& contentType) {
    return {status, body, contentType, {}};
}

// ---- context ----

PanelState& PanelContext::state() { return m_sim.state(); }
const PanelState& PanelContext::state() const { return m_sim.state(); }
PanelFlavour PanelContext::flavour() const { return m_sim.flavour(); }

QString PanelContext::credential() const {
    const QString header = QString::fromUtf8(m_request.header("authorization"));
    if (xboard()) {
        // The framework's bearer token: what follows the last "Bearer ", up to a comma.
        const qsizetype at = header.lastIndexOf(QLatin1String("Bearer "));
        if (at < 0) return QString();
        QString token = header.mid(at + 7);
        if (const qsizetype comma = token.indexOf(QLatin1Char(',')); comma >= 0) token.truncate(comma);
        return token;
    }
    return input(QStringLiteral("auth_data")).value_or(header.trimmed());
}

PanelUser* PanelContext::user() {
    const QString token = credential();
    return token.isEmpty() ? nullptr : state().userByCredential(token);
}

PanelUser* PanelContext::clientUser() {
    std::optional<QString> token = input(QStringLiteral("token"));
    if (!token && xboard() && m_request.routeParams.contains(QStringLiteral("token"))) {
        token = m_request.routeParams.value(QStringLiteral("token"));
    }
    return token ? state().userBySubscribeToken(*token) : nullptr;
}

PanelReply PanelContext::ok(const json& data) const {
    if (xboard()) {
        return PanelReply::php(
            200, json{{"status", "success"}, {"message", "操作成功"}, {"data", data}, {"error", nullptr}});
    }
    return PanelReply::php(200, json{{"data", data}});
}

PanelReply PanelContext::page(const json& list, qint64 total) const {
    return PanelReply::php(200, json{{"data", list}, {"total", total}});
}

PanelReply PanelContext::raw(const json& body, int status) const { return PanelReply::php(status, body); }

json PanelContext::flag(bool value) const { return xboard() ? json(value) : json(value ? 1 : 0); }

json PanelContext::flag(const std::optional<bool>& value) const { return value ? flag(*value) : json(nullptr); }

PanelReply PanelContext::fail(const QString& message, int xboardStatus) const {
    if (xboard()) {
        return PanelReply::php(
            xboardStatus,
            json{{"status", "fail"}, {"message", message.toStdString()}, {"data", nullptr}, {"error", nullptr}});
    }
    return PanelReply::php(500, json{{"message", message.toStdString()}});
}

PanelReply PanelContext::validation(const json& errors) const {
    std::string message = "The given data was invalid.";
    if (xboard()) {
        // The newer framework sums the failures up: the first one and how many more.
        std::vector<std::string> all;
        for (const auto& [field, list] : errors.items()) {
            if (list.is_array()) {
                for (const auto& m : list) all.push_back(m.is_string() ? m.get<std::string>() : m.dump());
            }
        }
        message = all.empty() ? std::string() : all.front();
        if (all.size() > 1) {
            const size_t more = all.size() - 1;
            message += " (and " + std::to_string(more) + (more == 1 ? " more error)" : " more errors)");
        }
    }
    return PanelReply::php(422, json{{"message", message}, {"errors", errors}});
}

PanelReply PanelContext::notSignedIn() const {
    return errorBody(403, QString::fromUtf8(PanelSimulator::kNotSignedIn), nullptr);
}

PanelReply PanelContext::clientTokenRefused(bool tokenMissing) const {
    return errorBody(403, tokenMissing ? QStringLiteral("token is null") : QStringLiteral("token is error"), nullptr);
}

PanelReply PanelContext::notFound() const {
    if (!xboard()) return PanelReply::php(404, json{{"message", ""}});
    QString path = m_request.path;
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    return PanelReply::php(404, json{{"message", ("The route " + path + " could not be found.").toStdString()}});
}

PanelReply PanelContext::methodNotAllowed(const QStringList& allowed) const {
    const QString message = QStringLiteral("The %1 method is not supported for this route. Supported methods: %2.")
                                .arg(m_request.method, allowed.join(QStringLiteral(", ")));
    return PanelReply::php(405, json{{"message", message.toStdString()}});
}

PanelReply PanelContext::uncaught() const {
    return PanelReply::php(500, json{{"message", "遇到了些问题，我们正在进行处理"}});
}

PanelReply PanelContext::errorBody(int status, const std::optional<QString>& message, const json& errors) const {
    if (!errors.is_null()) {
        return PanelReply::php(status,
                               json{{"message", message.value_or(QString()).toStdString()}, {"errors", errors}});
    }
    if (xboard()) {
        return PanelReply::php(status, json{{"status", "fail"},
                                            {"message", message.value_or(QString()).toStdString()},
                                            {"data", nullptr},
                                            {"error", nullptr}});
    }
    if (!message) return PanelReply::text(status, QByteArray(), "application/json");
    return PanelReply::php(status, json{{"message", message->toStdString()}});
}

QString PanelContext::tr(const char* englishKey, const QList<QPair<QString, QString>>& args) const {
    const QString key = QString::fromUtf8(englishKey);
    QString text = m_request.header("content-language") == "en-US" ? key : zhCn().value(key, key);
    for (const auto& [name, value] : args) text.replace(QLatin1Char(':') + name, value);
    return text;
}

QString PanelContext::siteUrl() const {
    const QByteArray host = m_request.header("host");
    return host.isEmpty() ? m_sim.baseUrl() : QStringLiteral("http://") + QString::fromLatin1(host);
}

// ---- validation ----

PanelValidator::Field& PanelValidator::field(const QString& name) {
    m_fields.push_back(std::unique_ptr<Field>(new Field(*this, name)));
    Field& f = *m_fields.back();
    f.m_value = m_ctx.input(name);
    return f;
}

void PanelValidator::Field::failWith(const QString& message) {
    json& list = m_v.m_errors[m_name.toStdString()];
    if (!list.is_array()) list = json::array();
    list.push_back(message.toStdString());
}

PanelValidator::Field& PanelValidator::Field::required(const QString& message) {
    if (!m_stopped && !m_value) {
        failWith(message);
        m_stopped = true;  // nothing more is checked on a missing field
    }
    return *this;
}

PanelValidator::Field& PanelValidator::Field::rule(const std::function<bool(const QString&)>& passes,
                                                   const QString& message) {
    if (!m_stopped && m_value && !passes(*m_value)) failWith(message);
    return *this;
}

PanelValidator::Field& PanelValidator::Field::email(const QString& message) { return rule(isEmailStrict, message); }

PanelValidator::Field& PanelValidator::Field::minLength(int n, const QString& message) {
    return rule([n](const QString& v) { return v.size() >= n; }, message);
}

PanelValidator::Field& PanelValidator::Field::maxLength(int n, const QString& message) {
    return rule([n](const QString& v) { return v.size() <= n; }, message);
}

PanelValidator::Field& PanelValidator::Field::integer(const QString& message) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return rule([](const QString& v) { return re.match(v).hasMatch(); }, message);
}

PanelValidator::Field& PanelValidator::Field::minValue(qint64 n, const QString& message) {
    return rule(
        [n](const QString& v) {
            bool ok = false;
            const double d = v.toDouble(&ok);
            return ok && d >= double(n);
        },
        message);
}

PanelValidator::Field& PanelValidator::Field::oneOf(const QStringList& values, const QString& message) {
    return rule([values](const QString& v) { return values.contains(v); }, message);
}

std::optional<PanelReply> PanelValidator::failure() const {
    if (m_errors.empty()) return std::nullopt;
    return m_ctx.validation(m_errors);
}

// ---- simulator ----

PanelSimulator::PanelSimulator(PanelFlavour flavour, QObject* parent)
    : QObject(parent), m_flavour(flavour), m_state(seedState(flavour)) {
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

void PanelSimulator::setReachable(bool reachable) {
    m_reachable = reachable;
    if (reachable) return;
    const auto sockets = m_buffers.keys();
    for (auto* s : sockets) s->abort();
    m_buffers.clear();
}

quint16 PanelSimulator::port() const { return m_server ? m_server->serverPort() : 0; }

QString PanelSimulator::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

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

void PanelSimulator::addUserRoute(const QString& method, const QString& path, PanelUserHandler handler) {
    addRoute(method, path, [handler = std::move(handler)](PanelContext& ctx) {
        PanelUser* user = ctx.user();
        if (!user) return ctx.notSignedIn();
        return handler(ctx, *user);
    });
}

void PanelSimulator::addClientRoute(const QString& method, const QString& path, PanelUserHandler handler) {
    addRoute(method, path, [handler = std::move(handler)](PanelContext& ctx) {
        const bool missing = !ctx.input(QStringLiteral("token")) &&
                             !(ctx.xboard() && ctx.request().routeParams.contains(QStringLiteral("token")));
        PanelUser* user = missing ? nullptr : ctx.clientUser();
        if (!user) return ctx.clientTokenRefused(missing);
        return handler(ctx, *user);
    });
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

void PanelSimulator::reseed() {
    auto txt = std::move(m_state.txtRecords);
    auto files = std::move(m_state.files);
    m_state = seedState(m_flavour);
    m_state.txtRecords = std::move(txt);
    m_state.files = std::move(files);
}

void PanelSimulator::setTxtRecords(const QString& domain, const QStringList& texts) {
    m_state.txtRecords.insert(domain, texts);
}

void PanelSimulator::setFile(const QString& path, const QByteArray& body, const QByteArray& contentType) {
    m_state.files.insert(fullPath(path), {body, contentType});
}

// ---- HTTP ----

void PanelSimulator::onConnection() {
    while (auto* socket = m_server->nextPendingConnection()) {
        if (!m_reachable) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
    const bool head = request.method == QLatin1String("HEAD");

    std::optional<PanelFault> fault;
    auto fit = m_faults.find(request.path);
    if (fit != m_faults.end()) {
        fault = *fit;
        if (fit->remaining > 0 && --fit->remaining == 0) m_faults.erase(fit);
    }
    if (!fault) {
        send(socket, route(request), false, head);
        return;
    }
    PanelContext ctx(*this, request);
    switch (fault->kind) {
    case PanelFault::Kind::delay:
        QTimer::singleShot(fault->delayMs, this, [this, guard, request, head]() mutable {
            if (guard && guard->state() == QAbstractSocket::ConnectedState) send(guard, route(request), false, head);
        });
        return;
    case PanelFault::Kind::refuse: socket->abort(); return;
    case PanelFault::Kind::closeMidReply: send(socket, route(request), true); return;
    case PanelFault::Kind::nonJson:
        send(socket, PanelReply::text(200, "<html><body>502 Bad Gateway</body></html>", "text/html"));
        return;
    case PanelFault::Kind::status:
        send(socket, ctx.errorBody(fault->status, fault->message, fault->errors), false, head);
        return;
    case PanelFault::Kind::reply: send(socket, fault->staged, false, head); return;
    case PanelFault::Kind::drip: {
        const QByteArray bytes = replyBytes(route(request), false, head);
        auto* timer = new QTimer(socket);
        auto written = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, written] {
            if (*written >= bytes.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(bytes.mid((*written)++, 1));
        });
        timer->start(fault->delayMs);
        return;
    }
    }
}

const PanelHandler* PanelSimulator::match(const QString& method, const QString& path,
                                          QHash<QString, QString>* params) const {
    if (auto it = m_routes.find({method, path}); it != m_routes.end()) return &it->second;
    for (const auto& [key, handler] : m_routes) {
        if (key.first == method && key.second.contains(QLatin1Char('{')) && patternMatches(key.second, path, params)) {
            return &handler;
        }
    }
    return nullptr;
}

PanelReply PanelSimulator::route(PanelRequest& request) {
    // The framework answers HEAD on every GET route (the body is dropped when sending).
    const QString method = request.method == QLatin1String("HEAD") ? QStringLiteral("GET") : request.method;
    if (const PanelHandler* handler = match(method, request.path, &request.routeParams)) {
        PanelContext ctx(*this, request);
        try {
            return (*handler)(ctx);
        } catch (const std::exception&) {
            // Data a test staged in a shape the code did not expect: the panels' answer to
            // any uncaught error.
            return ctx.uncaught();
        }
    }
    if (auto file = m_state.files.find(request.path); file != m_state.files.end()) {
        if (method == QLatin1String("GET")) return PanelReply::text(200, file->first, file->second);
    }
    PanelContext ctx(*this, request);
    QStringList allowed;
    for (const QString& candidate : {QStringLiteral("GET"), QStringLiteral("POST")}) {
        if (candidate != method && match(candidate, request.path, nullptr)) {
            allowed << candidate;
            if (candidate == QLatin1String("GET")) allowed << QStringLiteral("HEAD");
        }
    }
    if (!allowed.isEmpty()) return ctx.methodNotAllowed(allowed);
    return ctx.notFound();
}

QByteArray PanelSimulator::replyBytes(const PanelReply& reply, bool cutHalfway, bool headOnly) {
    const bool noBody = reply.status == 204 || reply.status == 304;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!noBody) {
        if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!noBody && !headOnly) out += cutHalfway ? reply.body.left(reply.body.size() / 2) : reply.body;
    return out;
}

void PanelSimulator::send(QTcpSocket* socket, const PanelReply& reply, bool cutHalfway, bool headOnly) {
    if (!socket) return;
    socket->write(replyBytes(reply, cutHalfway, headOnly));
    if (cutHalfway) {
        socket->flush();
        socket->abort();
        return;
    }
    socket->disconnectFromHost();
}

}  // namespace testbed
