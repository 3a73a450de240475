#include "services/singbox/system_proxy_owner.h"

#include "platform/app_logger.h"
#include "services/preferences.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace system_proxy_owner {
namespace {

const app_logger::LogArea kLog("SystemProxy");
const QString kWrittenKey = QStringLiteral("system_proxy_written");
// Sets under way: a clear that read the setting before one of them ended would find it not
// yet the client's and leave it pointing at a core that is about to go.
int g_setsRunning = 0;

}  // namespace

QCoro::Task<void> set(QString host, int port) {
    const QString value = host + QLatin1Char(':') + QString::number(port);
    // Remembered first: a run that ends while the setting is being written still knows it next time.
    Preferences::instance().setString(kWrittenKey, value);
    ++g_setsRunning;
    try {
        co_await system_proxy::facility().setHttpProxy(host, port);
    } catch (...) {
        --g_setsRunning;
        throw;
    }
    --g_setsRunning;
}

QCoro::Task<bool> clearOwn(std::vector<std::pair<int, int>> portRanges) {
    for (int waited = 0; g_setsRunning > 0 && waited < 100; ++waited)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    system_proxy::SystemProxy& proxy = system_proxy::facility();
    const std::optional<system_proxy::Setting> setting = co_await proxy.current();
    const system_proxy::Ownership ours{std::move(portRanges), Preferences::instance().getString(kWrittenKey)};
    switch (system_proxy::ownerOf(setting, ours)) {
    case system_proxy::Owner::none: co_return false;
    case system_proxy::Owner::foreign:
        kLog.info(QStringLiteral("system proxy left as it is: it names ") +
                  (setting->servers.isEmpty() ? QStringLiteral("an automatic configuration")
                                              : setting->servers.join(QStringLiteral(", "))) +
                  QStringLiteral(", not this client"));
        co_return false;
    case system_proxy::Owner::client: break;
    }
    co_await proxy.clear();
    Preferences::instance().remove(kWrittenKey);
    co_return true;
}

}  // namespace system_proxy_owner
