/*
 * Keeps the simulated panel's route table and picks the reply for each request. The constructor
 * seeds the state and registers the route groups; guarded routes wrap their handler in a check
 * that finds the user first. Routes, faults and files are keyed by full path, so their setters
 * pass the path given through fullPath(). route() tries the handlers, then the files, and ends in
 * a 405 or 404 reply.
 */
#include "panel/panel_simulator.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace testbed {

namespace {

// The header declares the functions from the same .def list, so a new group needs one entry there
// and its definition.
void registerAllRoutes(PanelSimulator& sim) {
#define TOVRA_PANEL_ROUTE_GROUP(fn) fn(sim);
#include "panel/panel_routes.def"
#undef TOVRA_PANEL_ROUTE_GROUP
}

QStringList segments(const QString& path) { return path.split(QLatin1Char('/')); }

// Both paths are split at every slash, so the leading one gives an empty first segment on each
// side. "/a/{id}" against "/a/7" is three segments each and yields id=7, while "/a/" fails because
// a placeholder needs text. params is written only after a full match, so a failed attempt leaves
// it as it was.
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

PanelSimulator::PanelSimulator(PanelFlavour flavour, QObject* parent)
    : QObject(parent), m_flavour(flavour), m_state(seedState(flavour)) {
    registerAllRoutes(*this);
}

PanelSimulator::~PanelSimulator() { stop(); }

bool PanelSimulator::start(quint16 port) {
    // A running server keeps its port, whatever port is asked for now. The server object outlives
    // stop(), so newConnection is connected once and a restart does not handle a connection twice.
    if (m_server && m_server->isListening()) return true;
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &PanelSimulator::onConnection);
    }
    return m_server->listen(QHostAddress::LocalHost, port);
}

void PanelSimulator::stop() {
    if (m_server) m_server->close();
    // The keys are copied because abort() can emit signals at once, and a slot that edits
    // m_buffers would break a loop over it.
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
        // m_apiPrefix is already the new one here: going from "api/v1/" to "api/v2/",
        // "/api/v1/user/info" is cut to "user/info" and becomes "/api/v2/user/info".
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
        // A missing and an unknown token both end in a null user, so this flag is what tells the
        // two refusals apart.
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

// Needs the account to exist under its seeded address, since the lookup result is dereferenced
// directly.
PanelUser& PanelSimulator::demoUser() { return *m_state.userByEmail(QString::fromLatin1(kDemoEmail)); }

void PanelSimulator::reseed() {
    // Callers set these two and the seed does not, so they are moved out before the assignment
    // would drop them. The demo user gets new random tokens, so earlier ones no longer match.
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

const PanelHandler* PanelSimulator::match(const QString& method, const QString& path,
                                          QHash<QString, QString>* params) const {
    // An exact path wins over a pattern. Among patterns the map's key order decides, not the order
    // of registration.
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
    // A route on the same path hides a file, since files are looked up only when no handler
    // matched.
    if (auto file = m_state.files.find(request.path); file != m_state.files.end()) {
        if (method == QLatin1String("GET")) return PanelReply::text(200, file->first, file->second);
    }
    PanelContext ctx(*this, request);
    QStringList allowed;
    for (const QString& candidate : {QStringLiteral("GET"), QStringLiteral("POST")}) {
        // Only asks whether the other method has a route, so no parameters are collected. A POST
        // to a GET route lists GET and HEAD.
        if (candidate != method && match(candidate, request.path, nullptr)) {
            allowed << candidate;
            if (candidate == QLatin1String("GET")) allowed << QStringLiteral("HEAD");
        }
    }
    if (!allowed.isEmpty()) return ctx.methodNotAllowed(allowed);
    return ctx.notFound();
}

}  // namespace testbed
