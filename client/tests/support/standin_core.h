#pragma once
// Runs the core stand-in (bin/sing-box) for a test: a small configuration document written
// by hand, loopback ports of its own and an optional control file.
#include "models/json_text.h"
#include "support/port_slot.h"
#include "support/shipped_rule_sets.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace test_support {

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline QString standinCorePath() { return QStringLiteral(TOVRA_BIN_DIR "/sing-box"); }

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline std::vector<nlohmann::ordered_json> readJournal(const QString& path) {
    std::vector<nlohmann::ordered_json> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(json_text::parse(line.toStdString()));
    return lines;
}

inline bool portAnswers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// One stand-in configuration in a temporary folder: a selector over an automatic group and
// three nodes, the mixed inbound, the Clash API with a secret, the cache file and one rule set.
class StandinConfig {
public:
    // The ports come from a slot of this configuration's own: a port the system handed out and
    // took back may go to another process's connection before the stand-in binds it, and a
    // test would then take that process's port for the stand-in's.
    explicit StandinConfig(const QString& secret)
        : mixedPort(quint16(m_ports.inboundBase())), apiPort(quint16(m_ports.clashApiBase())) {
        QFile::copy(shippedRuleSet(QStringLiteral("geoip-cn.srs")), path(QStringLiteral("geoip-cn.srs")));
        doc = {
            {"log", {{"level", "info"}}},
            {"inbounds",
             {{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", mixedPort}}}},
            {"outbounds",
             {{{"type", "selector"},
               {"tag", "节点选择"},
               {"outbounds", {"自动选择（推荐）", "HK 01", "日本 東京", "US/1"}}},
              {{"type", "urltest"}, {"tag", "自动选择（推荐）"}, {"outbounds", {"HK 01", "日本 東京", "US/1"}}},
              {{"type", "shadowsocks"}, {"tag", "HK 01"}},
              {{"type", "vmess"}, {"tag", "日本 東京"}},
              {{"type", "trojan"}, {"tag", "US/1"}},
              {{"type", "direct"}, {"tag", "direct"}}}},
            {"route",
             {{"rules", {{{"clash_mode", "global"}, {"outbound", "节点选择"}}}},
              {"rule_set",
               {{{"tag", "geoip-cn"},
                 {"type", "local"},
                 {"format", "binary"},
                 {"path", path(QStringLiteral("geoip-cn.srs")).toStdString()}}}},
              {"final", "节点选择"}}},
            {"experimental",
             {{"cache_file", {{"enabled", true}, {"path", path(QStringLiteral("cache.db")).toStdString()}}},
              {"clash_api",
               {{"external_controller", "127.0.0.1:" + std::to_string(apiPort)}, {"secret", secret.toStdString()}}}}}};
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString apiAddress() const { return QStringLiteral("127.0.0.1:%1").arg(apiPort); }
    QString journalPath() const { return path(QStringLiteral("journal.jsonl")); }

    // Writes config.json and, when given, the control file beside it; answers the config path.
    QString write(nlohmann::ordered_json controls = nlohmann::ordered_json::object()) const {
        controls["journal"] = journalPath().toStdString();
        writeFile(path(QStringLiteral("standin-control.json")), QByteArray::fromStdString(json_text::dump(controls)));
        writeFile(path(QStringLiteral("config.json")), QByteArray::fromStdString(json_text::dump(doc, 2)));
        return path(QStringLiteral("config.json"));
    }

    QTemporaryDir dir;

private:
    PortSlot m_ports;

public:
    quint16 mixedPort = 0;
    quint16 apiPort = 0;
    nlohmann::ordered_json doc;
};

// The stand-in as a child process for the life of a test.
class StandinProcess {
public:
    bool start(const QString& configPath, quint16 waitPort, const QString& program = standinCorePath()) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {QStringLiteral("run"), QStringLiteral("-c"), configPath});
        if (!process.waitForStarted(5000)) return false;
        return waitUntil([&] { return portAnswers(waitPort) || process.state() == QProcess::NotRunning; }) &&
               process.state() == QProcess::Running;
    }
    ~StandinProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    QProcess process;
};

}  // namespace test_support
