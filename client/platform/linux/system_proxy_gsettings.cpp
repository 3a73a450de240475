#include "platform/system_proxy.h"

#include "platform/app_logger.h"
#include "platform/process_runner.h"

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

private:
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
