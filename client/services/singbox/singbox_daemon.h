#pragma once
// The client side of the privileged service: its service.conf, its loopback API with the
// service token, a short availability cache, and install/uninstall through an elevated run.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>

class SingboxDaemon {
public:
    struct ServiceConf {
        int port = 0;
        QString token;
    };

    static QString serviceName();
    // The service name of a client program at this path (any separators).
    static QString serviceNameFor(const QString& programPath);
    static QString exeDir();
    static QString serviceExePath();
    static QString coreBinaryPath();
    static QString confPath();
    static std::optional<ServiceConf> readConf();

    static QCoro::Task<bool> isAvailable(bool force = false);
    static QCoro::Task<bool> isCoreRunning();
    // The service's own word on its core: nothing when it did not answer, so that a slow or
    // busy service is never taken for a core that ended.
    static QCoro::Task<std::optional<bool>> coreState();
    static QCoro::Task<void> start(QString configPath);
    static QCoro::Task<bool> stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    static QCoro::Task<void> install();
    static QCoro::Task<void> uninstall();
    static QCoro::Task<bool> isCoreOutdated() { co_return false; }

    // Empties the availability cache (install, uninstall; tests between cases).
    static void clearAvailabilityCache();

    // The PowerShell command line of the elevated run; the service program and its
    // arguments reach PowerShell through the environment, never inside the command text.
    struct ElevatedCommand {
        QString program;
        QStringList arguments;
        QList<QPair<QString, QString>> environment;
    };
    static ElevatedCommand elevatedCommand(const QString& arguments);
    // The service program's arguments for install and uninstall. Each value is one argument
    // as Windows splits a command line, whatever it holds: quoted, with its quotes and the
    // backslashes before them escaped.
    static QString installArguments(const QString& name, const QString& core, const QString& gui);
    static QString uninstallArguments(const QString& name);
    static QString commandLineArgument(const QString& value);

    static constexpr int kProtocol = 1;

private:
    static QCoro::Task<nlohmann::ordered_json> request(QString method, QString path, std::chrono::milliseconds timeout,
                                                       std::optional<QByteArray> body = std::nullopt);
    static QCoro::Task<void> runElevated(QString arguments);
};
