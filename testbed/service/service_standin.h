#pragma once
// Stand-in for the privileged service: answers GET /version, GET /status, POST /start and
// POST /stop on 127.0.0.1 behind an X-Auth-Token, and writes "port=" and "token=" lines into
// service.conf in the folder it is given. With a core program set, /start runs it with
// "run -c <body>" as the real service would; otherwise it only remembers the start.
#include <QHttpServer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace testbed {

class ServiceStandIn : public QObject {
    Q_OBJECT

public:
    // Environment variable the program reads for the folder of service.conf.
    static constexpr const char* kConfDirVariable = "TOVRA_STANDIN_SERVICE_DIR";

    explicit ServiceStandIn(QString confDir, QObject* parent = nullptr);
    ~ServiceStandIn() override;

    // Listens on a free loopback port and writes service.conf; false when either fails.
    bool start();
    quint16 port() const { return m_port; }
    QString token() const { return m_token; }
    QString confPath() const;

    // Behaviour controls.
    int protocol = 1;
    std::optional<QString> startError;  // /start answers {"ok":false,"error":...}
    bool stopGraceful = true;           // without a core program, the "graceful" answer
    QString coreProgram;                // when set, /start runs it
    int stopDelayMs = 0;                // the /stop answer waits this long first

    // "METHOD /path" of each request that passed the token check, in order.
    QStringList requests;
    QString lastStartBody;
    bool coreRunning() const;
    // The process id of the core it runs, 0 when none (a test ends it as a crash would).
    qint64 coreProcessId() const { return m_core ? m_core->processId() : 0; }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    QString m_confDir;
    QString m_token;
    bool m_fakeRunning = false;
    std::unique_ptr<QProcess> m_core;
};

}  // namespace testbed
