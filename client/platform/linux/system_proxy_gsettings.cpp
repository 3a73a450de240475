#include "platform/system_proxy.h"

#include "platform/app_logger.h"
#include "platform/process_runner.h"

#include <optional>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("SystemProxy");
}  // namespace

namespace system_proxy {
namespace {

// GNOME-family desktops keep the proxy in these schemas; programs that follow the desktop
// read them. Without gsettings there is no desktop proxy to change.
class GsettingsProxy final : public SystemProxy {
public:
    QCoro::Task<void> setHttpProxy(QString host, int port) override {
        for (const QString& schema :
             {QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("org.gnome.system.proxy.https")}) {
            if (!co_await set(schema, QStringLiteral("host"), host)) co_return;
            co_await set(schema, QStringLiteral("port"), QString::number(port));
        }
        co_await set(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("manual"));
    }

    QCoro::Task<void> clear() override {
        co_await set(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("none"));
    }

    QCoro::Task<std::optional<Setting>> current() override {
        // Arguments of an awaited call are named first: temporaries inside a co_await
        // expression are not destroyed reliably by this compiler.
        const QString root = QStringLiteral("org.gnome.system.proxy");
        const QString modeKey = QStringLiteral("mode"), hostKey = QStringLiteral("host"),
                      portKey = QStringLiteral("port");
        const std::optional<QString> mode = co_await get(root, modeKey);
        if (!mode) co_return std::nullopt;
        Setting setting;
        setting.enabled = *mode != QLatin1String("none");
        if (*mode != QLatin1String("manual")) co_return setting;
        // A manual setting names a proxy per protocol; an empty host leaves that one direct.
        for (const char* protocol : {"http", "https", "ftp", "socks"}) {
            const QString schema = root + QLatin1Char('.') + QLatin1String(protocol);
            const std::optional<QString> host = co_await get(schema, hostKey);
            if (!host || host->isEmpty()) continue;
            const std::optional<QString> port = co_await get(schema, portKey);
            setting.servers << *host + QLatin1Char(':') + port.value_or(QStringLiteral("0"));
        }
        co_return setting;
    }

private:
    // The value as text (a string without its quotes); nothing when gsettings is not there
    // or does not know the key, as on a desktop without these schemas.
    static QCoro::Task<std::optional<QString>> get(QString schema, QString key) {
        process_runner::ProcessSpec job;
        job.program = QStringLiteral("gsettings");
        job.arguments = {QStringLiteral("get"), schema, key};
        job.timeout = std::chrono::seconds(5);
        process_runner::ProcessResult result;
        try {
            result = co_await process_runner::runner().run(job);
        } catch (const process_runner::ProcessStartError&) {
            co_return std::nullopt;
        }
        if (result.exitCode != 0) co_return std::nullopt;
        QString value = QString::fromUtf8(result.standardOutput).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        co_return value;
    }

    // False when gsettings is not there at all.
    static QCoro::Task<bool> set(QString schema, QString key, QString value) {
        process_runner::ProcessSpec job;
        job.program = QStringLiteral("gsettings");
        job.arguments = {QStringLiteral("set"), schema, key, value};
        job.timeout = std::chrono::seconds(5);
        process_runner::ProcessResult result;
        try {
            result = co_await process_runner::runner().run(job);
        } catch (const process_runner::ProcessStartError&) {
            kLog.debug(QStringLiteral("gsettings not available, desktop proxy unchanged"));
            co_return false;
        }
        if (result.exitCode != 0) {
            throw std::runtime_error(("gsettings set " + schema + " " + key +
                                      " failed: " + QString::fromUtf8(result.standardError).trimmed())
                                         .toStdString());
        }
        co_return true;
    }
};

}  // namespace

SystemProxy& platformFacility() {
    static GsettingsProxy facility;
    return facility;
}

}  // namespace system_proxy
