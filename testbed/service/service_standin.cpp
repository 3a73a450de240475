/*
 * Runs a small loopback HTTP server that imitates a service controlling a core process. The
 * constructor makes the token and sets up the routes, and start() then binds a port and writes
 * both values to service.conf, where a client finds them. Each route checks the token before it
 * logs the request or touches state. Whether the core counts as running comes from the real
 * process if one is held, otherwise from a plain flag.
 */
#include "service/service_standin.h"

#include "models/json_text.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRandomGenerator>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <csignal>

namespace testbed {
namespace {

QHttpServerResponse jsonResponse(const nlohmann::ordered_json& body,
                                 QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok) {
    return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArray::fromStdString(json_text::dump(body)),
                               status);
}

// Waits in a nested event loop instead of sleeping, so timers, sockets and other requests are
// still served meanwhile.
void pause(int ms) {
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

ServiceStandIn::ServiceStandIn(QString confDir, QObject* parent) : QObject(parent), m_confDir(std::move(confDir)) {
    m_token = QString::number(QRandomGenerator::global()->generate64(), 16);

    // The route handlers capture this lambda and the next by copy, because they run long after the
    // constructor has returned.
    auto authorised = [this](const QHttpServerRequest& request) {
        return request.value("X-Auth-Token") == m_token.toUtf8();
    };
    auto refused = [] {
        return jsonResponse({{"error", "unauthorized"}}, QHttpServerResponse::StatusCode::Unauthorized);
    };

    m_server.route("/version", QHttpServerRequest::Method::Get, [=, this](const QHttpServerRequest& request) {
        if (!authorised(request)) return refused();
        requests << QStringLiteral("GET /version");
        return jsonResponse({{"protocol", protocol}, {"version", "standin"}});
    });
    m_server.route("/status", QHttpServerRequest::Method::Get, [=, this](const QHttpServerRequest& request) {
        if (!authorised(request)) return refused();
        requests << QStringLiteral("GET /status");
        return jsonResponse({{"running", coreRunning()}});
    });
    m_server.route("/start", QHttpServerRequest::Method::Post, [=, this](const QHttpServerRequest& request) {
        if (!authorised(request)) return refused();
        requests << QStringLiteral("POST /start");
        lastStartBody = QString::fromUtf8(request.body());
        // Comes after the body is stored, so a test can inspect it even for a refused start. The
        // HTTP status stays 200; only the ok field tells of the failure.
        if (startError) return jsonResponse({{"ok", false}, {"error", startError->toStdString()}});
        if (!coreProgram.isEmpty()) {
            m_core = std::make_unique<QProcess>();
            m_core->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The request body is passed as one argument after -c, with no shell in between, so
            // spaces and quotes in it need no escaping.
            m_core->start(coreProgram, {QStringLiteral("run"), QStringLiteral("-c"), lastStartBody});
            if (!m_core->waitForStarted(5000)) {
                return jsonResponse({{"ok", false}, {"error", "core not started"}});
            }
        } else {
            m_fakeRunning = true;
        }
        return jsonResponse({{"ok", true}});
    });
    m_server.route("/stop", QHttpServerRequest::Method::Post, [=, this](const QHttpServerRequest& request) {
        if (!authorised(request)) return refused();
        requests << QStringLiteral("POST /stop");
        // Runs before the core is touched, so /status still reports it as running during the
        // delay.
        pause(stopDelayMs);
        // This preset counts only when no process is held; otherwise the real outcome replaces it.
        bool graceful = stopGraceful;
        if (m_core) {
            graceful = false;
            if (m_core->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(m_core->processId()), SIGINT);
                // True if the core exits within 3 seconds of SIGINT. Otherwise it is killed and
                // the answer says graceful false.
                graceful = m_core->waitForFinished(3000);
                if (!graceful) {
                    m_core->kill();
                    m_core->waitForFinished(3000);
                }
            } else {
                // The core had already ended by itself, so nothing had to be forced.
                graceful = true;
            }
            m_core.reset();
        }
        m_fakeRunning = false;
        return jsonResponse({{"ok", true}, {"graceful", graceful}});
    });
}

ServiceStandIn::~ServiceStandIn() {
    // Kills at once, without SIGINT, so that no core outlives this object.
    if (m_core && m_core->state() != QProcess::NotRunning) {
        m_core->kill();
        m_core->waitForFinished(3000);
    }
}

bool ServiceStandIn::coreRunning() const {
    // A process still in the Starting state does not count as running.
    if (m_core) return m_core->state() == QProcess::Running;
    return m_fakeRunning;
}

QString ServiceStandIn::confPath() const { return m_confDir + QStringLiteral("/service.conf"); }

bool ServiceStandIn::start() {
    // Port 0 lets the system pick a free one, so the file can be written only after listening has
    // succeeded.
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    if (m_port == 0) return false;
    if (!QDir().mkpath(m_confDir)) return false;
    QFile file(confPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(QStringLiteral("port=%1\ntoken=%2\n").arg(m_port).arg(m_token).toUtf8());
    return true;
}

}  // namespace testbed
