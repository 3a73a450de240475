#pragma once
// Helpers of the engine's Windows tests: what Windows itself holds (read with the system's
// own reg.exe), the programs of the shipped folder the test program runs from, and a core
// configuration of the stand-in's minimal form.
#include "models/json_text.h"
#include "services/singbox/singbox_daemon.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <optional>

namespace win_test {

// The data of one registry value as `reg query` prints it; nothing when reg finds none.
inline std::optional<QString> regQuery(const QString& key, const QString& value) {
    QProcess reg;
    reg.start(QStringLiteral("reg"), {QStringLiteral("query"), key, QStringLiteral("/v"), value});
    if (!reg.waitForFinished(30000) || reg.exitCode() != 0) return std::nullopt;
    for (const QString& line : QString::fromLocal8Bit(reg.readAllStandardOutput()).split('\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(value + ' ', Qt::CaseInsensitive)) continue;
        // NAME  TYPE  DATA, separated by runs of spaces.
        const qsizetype typeAt = trimmed.indexOf(QStringLiteral("REG_"));
        if (typeAt < 0) return QString();
        const qsizetype dataAt = trimmed.indexOf(' ', typeAt);
        return dataAt < 0 ? QString() : trimmed.mid(dataAt).trimmed();
    }
    return std::nullopt;
}

inline const QString kInternetSettings =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

inline QString binDir() { return QCoreApplication::applicationDirPath(); }
// The core the shipped folder holds (the stand-in under the real core's name), where the
// service runs it from.
inline QString standinCore() { return SingboxDaemon::coreBinaryPath(); }

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool portAnswers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// A configuration the stand-in runs: one mixed inbound on the port.
inline QByteArray minimalConfig(quint16 port) {
    const nlohmann::ordered_json config = {
        {"log", {{"level", "info"}}},
        {"inbounds", {{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", port}}}},
        {"outbounds", {{{"type", "direct"}, {"tag", "direct"}}}}};
    return QByteArray::fromStdString(json_text::dump(config));
}

}  // namespace win_test
